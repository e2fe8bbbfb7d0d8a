// Navigation keys that reach the running process while no field has the focus.
const SEQUENCES: Record<string, string> = {
  ArrowRight: '\x1b[C',
  ArrowLeft: '\x1b[D',
  Enter: '\r',
  Escape: '\x1b',
  r: 'r',
  R: 'r',
}

export function keySequence(key: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(SEQUENCES, key) ? SEQUENCES[key] : undefined
}

// Controls that Enter activates. The key is the control's: sending it to the
// process as well would make one key press do two things.
const ACTIVATED_BY_ENTER =
  'button, a[href], summary, [role="button"], [role="link"], [role="switch"], [role="checkbox"], [role="radio"], [role="tab"], [role="menuitem"], [role="option"]'

/** Keys aimed at a field, at a control they activate, or at the terminal widget stay with them. */
export function targetKeepsKey(
  target: EventTarget | null,
  terminalElement: Element | null | undefined,
  key = '',
): boolean {
  if (!(target instanceof Element)) return true
  const tag = target.tagName
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true
  if (target instanceof HTMLElement && target.isContentEditable) return true
  if (key === 'Enter' && target.closest(ACTIVATED_BY_ENTER)) return true
  return !!terminalElement && terminalElement.contains(target)
}

/** While a dialog is open every key belongs to it (Escape closes it, Enter presses its button). */
export function dialogHoldsKeys(
  target: EventTarget | null,
  doc: Document | null = typeof document === 'undefined' ? null : document,
): boolean {
  if (target instanceof Element && target.closest('[role="dialog"], [role="alertdialog"]')) return true
  return !!doc?.querySelector('[role="dialog"], [role="alertdialog"]')
}
