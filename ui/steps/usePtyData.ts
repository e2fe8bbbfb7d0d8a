import { onBeforeUnmount } from 'vue'
import { listen, type Unlisten } from '../base/host/bridge'

/**
 * Hands every chunk of terminal output to `handler` from the page's creation to
 * its destruction (a page kept alive off screen keeps listening). Without a host
 * there is nothing to listen to.
 */
export function usePtyData(handler: (chunk: string) => void): void {
  let unlisten: Unlisten | null = null
  let gone = false
  listen<unknown>('pty-data', (payload) => {
    if (typeof payload === 'string') handler(payload)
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
}
