// Terminal output on its way into the widget. The widget parses a string it is
// given in one go, however long, and gives the page back between strings once
// it has been busy for a few milliseconds. The host sends output in batches of
// up to 60 KiB: written whole, a batch could keep the page from answering for
// longer than that, so it goes in as pieces.
//
// While more than `highWater` characters wait, `push` returns a promise that
// settles once the widget is down to `lowWater`: the host sends no further
// output until then. A widget that has not answered for `patience` ms (it
// threw, or is stuck) no longer holds the host: the hold is let go, once
// said in the console, and output goes on without waiting until the widget
// answers again.
//
// A widget that refuses a write (far too much waits unparsed in it) has the
// piece kept, with all after it, and handed over again once it takes writes:
// the newest output, a run's last lines, is never what is lost. Only the
// oldest of what waits so goes, past `keep` characters.
//
// Every text passes the sequence limiter first (see sequenceLimits).

import { createSequenceLimiter } from './sequenceLimits'

export interface PumpWidget {
  readonly rows: number
  readonly cols: number
  write(data: string, parsed?: () => void): void
}

export interface PumpLimits {
  piece: number
  highWater: number
  lowWater: number
  patience: number
  /** Characters refused by the widget kept for it (the newest); 1 Mi when not given. */
  keep?: number
}

// How often a widget that refused a write is tried again.
const RETRY_MS = 100

export const PUMP_LIMITS: PumpLimits = {
  piece: 16 * 1024,
  highWater: 256 * 1024,
  lowWater: 64 * 1024,
  patience: 2000,
}

export interface OutputPump {
  /** Queues `text` behind all output before it; a promise while the widget is behind. */
  push(text: string): Promise<void> | undefined
  /** Characters handed to the widget and not yet parsed. */
  readonly waiting: number
  /** The widget is gone: drop what waits and release the host. */
  close(): void
}

/** Splits `text` into pieces of at most `size` code units, never between the halves of a surrogate pair. */
export function pieces(text: string, size: number): string[] {
  const out: string[] = []
  let at = 0
  while (at < text.length) {
    let end = Math.min(at + size, text.length)
    const last = text.charCodeAt(end - 1)
    if (end < text.length && end - at > 1 && last >= 0xd800 && last <= 0xdbff) end -= 1
    out.push(text.slice(at, end))
    at = end
  }
  return out
}

export function createOutputPump(widget: () => PumpWidget | undefined, limits: PumpLimits = PUMP_LIMITS): OutputPump {
  let waiting = 0
  let closed = false
  let hold: { promise: Promise<void>; release: () => void } | undefined
  const limiter = createSequenceLimiter()
  // When the widget last answered (or the hold began), and whether it let
  // its patience run out: then nothing holds the host until it answers.
  let lastAnswer = 0
  let stuck = false
  let watch: ReturnType<typeof setTimeout> | undefined

  // Pieces the widget refused, in order, and their length.
  const refused: string[] = []
  let refusedLength = 0
  let retry: ReturnType<typeof setTimeout> | undefined

  function releaseHold() {
    const h = hold
    hold = undefined
    if (watch !== undefined) clearTimeout(watch)
    watch = undefined
    h?.release()
  }

  function checkAnswer() {
    watch = undefined
    if (!hold) return
    const quiet = Date.now() - lastAnswer
    if (quiet < limits.patience) {
      watch = setTimeout(checkAnswer, limits.patience - quiet)
      return
    }
    stuck = true
    console.warn(
      `The terminal widget has not taken output for ${limits.patience} ms; output goes on without waiting for it.`,
    )
    releaseHold()
  }

  /** Hands `piece` to the widget; false when it refuses it. */
  function hand(target: PumpWidget, piece: string): boolean {
    try {
      target.write(piece, () => {
        if (closed) return
        lastAnswer = Date.now()
        stuck = false
        waiting -= piece.length
        if (waiting <= limits.lowWater) releaseHold()
      })
    } catch {
      return false
    }
    waiting += piece.length
    return true
  }

  function keep(piece: string) {
    refused.push(piece)
    refusedLength += piece.length
    while (refusedLength > (limits.keep ?? 1024 * 1024) && refused.length > 1) refusedLength -= refused.shift()!.length
    if (retry === undefined) retry = setTimeout(handBack, RETRY_MS)
  }

  function handBack() {
    retry = undefined
    const target = widget()
    if (closed || !target) return
    while (refused.length > 0 && hand(target, refused[0])) refusedLength -= refused.shift()!.length
    if (refused.length > 0) retry = setTimeout(handBack, RETRY_MS)
  }

  return {
    push(text) {
      const target = widget()
      if (closed || !target || !text) return undefined
      const shown = limiter.feed(text, { rows: target.rows, cols: target.cols })
      for (const piece of pieces(shown, limits.piece)) {
        // Behind what it refused, in order.
        if (refused.length > 0 || !hand(target, piece)) keep(piece)
      }
      if (waiting <= limits.highWater || stuck) return undefined
      if (!hold) {
        let release!: () => void
        const promise = new Promise<void>((resolve) => (release = resolve))
        hold = { promise, release }
        lastAnswer = Date.now()
        watch = setTimeout(checkAnswer, limits.patience)
      }
      return hold.promise
    },
    get waiting() {
      return waiting
    },
    close() {
      closed = true
      waiting = 0
      refused.length = 0
      refusedLength = 0
      if (retry !== undefined) clearTimeout(retry)
      // Parse callbacks of a disposed widget never come: never keep the host waiting.
      releaseHold()
    },
  }
}
