// A stand-in for the mounted terminal panel: records what the run control asks
// of it, in order, and what it was given to print.
import type { TerminalApi } from './api'

export function panelDouble(dims = { rows: 30, cols: 120 }) {
  const log: string[] = []
  const lines: string[] = []
  const element = document.createElement('div')
  document.body.append(element)
  const api: TerminalApi = {
    write: (text) => lines.push(text),
    writeln: (text) => (log.push('writeln'), lines.push(text)),
    clear: () => log.push('clear'),
    expandTerminal: () => log.push('expandTerminal'),
    fold: () => log.push('fold'),
    printEnd: (kind, code) => log.push(code === undefined ? `end ${kind}` : `end ${kind} ${code}`),
    getTerminalLogs: () => lines.join('\n'),
    getDimensions: () => (log.push('getDimensions'), dims),
    element: () => element,
  }
  return { api, log, lines, element }
}
