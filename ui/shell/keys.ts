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

/** Keys aimed at a field or at the terminal widget stay with them. */
export function targetKeepsKey(target: EventTarget | null, terminalElement: Element | null | undefined): boolean {
  if (!(target instanceof Element)) return true
  const tag = target.tagName
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true
  return !!terminalElement && terminalElement.contains(target)
}
