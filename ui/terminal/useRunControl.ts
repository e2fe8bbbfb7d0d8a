// The one owner of the terminal session: every pty_ command goes out from
// here, the end of a run comes in here, and here lives what the workbench
// believes runs (which step's run, under which title, whether the user ended
// it). The panel only shows the output and reports its size.
import { getCurrentScope, nextTick, onScopeDispose, ref } from 'vue'
import { errorText, invoke, type Unlisten } from '../base/host/bridge'
import { forgetKept, holdOutput, listenSession, releaseOutput } from '../base/host/sessionOutput'
import { dialogHoldsKeys, keySequence, targetKeepsKey } from './keys'
import type { PageRun, RunEnd, RunRequest, StepId } from '../base/types'
import type { TerminalApi } from './api'
import { exitCode, helperEnded } from './rules'

export const RUN_TITLE_LINE = (title: string) => `\r\n\x1b[1;34m▶ [${title}]\x1b[0m\r\n`
export const SPAWN_FAILED_LINE = (error: string) => `\x1b[1;31m✘ 启动进程失败: ${error}\x1b[0m\r\n`

export interface RunControlOptions {
  /** The panel, once it is mounted. */
  view: () => TerminalApi | null | undefined
  /** Where a request without its own folder runs. */
  workspaceDir: () => string
  /** After a run ended or was stopped: what it may have changed is read again. */
  ended: () => void
}

export function useRunControl({ view, workspaceDir, ended }: RunControlOptions) {
  const isRunning = ref(false)
  const runningStage = ref<StepId | null>(null)
  const activeCommandTitle = ref('')
  const runningProtect = ref<RunRequest['protect'] | null>(null)
  // What the page that started the run shows of it (see RunRequest.page).
  const runningPage = ref<PageRun | null>(null)
  // How the last run ended, for the page that started it.
  const lastEnd = ref<(RunEnd & { stage: StepId | null }) | null>(null)
  // The question asked before a step change or a new start ends long work.
  const stopQuestion = ref<{ kind: NonNullable<RunRequest['protect']>; title: string } | null>(null)
  let settleQuestion: ((proceed: boolean) => void) | null = null
  // Set by a stop until the session's end arrives: that end is reported as stopped, not as a failure.
  let userStopped = false
  // The id of the last session whose end arrived: a run the host reports
  // afterwards under that id (or an older one) has already ended.
  let lastEndedSession = 0

  /** Whether what runs now is long work that only the user may end from elsewhere. */
  function longWorkRunning() {
    return isRunning.value && !!runningProtect.value
  }

  /** The kind of long work that runs now (a recording, a training), or null. */
  function longWork(): NonNullable<RunRequest['protect']> | null {
    return isRunning.value ? (runningProtect.value ?? null) : null
  }

  /** Asks whether to end the running long work; answers true at once when there is none. */
  function mayEndLongWork(): Promise<boolean> {
    if (!longWorkRunning()) return Promise.resolve(true)
    settleQuestion?.(false)
    stopQuestion.value = { kind: runningProtect.value!, title: activeCommandTitle.value }
    return new Promise((resolve) => {
      settleQuestion = (proceed) => {
        settleQuestion = null
        stopQuestion.value = null
        resolve(proceed)
      }
    })
  }

  function answerStopQuestion(proceed: boolean) {
    settleQuestion?.(proceed)
  }

  /** Starts `request` in the session for `stage` (null: no step's own run, as the interactive shell). */
  function run(request: RunRequest, stage: StepId | null): Promise<void> {
    // A new start replaces the running process: a recording or a training ends
    // only when the user says so. Without a question the run state is set at once.
    if (longWorkRunning()) {
      return mayEndLongWork().then((proceed) => (proceed ? spawn(request, stage) : undefined))
    }
    return spawn(request, stage)
  }

  async function spawn(request: RunRequest, stage: StepId | null) {
    const panel = view()
    userStopped = false
    lastEnd.value = null
    forgetKept()
    activeCommandTitle.value = request.title
    runningProtect.value = request.protect ?? null
    runningPage.value = request.page ?? null
    isRunning.value = true
    runningStage.value = stage
    // The page learns of its start before any of the run's output can arrive.
    request.onStart?.()
    if (request.expandTerminal !== false) panel?.expandTerminal()
    const { rows, cols } = panel?.getDimensions() ?? { rows: 24, cols: 100 }
    panel?.writeln(RUN_TITLE_LINE(request.title))
    try {
      await invoke('pty_spawn', {
        command: request.script,
        args: request.args,
        cwd: request.cwd ? request.cwd : workspaceDir(),
        rows,
        cols,
        interactive: request.interactive === true,
        // Kept by the host with the session: a page that lost its process
        // reads it back to show the run that is still alive (recover).
        run: JSON.stringify({
          title: request.title,
          stage,
          protect: request.protect ?? null,
          page: request.page ?? null,
        } satisfies RunTag),
      })
    } catch (error) {
      console.error('Failed to spawn command in PTY:', error)
      view()?.writeln(SPAWN_FAILED_LINE(errorText(error)))
      isRunning.value = false
      runningStage.value = null
      runningProtect.value = null
      runningPage.value = null
    }
  }

  /** What the user types into the panel. */
  async function write(text: string) {
    try {
      await invoke('pty_write', { data: text })
    } catch (error) {
      console.error('Failed to write to PTY:', error)
    }
  }

  /** A keystroke a page's button or the window's key forwarding sends. */
  async function sendKey(text: string) {
    try {
      await invoke('pty_write', { data: text })
    } catch (error) {
      console.error('Failed to send key to PTY:', error)
    }
  }

  function resize(rows: number, cols: number) {
    invoke('pty_resize', { rows, cols }).catch(() => {})
  }

  function clearRunState() {
    isRunning.value = false
    runningStage.value = null
    activeCommandTitle.value = ''
    runningProtect.value = null
    runningPage.value = null
    forgetKept()
  }

  /** Stops the run; `from` 'panel' is the panel's own stop button, whose failed kill is logged. */
  async function stop(from: 'page' | 'panel' = 'page') {
    userStopped = true
    view()?.fold()
    if (isRunning.value) lastEnd.value = { stage: runningStage.value, code: null, stopped: true }
    clearRunState()
    try {
      await invoke('pty_kill')
    } catch (error) {
      // Either way the terminal shows whether the process went away.
      if (from === 'panel') console.error('Failed to kill PTY:', error)
    }
    view()?.printEnd('terminated')
    ended()
  }

  function exited(payload: unknown) {
    const session = (payload as { session_id?: unknown } | null)?.session_id
    if (typeof session === 'number') lastEndedSession = Math.max(lastEndedSession, session)
    const code = exitCode(payload)
    const panel = view()
    if (helperEnded(payload)) {
      // Whatever the user did, the run did not end the way it was asked to.
      panel?.printEnd('helperEnded')
      panel?.expandTerminal()
    } else if (code === 0 || userStopped) {
      panel?.printEnd(userStopped ? 'stopped' : 'success')
      panel?.fold()
    } else {
      panel?.printEnd('failure', code)
      panel?.expandTerminal()
    }
    lastEnd.value = { stage: runningStage.value, code, stopped: userStopped }
    userStopped = false
    clearRunState()
    ended()
  }

  /**
   * A page that starts while the host's session still runs (its process was
   * lost and it was loaded again) takes that run over: the panel and the
   * page that started it show it running as that page did, with their stop
   * buttons and locks; the output the host kept for it is shown and read
   * first, then its new output and its end arrive as for any run. Answers
   * whether a run was taken back.
   */
  async function recover(): Promise<boolean> {
    let current: { session_id?: unknown; run?: unknown; backlog?: unknown; backlog_from_start?: unknown } | null
    // An end that comes after the answer must reach exited().
    await listening
    // Nothing of the session is shown before what the host kept of it.
    await holdOutput()
    try {
      current = await invoke('pty_current_run')
    } catch (error) {
      console.warn('Failed to ask for the running PTY session:', error)
      current = null
    }
    const session = typeof current?.session_id === 'number' ? current.session_id : null
    if (session === null || session <= lastEndedSession || isRunning.value) {
      releaseOutput(null)
      forgetKept()
      return false
    }
    const tag = parseRunTag(current?.run)
    activeCommandTitle.value = tag.title
    runningProtect.value = tag.protect
    runningStage.value = tag.stage
    runningPage.value = tag.page
    isRunning.value = true
    const panel = view()
    panel?.expandTerminal()
    if (tag.title) panel?.writeln(RUN_TITLE_LINE(tag.title))
    // The pages read the kept output as their own run's once they see it running.
    await nextTick()
    releaseOutput(typeof current?.backlog === 'string' ? current.backlog : null, {
      fromStart: current?.backlog_from_start === true,
    })
    return true
  }

  /** The window's navigation keys go to the running process unless something on the page takes them. */
  function forwardKey(event: KeyboardEvent) {
    if (!isRunning.value || event.defaultPrevented) return
    if (dialogHoldsKeys(event.target)) return
    if (targetKeepsKey(event.target, view()?.element(), event.key)) return
    const sequence = keySequence(event.key)
    if (sequence === undefined) return
    event.preventDefault()
    void sendKey(sequence)
  }

  /** The running state as a page sees it: only its own run counts. */
  function pageRunning(step: StepId) {
    return isRunning.value && runningStage.value === step
  }

  /** How the last run of `step` ended (its exit code, or whether the user stopped it), until another starts. */
  function pageEnd(step: StepId): RunEnd | null {
    const end = lastEnd.value
    return end && end.stage === step && !isRunning.value ? { code: end.code, stopped: end.stopped } : null
  }

  /** What the page of `step` said of its run, while that run is alive. */
  function pageRun(step: StepId): PageRun | null {
    return pageRunning(step) ? runningPage.value : null
  }

  let unlisten: Unlisten | null = null
  let disposed = false
  const listening = listenSession('pty-exit', exited).then(
    (off) => (disposed ? off() : (unlisten = off)),
    (error) => console.error('Failed to listen for PTY events:', error),
  )
  function dispose() {
    disposed = true
    unlisten?.()
  }
  if (getCurrentScope()) onScopeDispose(dispose)

  return {
    isRunning,
    runningStage,
    activeCommandTitle,
    stopQuestion,
    answerStopQuestion,
    mayEndLongWork,
    longWork,
    run,
    write,
    sendKey,
    resize,
    stop,
    forwardKey,
    pageRunning,
    pageRun,
    pageEnd,
    recover,
    dispose,
  }
}

/** What the host keeps of a run for a page that comes back. */
interface RunTag {
  title: string
  stage: StepId | null
  protect: RunRequest['protect'] | null
  page: PageRun | null
}

function parseRunTag(text: unknown): RunTag {
  const tag: RunTag = { title: '', stage: null, protect: null, page: null }
  if (typeof text !== 'string') return tag
  try {
    const value = JSON.parse(text) as Partial<Record<keyof RunTag, unknown>>
    if (typeof value.title === 'string') tag.title = value.title
    if (typeof value.stage === 'number' && Number.isInteger(value.stage) && value.stage >= 1 && value.stage <= 5) {
      tag.stage = value.stage as StepId
    }
    if (value.protect === 'recording' || value.protect === 'training') tag.protect = value.protect
    tag.page = parsePageRun(value.page)
  } catch {
    // A run without its description still shows as running, with the panel's stop.
  }
  return tag
}

function parsePageRun(value: unknown): PageRun | null {
  if (typeof value !== 'object' || value === null) return null
  const { mode, total, dataset, outputFolder } = value as Record<string, unknown>
  if (typeof mode !== 'string') return null
  const page: PageRun = { mode }
  if (typeof total === 'number' && Number.isFinite(total)) page.total = total
  if (typeof dataset === 'string') page.dataset = dataset
  if (typeof outputFolder === 'string') page.outputFolder = outputFolder
  return page
}

export type RunControl = ReturnType<typeof useRunControl>
