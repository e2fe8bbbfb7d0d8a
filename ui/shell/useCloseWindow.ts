// The window's close while a program runs in the terminal: the host leaves the
// decision to the page (the event window-close-requested), and the page
// answers by closing the window (cmd_close_window) or by not closing it.
//
// Nothing runs, or nothing that would be lost: the run is stopped and the
// window closes. A training or a recording is asked about first, and the
// question says that the window closes. A recording can be saved first: it
// gets its own finish key, as from "Finish & Save", and the window closes
// once the recorder has ended, or after SAVE_WAIT_S seconds, when what is
// left of it is stopped. Keeping the run keeps the window; so does the
// dialog's own close (its ×, Escape, a click beside it), also while waiting
// for the recorder, which then finishes its episode with the window open.
import { onScopeDispose, getCurrentScope, ref, watch, type Ref } from 'vue'
import { FINISH_RECORDING_KEY } from '../steps/commands'
import type { RunRequest } from '../base/types'

/** How long a recorder that was told to finish may take to save and end before the window closes all the same. */
export const SAVE_WAIT_S = 60

export type CloseAnswer = 'save' | 'stop' | 'keep'

export interface CloseQuestion {
  kind: NonNullable<RunRequest['protect']>
  /** The running request's title. */
  title: string
  /** Set once the recorder was told to finish: the seconds the window still waits for its end. */
  saving: { secondsLeft: number } | null
}

export interface CloseWindowHost {
  isRunning: Ref<boolean>
  /** The long work that runs now, or null. */
  longWork: () => CloseQuestion['kind'] | null
  title: () => string
  sendKey: (text: string) => Promise<void>
  stop: () => Promise<void>
  /** Closes the window (the program ends). */
  close: () => Promise<void>
  /** A start that is still being checked does not happen. */
  cancelStart: () => void
}

export function useCloseWindow(host: CloseWindowHost) {
  const question = ref<CloseQuestion | null>(null)
  let countdown: ReturnType<typeof setInterval> | undefined
  let stopWatching: (() => void) | null = null
  let closing = false

  function endWait() {
    clearInterval(countdown)
    countdown = undefined
    stopWatching?.()
    stopWatching = null
  }

  async function close(stopFirst: boolean) {
    if (closing) return
    closing = true
    endWait()
    question.value = null
    try {
      if (stopFirst && host.isRunning.value) await host.stop()
      await host.close()
    } finally {
      closing = false
    }
  }

  /** The window was asked to close. */
  async function requested() {
    host.cancelStart()
    if (question.value || closing) return
    const kind = host.longWork()
    if (!kind) return close(true)
    question.value = { kind, title: host.title(), saving: null }
  }

  async function answer(choice: CloseAnswer) {
    const asked = question.value
    if (!asked) return
    if (choice === 'keep') {
      endWait()
      question.value = null
      return
    }
    if (choice === 'stop' || asked.kind !== 'recording') return close(true)
    if (asked.saving) return
    // The run may have ended while the question was open: nothing to wait for.
    if (!host.isRunning.value) return close(false)
    question.value = { ...asked, saving: { secondsLeft: SAVE_WAIT_S } }
    stopWatching = watch(host.isRunning, (running) => {
      if (!running) void close(false)
    })
    countdown = setInterval(() => {
      const saving = question.value?.saving
      if (!saving) return endWait()
      if (saving.secondsLeft <= 1) return void close(true)
      question.value = { ...question.value!, saving: { secondsLeft: saving.secondsLeft - 1 } }
    }, 1000)
    await host.sendKey(FINISH_RECORDING_KEY)
  }

  if (getCurrentScope()) onScopeDispose(endWait)

  return { question, requested, answer }
}
