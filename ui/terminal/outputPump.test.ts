import { describe, expect, it } from 'vitest'
import { createOutputPump, pieces, type PumpWidget } from './outputPump'

// A widget that parses its writes in order, one a task, as xterm may, and
// records what it was given.
function fakeWidget() {
  const writes: string[] = []
  let parsing = Promise.resolve()
  const widget: PumpWidget = {
    write(data, parsed) {
      writes.push(data)
      parsing = parsing.then(() => new Promise<void>((resolve) => setTimeout(resolve))).then(() => parsed?.())
    },
  }
  // Settles once the widget has parsed everything written so far and called back.
  const parsedAll = () => parsing
  return { widget, writes, parsedAll }
}

const tasks = (n = 1) => new Promise<void>((resolve) => setTimeout(resolve, n))

describe('pieces', () => {
  it.each([
    ['empty', '', 4, []],
    ['shorter than a piece', 'abc', 4, ['abc']],
    ['exact pieces', 'abcdefgh', 4, ['abcd', 'efgh']],
    ['a rest', 'abcdefghij', 4, ['abcd', 'efgh', 'ij']],
    ['a pair not split', 'abc\u{1F642}def', 4, ['abc', '\u{1F642}de', 'f']],
    ['pairs only', '\u{1F642}\u{1F642}', 3, ['\u{1F642}', '\u{1F642}']],
  ])('%s', (_, text, size, expected) => {
    expect(pieces(text, size)).toEqual(expected)
  })
})

describe('createOutputPump', () => {
  it('writes everything in order, in pieces, however it was pushed', async () => {
    const { widget, writes } = fakeWidget()
    const pump = createOutputPump(() => widget, { piece: 10, highWater: 1000, lowWater: 100 })
    const sent: string[] = []
    for (let i = 0; i < 30; i++) {
      const text = `${i}:`.padEnd(1 + ((i * 7) % 33), '.')
      sent.push(text)
      pump.push(text)
    }
    while (pump.waiting > 0) await tasks()
    expect(writes.join('')).toBe(sent.join(''))
    expect(Math.max(...writes.map((w) => w.length))).toBeLessThanOrEqual(10)
  })

  it('holds the host above the high mark and lets go at the low mark', async () => {
    const { widget } = fakeWidget()
    const pump = createOutputPump(() => widget, { piece: 10, highWater: 100, lowWater: 40 })
    expect(pump.push('x'.repeat(100))).toBeUndefined()
    const hold = pump.push('y'.repeat(50))
    expect(hold).toBeInstanceOf(Promise)
    expect(pump.push('z')).toBe(hold)
    let released = false
    void hold!.then(() => (released = true))
    while (pump.waiting > 40) {
      expect(released).toBe(false)
      await tasks()
    }
    await tasks()
    expect(released).toBe(true)
  })

  it('lets the host go and drops what waits when the widget is gone', async () => {
    const { widget, writes, parsedAll } = fakeWidget()
    const pump = createOutputPump(() => widget, { piece: 10, highWater: 20, lowWater: 5 })
    const hold = pump.push('a'.repeat(100))
    pump.close()
    await hold
    expect(pump.push('more')).toBeUndefined()
    // The late parse callbacks of the closed widget must change nothing.
    await parsedAll()
    expect(writes.join('')).toBe('a'.repeat(100))
    expect(pump.waiting).toBe(0)
  })
})
