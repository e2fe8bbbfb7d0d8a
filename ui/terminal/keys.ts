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

// A focused button does not take Enter while a run is alive: the operator's
// Enter is the script's (a line), and a button pressed again by it would send
// its key a second time. A stop keeps its Enter: a key meant to end the run
// must not turn into a line for it.
const KEEPS_ENTER = '[data-stop-control]'

/** Keys aimed at a field, at a stop, or at the terminal widget stay with them. */
export function targetKeepsKey(
  target: EventTarget | null,
  terminalElement: Element | null | undefined,
  key = '',
): boolean {
  if (!(target instanceof Element)) return true
  const tag = target.tagName
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true
  if (target instanceof HTMLElement && target.isContentEditable) return true
  if (key === 'Enter' && target.closest(KEEPS_ENTER)) return true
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
