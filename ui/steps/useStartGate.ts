// A start pressed before the program knows what the run needs (the workspace,
// with the interpreter that runs the scripts; what is on disk) waits for it,
// then runs: the page's start button says what it waits for meanwhile. One
// start at a time; leaving the page drops a start that still waits.
import { getCurrentInstance, onDeactivated, ref, watch } from 'vue'

/** What a start waits for: the start-up's look at the workspace, then the page's own look at the disk. */
export type StartWait = 'workspace' | 'disk' | null

export interface StartSteps {
  /** False once the start was dropped (left, stopped, a newer start): nothing more may happen. */
  current: () => boolean
  /** The page looks at the disk now. */
  checking: () => void
}

/** Resolves once `ready` holds. */
export function until(ready: () => boolean): Promise<void> {
  if (ready()) return Promise.resolve()
  return new Promise((resolve) => {
    const stop = watch(ready, (ok) => {
      if (!ok) return
      stop()
      resolve()
    })
  })
}

/** `pending`: the workspace is not known yet. */
export function useStartGate(pending: () => boolean) {
  const waiting = ref<StartWait>(null)
  let attempt = 0

  /** Runs `body` once the workspace is known; a start while another waits is not a second start. */
  async function start(body: (steps: StartSteps) => unknown): Promise<void> {
    if (waiting.value) return
    const mine = ++attempt
    const current = () => mine === attempt
    try {
      if (pending()) {
        waiting.value = 'workspace'
        // A cancel clears `waiting`, which ends the wait too.
        await until(() => !pending() || waiting.value !== 'workspace')
        if (!current()) return
      }
      await body({
        current,
        checking: () => {
          if (current()) waiting.value = 'disk'
        },
      })
    } finally {
      if (current()) waiting.value = null
    }
  }

  /** A start that still waits does not happen. */
  function cancel() {
    attempt++
    waiting.value = null
  }

  if (getCurrentInstance()) onDeactivated(cancel)
  return { waiting, start, cancel }
}
