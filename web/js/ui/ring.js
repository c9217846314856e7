// The countdown ring around a one-time code: a circle whose stroke shrinks
// as the code's period runs out, turning to the warning colour at the end.

import { ringFraction, endingSoon } from '../lib/countdown.js';

const RADIUS = 9;
const LENGTH = 2 * Math.PI * RADIUS;

export function ringSvg(size = 22) {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('class', 'ring');
  svg.setAttribute('viewBox', '0 0 22 22');
  svg.setAttribute('width', String(size));
  svg.setAttribute('height', String(size));
  svg.setAttribute('aria-hidden', 'true');
  for (const cls of ['ring-track', 'ring-left']) {
    const circle = document.createElementNS(ns, 'circle');
    circle.setAttribute('class', cls);
    circle.setAttribute('cx', '11');
    circle.setAttribute('cy', '11');
    circle.setAttribute('r', String(RADIUS));
    svg.append(circle);
  }
  svg.lastChild.setAttribute('stroke-dasharray', String(LENGTH));
  return svg;
}

export function setRingOn(svg, remaining, period) {
  svg.lastChild.setAttribute('stroke-dashoffset', String(LENGTH * (1 - ringFraction(remaining, period))));
  svg.classList.toggle('ending', endingSoon(remaining, period));
}
