// Holds the numeric parameters of control sequences to what the screen can
// show, before the terminal widget sees them. Some of the widget's handlers
// run a loop or size an allocation by a parameter as it comes, up to 2^31:
// `ESC [ 2000000000 b` (repeat the last character) asks for gigabytes and
// throws, after which the widget parses nothing more; a huge line count to
// insert, delete or scroll, or a tab count, keeps the page busy for minutes.
// No count beyond the screen's cells (or rows) shows anything more than that
// count does, so the clamped sequence looks the same on screen.
//
// OSC, DCS and SOS/PM/APC strings (titles, hyperlinks, requests) are kept
// by the widget whole until they end, and hyperlinks for as long as a cell
// shows them. The filter holds such a string until it ends and hands it on
// whole; one that runs past STRING_LIMIT never reaches the widget: CAN takes
// its place (the widget drops a string cut by CAN, and CAN alone does
// nothing), and the rest of it up to its end is left out.
//
// The filter follows the widget's own parser state by state (a DEC VT500
// parser: escape, control sequence, OSC, DCS and SOS/PM/APC strings, C1
// controls, and the controls a sequence executes in passing), so a sequence
// split across pieces of output, or one with a line feed in its parameters,
// is seen as the widget will see it. It holds back only a control
// sequence's parameters and intermediates until its final character shows
// which handler they are for; everything else passes at once.

export interface ScreenSize {
  rows: number
  cols: number
}

// What bounds the first parameter of each handler that loops or allocates
// by it, by prefix/intermediates and final character.
type Bound = 'cols' | 'rows' | 'repeat'
const BOUNDS: Record<string, Bound> = {
  '@': 'cols', // ICH: insert blank characters
  ' @': 'cols', // SL: scroll left
  ' A': 'cols', // SR: scroll right
  P: 'cols', // DCH: delete characters
  X: 'cols', // ECH: erase characters
  I: 'cols', // CHT: tab forward, one stop at a time
  Z: 'cols', // CBT: tab backward, one stop at a time
  "'}": 'cols', // DECIC: insert columns
  "'~": 'cols', // DECDC: delete columns
  L: 'rows', // IL: insert lines, one splice each
  M: 'rows', // DL: delete lines
  S: 'rows', // SU: scroll up
  T: 'rows', // SD: scroll down
  b: 'repeat', // REP: repeat the preceding character, allocated at once
}

// A sequence whose parameters run longer than this is passed on as one the
// widget ignores (no program writes one; the widget keeps 32 parameters).
const MOST_HELD = 4096

/** The longest OSC, DCS or SOS/PM/APC string (in UTF-16 code units) the widget is given. */
export const STRING_LIMIT = 64 * 1024

// Where the content of a string may end, by kind: what ends it, ESC, CAN,
// SUB and the C1 controls (and, for SOS/PM/APC, any character past ASCII).
const OSC_END = /[\x07\x18\x1a\x1b\x80-\x9f]/g
const DCS_END = /[\x18\x1a\x1b\x80-\x9f]/g
const SOS_END = /[\x18\x1a\x1b\x80-\uffff]/g

// The widget's own size until it is fitted: the bounds of a panel that is
// folded or not yet fitted are those of an open one.
const UNFITTED: ScreenSize = { rows: 24, cols: 80 }

const enum State {
  Ground,
  Escape,
  EscapeIntermediate,
  CsiEntry,
  CsiParam,
  CsiIntermediate,
  CsiIgnore,
  OscString,
  SosPmApcString,
  DcsEntry,
  DcsParam,
  DcsIntermediate,
  DcsIgnore,
  DcsPassthrough,
}

// What ends a run of printed text: a C0 control, DEL or a C1 control.
const CONTROL = /[\x00-\x1f\x7f-\x9f]/g

// C0 controls the parser executes (or ignores) without leaving its state:
// all but CAN (0x18), SUB (0x1a) and ESC (0x1b).
function executable(c: number): boolean {
  return c < 0x20 && c !== 0x18 && c !== 0x1a && c !== 0x1b
}

function inString(state: State): boolean {
  return (
    state === State.OscString ||
    state === State.SosPmApcString ||
    state === State.DcsEntry ||
    state === State.DcsParam ||
    state === State.DcsIntermediate ||
    state === State.DcsIgnore ||
    state === State.DcsPassthrough
  )
}

/** A size of at least one row and column, or none. */
function measured(n: number): number | undefined {
  return Number.isFinite(n) && n >= 1 ? Math.floor(n) : undefined
}

/** The largest count the screen can show for `bound`; `before` bounds the repeated character's length. */
function most(bound: Bound, size: ScreenSize, before: number): number {
  const rows = measured(size.rows) ?? UNFITTED.rows
  const cols = measured(size.cols) ?? UNFITTED.cols
  if (bound === 'rows') return rows
  if (bound === 'cols') return cols
  // The widget copies the character's text (a base and the marks joined to
  // it, all printed since the last ASCII character) once per repeat.
  return Math.max(1, Math.floor((rows * cols) / (before + 1)))
}

// A count is its value however many zeros lead it: one within the screen
// passes as it was written.
function clamp(params: string, limit: number): string {
  return params.replace(/\d+/g, (run) => {
    const digits = run.replace(/^0+(?=\d)/, '')
    return digits.length > 10 || Number(digits) > limit ? String(limit) : run
  })
}

export interface SequenceLimiter {
  /** The text to hand the widget for `text`, given the widget's size now; may hold back a sequence's tail. */
  feed(text: string, size: ScreenSize): string
}

export function createSequenceLimiter(): SequenceLimiter {
  let state: State = State.Ground
  let held = '' // parameters and intermediates of the control sequence being read
  let collected = '' // its prefix and intermediate characters
  // Code units printed since the last ASCII character (or control): a bound
  // on the length of the character a repeat would copy.
  let trailing = 0
  let trailingAtSequence = 0
  // The string being read: what is held of it from earlier texts, its
  // length, and whether it went past the limit.
  let stringHeld = ''
  let stringLength = 0
  let dropping = false

  return {
    feed(text, size) {
      let out = ''
      let from = 0 // start of the text not yet passed on
      // A held string goes first: nothing else is passed while one is read.
      const pass = (to: number) => {
        out += stringHeld
        stringHeld = ''
        if (to > from) out += text.slice(from, to)
        from = to
      }
      // The held part goes out before the character at `i`, unchanged: the
      // sequence ends without being carried out.
      const release = (i: number) => {
        pass(i)
        out += held
        held = ''
      }
      const enterCsi = () => {
        held = ''
        collected = ''
        trailingAtSequence = trailing
        state = State.CsiEntry
      }
      // The string begins with the character at `i`: what came before goes on.
      const enterString = (kind: State, i: number) => {
        pass(i)
        stringLength = 0
        dropping = false
        state = kind
      }
      // Past the limit: the string is dropped, from here to its end.
      const drop = (to: number) => {
        stringHeld = ''
        out += '\x18'
        dropping = true
        from = to
      }

      for (let i = 0; i < text.length; i++) {
        if (state === State.Ground) {
          // Printed text passes as it is: skip to the next control.
          CONTROL.lastIndex = i
          const next = CONTROL.exec(text)
          const end = next ? next.index : text.length
          if (end > i) {
            let k = end
            while (k > i && text.charCodeAt(k - 1) >= 0xa0) k--
            trailing = k > i ? end - k : trailing + (end - i)
          }
          if (!next) break
          i = end
        }
        if (
          state === State.OscString ||
          state === State.SosPmApcString ||
          state === State.DcsPassthrough ||
          state === State.DcsIgnore
        ) {
          // The string's content runs to the next character that may end it.
          const ends = state === State.OscString ? OSC_END : state === State.SosPmApcString ? SOS_END : DCS_END
          ends.lastIndex = i
          const next = ends.exec(text)
          const end = next ? next.index : text.length
          stringLength += end - i
          if (!dropping && stringLength > STRING_LIMIT) drop(end)
          if (dropping) from = end
          if (!next) break
          i = end
        }
        const c = text.charCodeAt(i)
        const holding = state === State.CsiEntry || state === State.CsiParam || state === State.CsiIntermediate

        // Anywhere: ESC, CAN, SUB and the C1 controls.
        if (c === 0x1b || c === 0x18 || c === 0x1a || (c >= 0x80 && c <= 0x9f)) {
          if (holding) release(i)
          // A string CAN or SUB cuts off is dropped by the widget: it need
          // not see it.
          if ((c === 0x18 || c === 0x1a) && inString(state) && !dropping) {
            stringHeld = ''
            from = i
          }
          if (c === 0x1b) state = State.Escape
          else if (c === 0x9b) {
            pass(i + 1)
            enterCsi()
          } else if (c === 0x90) enterString(State.DcsEntry, i)
          else if (c === 0x9d) enterString(State.OscString, i)
          else if (c === 0x98 || c === 0x9e || c === 0x9f) enterString(State.SosPmApcString, i)
          else state = State.Ground
          continue
        }

        if (holding) {
          // Controls inside a sequence are carried out at once: pass them
          // now, ahead of the parameters held back (those only count at the
          // final character).
          if (executable(c) || c === 0x7f) {
            pass(i)
            out += text[i]
            from = i + 1
            continue
          }
          if (c >= 0x40 && c <= 0x7e) {
            // The final character: the sequence is carried out.
            pass(i)
            const bound = BOUNDS[collected + text[i]]
            out += bound ? clamp(held, most(bound, size, trailingAtSequence)) : held
            held = ''
            state = State.Ground
            trailing = 0
            continue
          }
          if (c >= 0xa0) {
            release(i)
            state = State.Ground
            trailing++
            continue
          }
          // Parameters, a prefix or intermediates.
          pass(i)
          from = i + 1
          held += text[i]
          if (state === State.CsiEntry) {
            if (c >= 0x3c && c <= 0x3f) collected += text[i]
            if (c >= 0x20 && c <= 0x2f) collected += text[i]
            state = c >= 0x30 ? State.CsiParam : State.CsiIntermediate
          } else if (state === State.CsiParam) {
            if (c >= 0x3c && c <= 0x3f) state = State.CsiIgnore
            else if (c <= 0x2f) {
              collected += text[i]
              state = State.CsiIntermediate
            }
          } else if (c >= 0x30) {
            state = State.CsiIgnore
          } else {
            collected += text[i]
          }
          if (state === State.CsiIgnore) {
            out += held
            held = ''
          } else if (held.length > MOST_HELD) {
            // The widget is still at the sequence's start: this turns it
            // into one the widget reads to its end and ignores.
            out += '0?'
            held = ''
            state = State.CsiIgnore
          }
          continue
        }

        switch (state) {
          case State.Ground:
            if (executable(c)) trailing = 0
            break
          case State.Escape:
            if (executable(c) || c === 0x7f) break
            if (c === 0x5b) {
              pass(i + 1)
              enterCsi()
            } else if (c === 0x5d) enterString(State.OscString, i)
            else if (c === 0x50) enterString(State.DcsEntry, i)
            else if (c === 0x58 || c === 0x5e || c === 0x5f) enterString(State.SosPmApcString, i)
            else if (c >= 0x20 && c <= 0x2f) state = State.EscapeIntermediate
            else state = State.Ground
            break
          case State.EscapeIntermediate:
            if (!executable(c) && c !== 0x7f && !(c >= 0x20 && c <= 0x2f)) state = State.Ground
            break
          case State.CsiIgnore:
            if (c >= 0x40 && c <= 0x7e) state = State.Ground
            break
          // A string the widget already dropped ends without a trace: its
          // bell would ring, its last character print.
          case State.OscString:
            if (c === 0x07) {
              state = State.Ground
              if (dropping) from = i + 1
            }
            break
          case State.SosPmApcString:
            if (c >= 0xa0) {
              state = State.Ground
              if (dropping) from = i + 1
            }
            break
          case State.DcsEntry:
          case State.DcsParam:
          case State.DcsIntermediate:
            // Its parameters count with its content.
            if (!dropping && ++stringLength > STRING_LIMIT) drop(i)
            if (dropping) from = i + 1
            if (executable(c) || c === 0x7f) break
            if (c >= 0xa0) state = State.Ground
            else if (c >= 0x40) state = State.DcsPassthrough
            else if (c <= 0x2f) state = State.DcsIntermediate
            else if (state === State.DcsIntermediate) state = State.DcsIgnore
            else if (c >= 0x3c && state === State.DcsParam) state = State.DcsIgnore
            else state = State.DcsParam
            break
          case State.DcsIgnore:
          case State.DcsPassthrough:
            break
        }
      }
      const holding = state === State.CsiEntry || state === State.CsiParam || state === State.CsiIntermediate
      if (inString(state)) {
        if (!dropping) stringHeld += text.slice(from)
      } else if (!holding) {
        pass(text.length)
      }
      return out
    },
  }
}
