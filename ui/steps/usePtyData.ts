import { onBeforeUnmount } from 'vue'
import type { Unlisten } from '../base/host/bridge'
import { listenOutput, type TakenBack } from '../base/host/sessionOutput'
import { createLineJoiner } from './outputLines'

/**
 * Hands every piece of terminal output to `handler` from the page's creation
 * to its destruction (a page kept alive off screen keeps listening), behind
 * the line the piece before it left unfinished (see outputLines). The page
 * calls `forget` when it starts a run of its own; the first piece of a run
 * taken back comes with `takenBack` (see sessionOutput). Without a host there
 * is nothing to listen to.
 */
export function usePtyData(handler: (text: string, takenBack?: TakenBack) => void): { forget: () => void } {
  const lines = createLineJoiner()
  let unlisten: Unlisten | null = null
  let gone = false
  listenOutput((text, takenBack) => {
    if (takenBack) lines.forget()
    handler(lines.join(text), takenBack)
  }).then(
    (stop) => {
      if (gone) stop()
      else unlisten = stop
    },
    () => {},
  )
  onBeforeUnmount(() => {
    gone = true
    unlisten?.()
  })
  return { forget: lines.forget }
}
