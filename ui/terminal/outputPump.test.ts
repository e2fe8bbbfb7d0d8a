import { afterEach, describe, expect, it, vi } from 'vitest'
import { createOutputPump, pieces, type PumpWidget } from './outputPump'

// A widget that parses its writes in order, one a task, as xterm may, and
// records what it was given.
function fakeWidget() {
  const writes: string[] = []
  let parsing = Promise.resolve()
  const widget: PumpWidget = {
    rows: 24,
    cols: 80,
    write(data, parsed) {
      writes.push(data)
      parsing = parsing.then(() => new Promise<void>((resolve) => setTimeout(resolve))).then(() => parsed?.())
    },
  }
  // Settles once the widget has parsed everything written so far and called back.
  const parsedAll = () => parsing
  return { widget, writes, parsedAll }
}

// A widget that refuses every write, as xterm does once too much waits unparsed
// in it, until `refusing.now` is set false; it records what it took.
function refusingWidget() {
  const refusing = { now: true }
  const writes: string[] = []
  const widget: PumpWidget = {
    rows: 24,
    cols: 80,
    write: (data, done) => {
      if (refusing.now) throw new Error('write data discarded, use flow control to avoid losing data')
      writes.push(data)
      setTimeout(() => done?.())
    },
  }
  return { widget, writes, refusing }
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
    const pump = createOutputPump(() => widget, { piece: 10, highWater: 1000, lowWater: 100, patience: 2000 })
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
    const pump = createOutputPump(() => widget, { piece: 10, highWater: 100, lowWater: 40, patience: 2000 })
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
    const pump = createOutputPump(() => widget, { piece: 10, highWater: 20, lowWater: 5, patience: 2000 })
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

describe('createOutputPump with a widget that stops answering', () => {
  afterEach(() => {
    vi.useRealTimers()
    vi.restoreAllMocks()
  })

  it('lets the host go after its patience, says so once, and holds again once the widget answers', async () => {
    vi.useFakeTimers()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const parsed: (() => void)[] = []
    const writes: string[] = []
    const widget: PumpWidget = {
      rows: 24,
      cols: 80,
      write: (data, done) => {
        writes.push(data)
        if (done) parsed.push(done)
      },
    }
    const pump = createOutputPump(() => widget, { piece: 10, highWater: 100, lowWater: 40, patience: 2000 })
    const hold = pump.push('x'.repeat(200))!
    let released = false
    void hold.then(() => (released = true))
    // The widget answers a piece now and then: it is behind, not stuck.
    for (let i = 0; i < 3; i++) {
      await vi.advanceTimersByTimeAsync(1500)
      parsed.shift()!()
    }
    await vi.advanceTimersByTimeAsync(1999)
    expect(released).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(released).toBe(true)
    expect(warn).toHaveBeenCalledTimes(1)

    // Output goes on into the widget without holding the host, and no more is said.
    expect(pump.push('y'.repeat(500))).toBeUndefined()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(pump.push('z')).toBeUndefined()
    expect(warn).toHaveBeenCalledTimes(1)
    expect(writes.join('')).toBe('x'.repeat(200) + 'y'.repeat(500) + 'z')

    // Once it answers again, it holds the host while it is behind.
    parsed.shift()!()
    expect(pump.push('w'.repeat(10))).toBeInstanceOf(Promise)
    pump.close()
  })

  it('goes on past a widget that refuses writes', () => {
    const widget: PumpWidget = {
      rows: 24,
      cols: 80,
      write: () => {
        throw new Error('write data discarded, use flow control to avoid losing data')
      },
    }
    const pump = createOutputPump(() => widget, { piece: 10, highWater: 100, lowWater: 40, patience: 2000 })
    expect(pump.push('x'.repeat(500))).toBeUndefined()
    expect(pump.waiting).toBe(0)
    pump.close()
  })

  it('keeps what the widget refuses and hands it over once it takes writes again, the newest kept', async () => {
    vi.useFakeTimers()
    const { widget, writes, refusing } = refusingWidget()
    const pump = createOutputPump(() => widget, { piece: 10, highWater: 1000, lowWater: 100, patience: 2000, keep: 40 })
    pump.push('a'.repeat(100))
    pump.push('frame 99\r\n')
    pump.push('RUN END\r\n')
    await vi.advanceTimersByTimeAsync(1000)
    expect(writes).toEqual([])
    refusing.now = false
    await vi.advanceTimersByTimeAsync(1000)
    // The oldest went past what is kept; the end of the run is all there.
    expect(writes.join('')).toBe('aaaaaaaaaaaaaaaaaaaaframe 99\r\nRUN END\r\n')
    // And what comes later follows it.
    pump.push('next\r\n')
    expect(writes.join('').endsWith('RUN END\r\nnext\r\n')).toBe(true)
    pump.close()
  })

  it('writes nothing past what it keeps: output pushed before the retry, when the widget takes writes again, waits its turn', async () => {
    vi.useFakeTimers()
    const { widget, writes, refusing } = refusingWidget()
    const pump = createOutputPump(() => widget, { piece: 10, highWater: 1000, lowWater: 100, patience: 2000 })
    pump.push('epoch 1 loss 0.5\r\n')
    // The widget takes writes again before the pump tries it again.
    refusing.now = false
    pump.push('epoch 2\r\n')
    pump.push('done\r\n')
    expect(writes).toEqual([])
    await vi.advanceTimersByTimeAsync(1000)
    expect(writes.join('')).toBe('epoch 1 loss 0.5\r\nepoch 2\r\ndone\r\n')
    pump.close()
  })

  it('gives the widget the output with its counts held to the screen', () => {
    const { widget, writes } = fakeWidget()
    const pump = createOutputPump(() => widget, { piece: 8, highWater: 1000, lowWater: 100, patience: 2000 })
    pump.push('y\x1b[2000')
    pump.push('000000b done')
    expect(writes.join('')).toBe(`y\x1b[${24 * 80}b done`)
  })
})
