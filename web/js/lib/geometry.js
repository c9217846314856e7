// Rectangles as the layout gives them ({ left, top, right, bottom }).

// The area two rectangles share; 0 when they do not meet.
export function overlapArea(a, b) {
  const width = Math.min(a.right, b.right) - Math.max(a.left, b.left);
  const height = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
  return width > 0 && height > 0 ? width * height : 0;
}
