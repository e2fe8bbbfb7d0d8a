/** What the terminal panel offers the shell. */
export interface TerminalApi {
  write(text: string): void
  writeln(text: string): void
  clear(): void
  sendInput(text: string): void
  expandTerminal(): void
  markUserStopped(): void
  afterStopped(): void
  resetUserStopped(): void
  getTerminalLogs(): string
  getDimensions(): { rows: number; cols: number }
  /** The widget's own element: keys typed there are the panel's to send. */
  element(): HTMLElement | null
}
