// Timing of the live one-time codes: refresh on each second boundary, draw
// the ring of the time left, and warn near the end of a period.

// Milliseconds until just after the next whole second, so that a refresh
// lands after the codes have changed rather than just before.
export function delayToNextSecond(now = Date.now(), margin = 15) {
  return 1000 - (now % 1000) + margin;
}

// How full the countdown ring is, from 1 (a fresh code) to near 0.
export function ringFraction(remaining, period) {
  if (!(period > 0)) return 0;
  return Math.max(0, Math.min(1, remaining / period));
}

// The last seconds of a period, when a person should wait for the next code.
export function endingSoon(remaining, period) {
  return period > 0 && remaining <= Math.min(5, Math.floor(period / 3));
}

// Seconds left at `now` for a code that had `remaining` seconds at `then`, so
// the ring keeps moving between two answers of the native side.
export function remainingAt(remaining, period, then, now) {
  const elapsed = Math.floor(now / 1000) - Math.floor(then / 1000);
  if (elapsed <= 0) return remaining;
  const left = remaining - elapsed;
  return left > 0 ? left : period - ((-left) % period);
}
