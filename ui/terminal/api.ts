import type { EndLine } from './rules'

/** What the terminal panel offers the run control: a view of the session's output. */
export interface TerminalApi {
  write(text: string): void
  writeln(text: string): void
  clear(): void
  /** Opens the panel when it is folded. */
  expandTerminal(): void
  /** Folds the panel away, out of full screen. */
  fold(): void
  printEnd(kind: EndLine, code?: number): void
  getTerminalLogs(): string
  /** The size for a new session; the panel reports no resize while it keeps this size. */
  getDimensions(): { rows: number; cols: number }
  /** The widget's own element: keys typed there are the panel's to send. */
  element(): HTMLElement | null
}
