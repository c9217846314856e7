// Whether Caps Lock is on after a key event, given whether it was shown on.
// The Caps Lock key's own events may carry the state from before the press
// (X servers report it so), so its press flips what was shown and its
// release changes nothing; every other key tells the state itself.
export function capsLockAfter(event, shownOn) {
  if (event.key === 'CapsLock') return event.type === 'keydown' ? !shownOn : shownOn;
  return typeof event.getModifierState === 'function' ? event.getModifierState('CapsLock') : shownOn;
}
