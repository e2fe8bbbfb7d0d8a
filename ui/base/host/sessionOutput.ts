// The terminal session's events as the interface's parts receive them.
//
// A page loaded after its process was lost takes the running run back
// (useRunControl's recover). The host hands it the newest output of the run
// once, and sends nothing of the session until then. Here that output reaches
// every listener first, and whatever arrives while the page asks for it waits
// behind it, so each part sees the output once and in order. A part created
// later while that run goes on (a step page shown for the first time) is
// handed what was kept and everything since, so its readings follow at once
// rather than at the script's next line.
import { listen, type Unlisten } from './bridge'

/**
 * Comes with the first output a part is handed of a run taken back: whether
 * that output holds the run's output from its first line, or only its newest
 * part (the host and the page keep a bounded amount).
 */
export interface TakenBack {
  fromStart: boolean
}

export type OutputHandler = (text: string, takenBack?: TakenBack) => unknown

/** What a part created while a taken-back run goes on is given first: the newest of it, this many characters. */
const KEEP = 256 * 1024

const handlers = new Set<OutputHandler>()
// Events that arrived while the page asks what runs, in arrival order.
let waiting: Array<() => unknown> | null = null
let kept: { chunks: string[]; length: number; fromStart: boolean; off: Unlisten | null } | null = null

function listenHeld<T>(event: string, handler: (payload: T) => unknown): Promise<Unlisten> {
  return listen<T>(event, (payload) => {
    if (!waiting) return handler(payload)
    waiting.push(() => handler(payload))
    return undefined
  })
}

/** Every piece of the session's output, from here on, in order. */
export async function listenOutput(handler: OutputHandler): Promise<Unlisten> {
  const off = await listenHeld<unknown>('pty-data', (payload) =>
    typeof payload === 'string' ? handler(payload) : undefined,
  )
  handlers.add(handler)
  if (kept && !waiting) void handler(kept.chunks.join(''), { fromStart: kept.fromStart })
  return () => {
    handlers.delete(handler)
    off()
  }
}

/** Another event of the session (its end): it waits behind held output too. */
export function listenSession<T = unknown>(event: string, handler: (payload: T) => unknown): Promise<Unlisten> {
  return listenHeld(event, handler)
}

/** From here on the session's events wait until `releaseOutput`. */
export async function holdOutput(): Promise<void> {
  forgetKept()
  waiting ??= []
  const record: NonNullable<typeof kept> = { chunks: [], length: 0, fromStart: false, off: null }
  kept = record
  try {
    record.off = await listenHeld<unknown>('pty-data', (payload) => {
      if (typeof payload === 'string') keep(record, payload)
    })
  } catch {
    // Without a host there is no output to keep.
  }
  if (kept !== record) record.off?.()
}

function keep(record: NonNullable<typeof kept>, text: string) {
  record.chunks.push(text)
  record.length += text.length
  while (record.length > KEEP && record.chunks.length > 1) {
    record.length -= record.chunks.shift()!.length
    record.fromStart = false
  }
}

/**
 * Hands `backlog` (the output the host kept, when it kept any) to every
 * listener, then what waited. With `takenBack` a run was taken back: every
 * listener is told so with its output (also when there is none), and parts
 * that listen later are handed the output of the run until `forgetKept`.
 */
export function releaseOutput(backlog: string | null, takenBack?: TakenBack) {
  const held = waiting ?? []
  waiting = null
  if (takenBack) {
    if (kept) {
      kept.fromStart = takenBack.fromStart
      if (backlog) keep(kept, backlog)
    }
    for (const handler of [...handlers]) void handler(backlog ?? '', { ...takenBack })
  } else if (backlog) {
    if (kept) keep(kept, backlog)
    for (const handler of [...handlers]) void handler(backlog)
  }
  for (const deliver of held) void deliver()
}

/** The taken-back run has ended, or another starts: later parts get nothing of it. */
export function forgetKept() {
  kept?.off?.()
  kept = null
}
