// The host cuts a script's output where its batches end, not where the
// script's lines end: one piece may hold many lines, and a line may be split
// between two pieces. A page reads each piece together with the line the
// piece before it left unfinished, so every line it reads is whole.

/** At most this much of an unfinished line waits for its end: marker lines are far shorter. */
const KEPT = 4096

export interface LineJoiner {
  /** The piece behind the line left unfinished before it; the piece's own unfinished end waits for the next. */
  join(piece: string): string
  /** A new run: what the one before left unfinished is no part of its output. */
  forget(): void
}

export function createLineJoiner(): LineJoiner {
  let unfinished = ''
  return {
    join(piece) {
      const text = unfinished + piece
      const end = Math.max(text.lastIndexOf('\n'), text.lastIndexOf('\r'))
      unfinished = text.slice(end + 1)
      if (unfinished.length > KEPT) unfinished = unfinished.slice(-KEPT)
      return text
    },
    forget() {
      unfinished = ''
    },
  }
}
