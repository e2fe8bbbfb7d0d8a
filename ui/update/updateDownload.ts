// The update dialog's download: its phases, the progress it follows from the
// host's `update-download-progress` events, the countdown to the restart and
// the restart itself. The state outlives the dialog's openings: a download
// left in the background still restarts the application when it is done.
import { reactive } from 'vue'
import { errorText, invoke as hostInvoke, listen as hostListen, type Unlisten } from '../base/host/bridge'
import type { UpdateCheckResult } from '../base/types'

export type UpdatePhase = 'idle' | 'downloading' | 'finished' | 'error'

/** The payload of `update-download-progress`. */
export interface DownloadProgress {
  downloaded_bytes: number
  total_bytes: number
  percent: number | null
  status: 'downloading' | 'finished' | 'error' | string
  message: string | null
  file_path: string | null
}

export const PROGRESS_EVENT = 'update-download-progress'
export const COUNTDOWN_SECONDS = 3

export const NO_DOWNLOAD_URL = '未能获取当前操作系统的有效下载链接'
export const PREPARING = '正在准备下载环境...'
export const DOWNLOADING = '正在下载最新版本...'
export const FINISHED = '下载完成，正在自动重启...'
export const DOWNLOAD_FAILED = '下载过程中发生异常'
export const START_FAILED = '启动下载进程失败'
export const RESTART_FAILED = '重启应用失败: '

interface Deps {
  invoke?: <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>
  listen?: <T>(event: string, handler: (payload: T) => void) => Promise<Unlisten>
  /** Whether a program runs in the terminal: the restart would end it, so the countdown waits for its end. */
  runAlive?: () => boolean
  /** Ends the running program before a restart the user asked for; false when the user keeps it. */
  endRun?: () => Promise<boolean>
}

export function createUpdateDownload(deps: Deps = {}) {
  const invoke = deps.invoke ?? hostInvoke
  const listen = deps.listen ?? hostListen
  const runAlive = deps.runAlive ?? (() => false)
  const endRun = deps.endRun ?? (() => Promise.resolve(true))

  const state = reactive({
    phase: 'idle' as UpdatePhase,
    percent: 0,
    downloaded: 0,
    total: 0,
    statusMessage: '',
    filePath: '',
    errorText: '',
    countdown: COUNTDOWN_SECONDS,
    counting: false,
    /** The update is ready and the countdown starts once the running program has ended. */
    waitingForRun: false,
    /** Why the last restart request was refused; empty when none was. */
    restartError: '',
  })

  let timer: ReturnType<typeof setInterval> | undefined
  let unlisten: Unlisten | undefined
  let disposed = false

  /** Opening the dialog: a finished or running download is shown as it is. */
  function opened() {
    if (state.phase !== 'idle' && state.phase !== 'error') return
    state.phase = 'idle'
    state.percent = 0
    state.downloaded = 0
    state.total = 0
    state.errorText = ''
  }

  async function start(info: UpdateCheckResult | null) {
    if (!info?.download_url) {
      state.phase = 'error'
      state.errorText = NO_DOWNLOAD_URL
      return
    }
    state.phase = 'downloading'
    state.percent = 0
    state.statusMessage = PREPARING
    state.errorText = ''
    try {
      state.filePath = await invoke<string>('cmd_download_and_install_update', {
        downloadUrl: info.download_url,
        filename: null,
        signature: info.signature ?? null,
        // The signature names the release, so the host can tell an old image
        // offered as a newer one.
        version: info.latest_version || null,
      })
    } catch (error) {
      state.phase = 'error'
      state.errorText = errorText(error) || START_FAILED
    }
  }

  function progress(event: DownloadProgress) {
    state.downloaded = event.downloaded_bytes
    state.total = event.total_bytes
    state.percent = typeof event.percent === 'number' ? Math.round(event.percent) : 0
    if (event.status === 'downloading') {
      state.phase = 'downloading'
      state.statusMessage = event.message || DOWNLOADING
    } else if (event.status === 'finished') {
      state.phase = 'finished'
      state.statusMessage = event.message || FINISHED
      if (event.file_path) state.filePath = event.file_path
      countDownOrWait()
    } else if (event.status === 'error') {
      state.phase = 'error'
      state.errorText = event.message || DOWNLOAD_FAILED
    }
  }

  /** The automatic restart: at once counted down, or once the running program has ended. */
  function countDownOrWait() {
    if (runAlive()) {
      stopCountdown()
      state.waitingForRun = true
    } else {
      state.waitingForRun = false
      startCountdown()
    }
  }

  /** The terminal started or ended a program: a restart never ends one by itself. */
  function runChanged() {
    if (state.phase !== 'finished' || !(state.counting || state.waitingForRun)) return
    countDownOrWait()
  }

  function startCountdown() {
    stopCountdown()
    state.countdown = COUNTDOWN_SECONDS
    state.counting = true
    timer = setInterval(() => {
      state.countdown -= 1
      if (state.countdown <= 0) {
        stopCountdown()
        void restart()
      }
    }, 1000)
  }

  function stopCountdown() {
    if (timer !== undefined) clearInterval(timer)
    timer = undefined
    state.counting = false
  }

  /** "Later": no automatic restart, neither counted down nor after the run. */
  function cancelAutoRestart() {
    stopCountdown()
    state.waitingForRun = false
  }

  /** The restart button: a running program is ended first, as a step change would, once the user agreed. */
  async function restartNow() {
    if (runAlive()) {
      const waiting = state.waitingForRun
      state.waitingForRun = false
      if (!(await endRun())) {
        state.waitingForRun = waiting
        return
      }
    }
    await restart()
  }

  async function restart() {
    stopCountdown()
    state.waitingForRun = false
    state.restartError = ''
    try {
      await invoke('cmd_apply_update_and_restart', { filePath: state.filePath || null })
    } catch (error) {
      state.restartError = RESTART_FAILED + errorText(error)
    }
  }

  /** Starts following the progress events (when the dialog is mounted). */
  async function follow() {
    try {
      const stop = await listen<DownloadProgress>(PROGRESS_EVENT, progress)
      if (disposed) stop()
      else unlisten = stop
    } catch (error) {
      console.warn('Failed to follow update download progress:', error)
    }
  }

  /** The dialog is removed: no countdown, no listener. */
  function dispose() {
    disposed = true
    cancelAutoRestart()
    unlisten?.()
    unlisten = undefined
  }

  return {
    state,
    opened,
    start,
    progress,
    startCountdown,
    stopCountdown,
    cancelAutoRestart,
    runChanged,
    restart,
    restartNow,
    follow,
    dispose,
  }
}

export type UpdateDownload = ReturnType<typeof createUpdateDownload>
