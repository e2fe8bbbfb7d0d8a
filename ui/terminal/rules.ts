// The panel's rules that do not need a widget on screen.

export type EndLine = 'success' | 'stopped' | 'failure' | 'terminated' | 'helperEnded'

const COLOURS: Record<EndLine, string> = {
  success: '\x1b[1;32m',
  stopped: '\x1b[1;32m',
  failure: '\x1b[1;31m',
  terminated: '\x1b[1;33m',
  helperEnded: '\x1b[1;31m',
}
const MARKS: Record<EndLine, string> = { success: '✔', stopped: '✔', failure: '⚠', terminated: '■', helperEnded: '⚠' }
const LABELS: Record<EndLine, { zh: string; en: string }> = {
  success: { zh: '执行完毕', en: 'Done' },
  stopped: { zh: '已停止', en: 'Stopped' },
  failure: { zh: '进程异常退出 ({})', en: 'Process exited ({})' },
  terminated: { zh: '进程已终止', en: 'Process terminated' },
  helperEnded: {
    zh: '运行的辅助进程 (borvane-keeper) 意外退出，运行已被中断',
    en: "The run's helper (borvane-keeper) ended unexpectedly; the run was interrupted",
  },
}

/** One end-of-run line, laid out for the panel's writeln. */
export function endLine(kind: EndLine, isZh: boolean, code?: number): string {
  const label = LABELS[kind][isZh ? 'zh' : 'en'].replace('{}', String(code ?? ''))
  return `\r\n${COLOURS[kind]}${MARKS[kind]} [${label}]\x1b[0m\r\n`
}

/** A size for people: bytes, then KB, MB or GB with one decimal. */
export function sizeText(bytes: number): string {
  const units = ['KB', 'MB', 'GB']
  if (bytes < 1000) return `${bytes} B`
  let value = bytes / 1000
  let unit = 0
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000
    unit++
  }
  return `${value.toFixed(1)} ${units[unit]}`
}

/** The line that stands where output was left out, for the panel's write. */
export function leftOutLine(text: string): string {
  return `\r\n\x1b[33m${text}\x1b[0m\r\n`
}

/** The bytes left out, from a pty-data-left-out payload; undefined when it names none. */
export function leftOutBytes(payload: unknown): number | undefined {
  const bytes = (payload as { bytes?: unknown } | null | undefined)?.bytes
  return typeof bytes === 'number' && bytes > 0 ? bytes : undefined
}

/** Whether a pty-exit payload says the run ended because its helper (the session keeper) did. */
export function helperEnded(payload: unknown): boolean {
  return (payload as { helper_ended?: unknown } | null | undefined)?.helper_ended === true
}

/** The exit code of a pty-exit payload; a missing code counts as success. */
export function exitCode(payload: unknown): number {
  const code = (payload as { exit_code?: unknown } | null | undefined)?.exit_code
  return typeof code === 'number' ? code : 0
}

export const LOG_LINES = 500

/** The log of the buffer's lines: trailing blanks trimmed, empty tail dropped, last 500 kept. */
export function logText(lines: string[]): string {
  const trimmed = lines.map((line) => line.replace(/\s+$/, ''))
  let end = trimmed.length
  while (end > 0 && trimmed[end - 1] === '') end--
  return trimmed.slice(Math.max(0, end - LOG_LINES), end).join('\n')
}

/** Rows and columns for a new session, with floors for a widget not yet fitted. */
export function dimensions(widget: { rows: number; cols: number } | null | undefined): { rows: number; cols: number } {
  if (!widget) return { rows: 24, cols: 100 }
  return { rows: widget.rows >= 10 ? widget.rows : 24, cols: widget.cols >= 40 ? widget.cols : 100 }
}

/** Whether a fitted size may be sent to the host. */
export function resizable(rows: number, cols: number): boolean {
  return rows >= 5 && cols >= 20
}

export const TERMINAL_OPTIONS = {
  cursorBlink: true,
  fontFamily: 'Menlo, Monaco, "JetBrains Mono", "Courier New", monospace',
  fontSize: 12,
  lineHeight: 1.35,
  convertEol: true,
  theme: {
    background: '#f8fafc',
    foreground: '#1e293b',
    cursor: '#2563eb',
    selectionBackground: '#dbeafe',
    black: '#0f172a',
    red: '#dc2626',
    green: '#059669',
    yellow: '#d97706',
    blue: '#2563eb',
    magenta: '#7c3aed',
    cyan: '#0891b2',
    white: '#64748b',
    brightBlack: '#475569',
    brightRed: '#ef4444',
    brightGreen: '#10b981',
    brightYellow: '#f59e0b',
    brightBlue: '#3b82f6',
    brightMagenta: '#8b5cf6',
    brightCyan: '#06b6d4',
    brightWhite: '#0f172a',
  },
}
