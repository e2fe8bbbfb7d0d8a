import { describe, expect, it } from 'vitest'
import { createSequenceLimiter, type ScreenSize } from './sequenceLimits'

const SIZE: ScreenSize = { rows: 24, cols: 80 }

function limited(text: string, size = SIZE): string {
  return createSequenceLimiter().feed(text, size)
}

// The same text cut at every position, each piece fed on its own.
function everyCut(text: string, size = SIZE): string[] {
  const outs: string[] = []
  for (let at = 0; at <= text.length; at++) {
    const limiter = createSequenceLimiter()
    outs.push(limiter.feed(text.slice(0, at), size) + limiter.feed(text.slice(at), size))
  }
  return outs
}

const ESC = '\x1b'
const CSI = ESC + '['

describe('createSequenceLimiter', () => {
  // Output as programs write it: nothing in it may change, however it is cut.
  it.each([
    ['plain text', 'hello world\r\nnext line\n'],
    ['text of several bytes', '中文 \u{1F642} e\u0301 ✔\r\n'],
    ['colours', `${CSI}1;34m▶ [title]${CSI}0m ${CSI}38;5;208mx${CSI}38:2::255:0:0my${CSI}m`],
    ['cursor and screen', `${CSI}2J${CSI}H${CSI}999;999H${CSI}10A${CSI}K${CSI}?25l${CSI}?2004h${CSI}?1049h`],
    ['counts the screen can show', `x${CSI}5b${CSI}3@${CSI}80P${CSI}24L${CSI}24M${CSI}2S${CSI}T${CSI}0X${CSI}2I`],
    ['a progress bar', '\r 45%|████▌     | 45/100 [00:03<00:04, 12.3it/s]\r'],
    ['titles and links', `${ESC}]0;window [title]\x07${ESC}]8;;http://x/[1]${ESC}\\link${ESC}]8;;${ESC}\\`],
    ['a DCS request', `${ESC}P$qm${ESC}\\after`],
    ['keypad and charset', `${ESC}=${ESC}>${ESC}(0lqk${ESC}(B`],
    ['C1 controls', '\x9b5b \x9b2J \x9d0;t\x9c'],
  ])('passes %s unchanged', (_, text) => {
    expect(limited(text)).toBe(text)
    expect(new Set(everyCut(text))).toEqual(new Set([text]))
  })

  // Each handler that loops or allocates by its count, and the count it may
  // have on a 24 x 80 screen. The widget keeps at most 2^31 - 1.
  const sized: [string, string, number][] = [
    ['REP repeat', 'b', 24 * 80],
    ['ICH insert characters', '@', 80],
    ['SL scroll left', ' @', 80],
    ['SR scroll right', ' A', 80],
    ['DCH delete characters', 'P', 80],
    ['ECH erase characters', 'X', 80],
    ['CHT tab forward', 'I', 80],
    ['CBT tab backward', 'Z', 80],
    ['DECIC insert columns', "'}", 80],
    ['DECDC delete columns', "'~", 80],
    ['IL insert lines', 'L', 24],
    ['DL delete lines', 'M', 24],
    ['SU scroll up', 'S', 24],
    ['SD scroll down', 'T', 24],
  ]
  describe.each(sized)('%s', (_, final, most) => {
    it.each(['2147483647', '2147483648', '2000000000', '99999999999999999999', '000000000000002000000000'])(
      'holds %s to the screen, however it is cut',
      (count) => {
        const text = `y${CSI}${count}${final}after`
        const expected = `y${CSI}${most}${final}after`
        expect(new Set(everyCut(text))).toEqual(new Set([expected]))
        // 8-bit CSI, and the count among further parameters.
        expect(limited(`y\x9b${count};${count}${final}`)).toBe(`y\x9b${most};${most}${final}`)
      },
    )
    it('keeps a count within the screen', () => {
      expect(limited(`y${CSI}${most}${final}`)).toBe(`y${CSI}${most}${final}`)
    })
  })

  it('follows the sequence through controls it carries out on the way', () => {
    // The line feed and the bell are carried out where they stand: they pass
    // at once, the count after them.
    expect(limited(`y${CSI}20\n000\x07000000b`)).toBe(`y${CSI}\n\x07${24 * 80}b`)
    expect(limited(`y${ESC}\n[2000000000L`)).toBe(`y${ESC}\n[24L`)
  })

  it('reads strings and their ends as the widget does', () => {
    // An escape ends an OSC string and begins a sequence; inside the string a
    // bracket is text.
    expect(limited(`${ESC}]0;a[2000000000b${ESC}[2000000000L`)).toBe(`${ESC}]0;a[2000000000b${ESC}[24L`)
    expect(limited(`${ESC}P1;2|[99999999L${ESC}\\`)).toBe(`${ESC}P1;2|[99999999L${ESC}\\`)
    expect(limited(`${ESC}_[99999999L\x9c${CSI}99999999L`)).toBe(`${ESC}_[99999999L\x9c${CSI}24L`)
    // CAN ends the sequence before its final character: nothing is carried out.
    expect(limited(`${CSI}99999999\x18L`)).toBe(`${CSI}99999999\x18L`)
  })

  it('leaves sequences of other handlers alone', () => {
    for (const text of [`${CSI}?2000000000b`, `${CSI}>2000000000L`, `${CSI}2000000000!b`, `${CSI}2000000000 b`])
      expect(limited(text)).toBe(text)
  })

  it('repeats a character of several code units fewer times', () => {
    // Its marks joined to it are copied with it on every repeat.
    expect(limited(`中${CSI}9999b`, { rows: 10, cols: 40 })).toBe(`中${CSI}200b`)
    expect(limited(`e\u0301\u0301\u0301${CSI}9999b`, { rows: 10, cols: 40 })).toBe(`e\u0301\u0301\u0301${CSI}100b`)
    expect(limited(`中x${CSI}9999b`, { rows: 10, cols: 40 })).toBe(`中x${CSI}400b`)
  })

  // A count is its value, however many zeros lead it (the widget reads it so).
  it.each([
    ['erase 5 characters', `x${CSI}00000000000005X`],
    ['insert 1 line', `${CSI}0000000000001L`],
    ['delete 24 lines', `${CSI}000000000000000000000000024M`],
    ['repeat twice', `y${CSI}0000000000000000002b`],
    ['a zero count', `${CSI}00000000000000000000P`],
    ['among other parameters', `${CSI}0000000000003;0000000000007@`],
  ])('passes a count with leading zeros within the screen unchanged: %s', (_, text) => {
    expect(new Set(everyCut(text))).toEqual(new Set([text]))
  })

  it('holds a count with leading zeros past the screen to it', () => {
    expect(limited(`${CSI}000000000000081X`)).toBe(`${CSI}80X`)
    expect(limited(`${CSI}0000000000025L`)).toBe(`${CSI}24L`)
  })

  // A widget that has no size of its own yet (folded, not yet fitted) is held
  // to the screen an open panel starts with, never to a single cell.
  it.each([
    ['no rows or columns', { rows: 0, cols: 0 }],
    ['sizes not measured', { rows: NaN, cols: NaN }],
    ['no size at all', { rows: undefined, cols: undefined } as unknown as ScreenSize],
  ])('bounds an unsized widget as a 24 x 80 screen: %s', (_, size) => {
    expect(limited(`x${CSI}5X${CSI}3L`, size)).toBe(`x${CSI}5X${CSI}3L`)
    expect(limited(`y${CSI}2000000000b${CSI}2000000000@`, size)).toBe(`y${CSI}${24 * 80}b${CSI}80@`)
  })

  describe('strings', () => {
    const fill = (n: number) => 'h'.repeat(n)
    // A string's content is what stands between its opening and its end, in
    // UTF-16 code units: 65536 of them reach the widget, 65537 do not.
    const LONGEST = 65536
    // Each kind of string: the string around a body, what comes before the
    // body, and how much of its content that is.
    const kinds: [string, (body: string) => string, string, number][] = [
      ['an OSC 8 link ended by ST', (b) => `${ESC}]8;;${b}${ESC}\\`, `${ESC}]8;;`, 3],
      ['a title ended by BEL', (b) => `${ESC}]0;${b}\x07`, `${ESC}]0;`, 2],
      ['an 8-bit OSC ended by 8-bit ST', (b) => `\x9d2;${b}\x9c`, '\x9d2;', 2],
      ['a DCS request', (b) => `${ESC}P$q${b}${ESC}\\`, `${ESC}P$q`, 2],
      ['an APC string', (b) => `${ESC}_${b}${ESC}\\`, `${ESC}_`, 0],
    ]

    it.each(kinds)('passes %s of exactly the longest content unchanged, however it is cut', (_, string, __, lead) => {
      const text = `before ${string(fill(LONGEST - lead))} after`
      const outs = new Set(
        [0, 9, LONGEST - 1, LONGEST, LONGEST + 1, text.length - 7].map((at) => {
          const limiter = createSequenceLimiter()
          return limiter.feed(text.slice(0, at), SIZE) + limiter.feed(text.slice(at), SIZE)
        }),
      )
      expect(outs).toEqual(new Set([text]))
    })

    it.each(kinds)(
      'drops %s one past the longest, or far past it, whole, however it is cut',
      (_, string, start, lead) => {
        for (const over of [1, 100]) {
          const text = `before ${string(fill(LONGEST - lead + over))}after ${CSI}2000000000L`
          // An ESC that began it may have gone on already: CAN after it does nothing.
          const cut = `before ${start.startsWith(ESC) ? ESC : ''}\x18`
          const outs = new Set(
            [0, 5, 9, 200, LONGEST, LONGEST + 50, text.length - 20].map((at) => {
              const limiter = createSequenceLimiter()
              return limiter.feed(text.slice(0, at), SIZE) + limiter.feed(text.slice(at), SIZE)
            }),
          )
          expect(outs.size).toBe(1)
          const [out] = outs
          expect(out.startsWith(cut)).toBe(true)
          // Nothing more of it reaches the widget: no bell, no last character;
          // what follows it does, its counts held.
          const rest = out.slice(cut.length)
          expect(rest.endsWith(`after ${CSI}24L`)).toBe(true)
          expect(rest.replace(`after ${CSI}24L`, '')).toMatch(/^(\x1b\\|\x9c)?$/)
        }
      },
    )

    it('leaves out a string CAN or SUB cuts off, as the widget would drop it', () => {
      for (const end of ['\x18', '\x1a']) {
        const text = `before ${ESC}]8;;${fill(1000)}${end}after`
        expect(new Set(everyCut(text))).toEqual(new Set([`before ${ESC}${end}after`]))
      }
    })

    it('starts counting again at each string', () => {
      const link = (n: number) => `${ESC}]8;;${fill(n)}${ESC}\\`
      const text = link(LONGEST - 3) + 'x' + link(LONGEST - 3)
      expect(limited(text)).toBe(text)
    })
  })

  it('turns a sequence too long to be meant into one the widget ignores', () => {
    const text = `${CSI}${'1;'.repeat(5000)}2000000000L after`
    const out = limited(text)
    // What was held goes; the rest passes, read and ignored by the widget.
    expect(out).toBe(`${CSI}0?${'1;'.repeat(5000).slice(4097)}2000000000L after`)
  })
})
