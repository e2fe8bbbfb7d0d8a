import { describe, expect, it } from 'vitest'
import { dimensions, endLine, exitCode, logText, resizable } from './rules'

describe('log export', () => {
  it('keeps the last 500 non-blank-tail lines with trailing blanks trimmed', () => {
    const lines = Array.from({ length: 800 }, (_, i) => `line ${i + 1}   `)
    lines[797] = lines[798] = '   '
    lines[799] = ''
    const text = logText(lines)
    const out = text.split('\n')
    expect(out).toHaveLength(500)
    expect(out[0]).toBe('line 298')
    expect(out[499]).toBe('line 797')
  })

  it.each([
    [[], ''],
    [['', '  '], ''],
    [['a', '', 'b', ''], 'a\n\nb'],
  ])('%j -> %j', (lines, expected) => {
    expect(logText(lines)).toBe(expected)
  })
})

describe('dimensions for a new session', () => {
  it.each([
    [
      { rows: 8, cols: 120 },
      { rows: 24, cols: 120 },
    ],
    [
      { rows: 30, cols: 35 },
      { rows: 30, cols: 100 },
    ],
    [
      { rows: 10, cols: 40 },
      { rows: 10, cols: 40 },
    ],
    [null, { rows: 24, cols: 100 }],
  ])('%j -> %j', (widget, expected) => {
    expect(dimensions(widget)).toEqual(expected)
  })

  it.each([
    [5, 20, true],
    [4, 80, false],
    [24, 19, false],
  ])('%s rows, %s columns may be sent: %s', (rows, cols, ok) => {
    expect(resizable(rows, cols)).toBe(ok)
  })
})

describe('end-of-run lines', () => {
  it.each([
    ['success', true, undefined, '\r\n\x1b[1;32m✔ [执行完毕]\x1b[0m\r\n'],
    ['success', false, undefined, '\r\n\x1b[1;32m✔ [Done]\x1b[0m\r\n'],
    ['stopped', false, undefined, '\r\n\x1b[1;32m✔ [Stopped]\x1b[0m\r\n'],
    ['failure', true, 2, '\r\n\x1b[1;31m⚠ [进程异常退出 (2)]\x1b[0m\r\n'],
    ['failure', false, 137, '\r\n\x1b[1;31m⚠ [Process exited (137)]\x1b[0m\r\n'],
    ['terminated', true, undefined, '\r\n\x1b[1;33m■ [进程已终止]\x1b[0m\r\n'],
    ['helperEnded', true, 1, '\r\n\x1b[1;31m⚠ [运行的辅助进程 (borvane-keeper) 意外退出，运行已被中断]\x1b[0m\r\n'],
    [
      'helperEnded',
      false,
      undefined,
      "\r\n\x1b[1;31m⚠ [The run's helper (borvane-keeper) ended unexpectedly; the run was interrupted]\x1b[0m\r\n",
    ],
  ] as const)('%s (zh %s, code %s)', (kind, isZh, code, expected) => {
    expect(endLine(kind, isZh, code)).toBe(expected)
  })

  it.each([
    [{ exit_code: 2, session_id: 4 }, 2],
    [{ exit_code: null }, 0],
    [{}, 0],
    [null, 0],
  ])('exit code of %j is %s', (payload, code) => {
    expect(exitCode(payload)).toBe(code)
  })
})
