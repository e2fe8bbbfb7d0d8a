// The workbench's shared state and the operations that the pages, the dialogs
// and the terminal panel ask for. App.vue draws it; everything here runs on
// the interface's one thread and talks to the host only through bridge.ts.
import { computed, reactive, ref, watch } from 'vue'
import { errorText, invoke } from './bridge'
import { CONFIG_KEY, PROGRESS_KEY, readStored, restoreConfig, restoreProgress, writeStored } from './config'
import { hardwarePlaceholder, softwarePlaceholder, systemInfoPlaceholder } from './placeholders'
import {
  checkpointRule,
  portsFromDetection,
  stagesFromWorkspace,
  systemPortDefaults,
  toHardwareStatus,
  toSystemInfo,
} from './startup'
import { completeStage, isStepDone as doneRule, stopsOnStepChange } from './steps'
import { dialogHoldsKeys, keySequence, targetKeepsKey } from './keys'
import type {
  Config,
  DatasetInfo,
  HardwareStatus,
  HardwareStatusRecord,
  RunRequest,
  SoftwareEnv,
  StepId,
  SystemInfoRecord,
  UpdateCheckResult,
  WorkspaceEnv,
} from './types'
import type { TerminalApi } from '../terminal/api'
import { checkUpdateQuietly as quietUpdateCheck } from '../update/updateCheck'

export const RUN_TITLE_LINE = (title: string) => `\r\n\x1b[1;34m▶ [${title}]\x1b[0m\r\n`
export const SPAWN_FAILED_LINE = (error: string) => `\x1b[1;31m✘ 启动进程失败: ${error}\x1b[0m\r\n`

export function createShell(terminal: () => TerminalApi | null | undefined) {
  const progress = restoreProgress(readStored(PROGRESS_KEY))
  const config = ref<Config>(restoreConfig(readStored(CONFIG_KEY)))
  const currentStep = ref<StepId>(progress.currentStep)
  const completedStages = ref<number[]>(progress.completedStages)

  const systemInfo = ref(systemInfoPlaceholder())
  const hardwareStatus = ref<HardwareStatus>(hardwarePlaceholder())
  const softwareEnv = ref<SoftwareEnv>(softwarePlaceholder())
  const isCheckingHardware = ref(false)
  const isCheckingEnv = ref(false)
  const checkpoints = ref<string[]>([])
  const datasets = ref<DatasetInfo[]>([])
  const calibrationExists = ref(false)

  const isRunning = ref(false)
  const runningStage = ref<StepId | null>(null)
  const activeCommandTitle = ref('')
  const runningProtect = ref<RunRequest['protect'] | null>(null)
  // The question asked before a step change or a new start ends long work.
  const stopQuestion = ref<{ kind: NonNullable<RunRequest['protect']>; title: string } | null>(null)
  let settleQuestion: ((proceed: boolean) => void) | null = null

  const appVersion = ref('0.1.0')
  const updateInfo = ref<UpdateCheckResult | null>(null)
  const dialogs = reactive({ showSettings: false, showUpdate: false, showFeedback: false, showChangelog: false })
  const feedbackContext = ref('')

  watch(config, (value) => writeStored(CONFIG_KEY, value), { deep: true, flush: 'sync' })
  watch(
    [currentStep, completedStages],
    () => writeStored(PROGRESS_KEY, { currentStep: currentStep.value, completedStages: completedStages.value }),
    { deep: true, flush: 'sync' },
  )

  function patchConfig(patch: Partial<Config>) {
    config.value = { ...config.value, ...patch }
  }

  function takeWorkspaceLists(env: WorkspaceEnv) {
    checkpoints.value = env.checkpoints
    calibrationExists.value = env.calibration_exists
    datasets.value = env.datasets
    const next = stagesFromWorkspace(completedStages.value, env)
    if (next.length !== completedStages.value.length) completedStages.value = next
  }

  // ---- start-up ----

  async function loadSystemAndWorkspace() {
    try {
      const info = await invoke<SystemInfoRecord>('cmd_get_system_info')
      systemInfo.value = toSystemInfo(info)
      const defaults = systemPortDefaults(config.value, systemInfo.value.os)
      if (defaults) patchConfig(defaults)

      const env = await invoke<WorkspaceEnv>('cmd_detect_workspace_env')
      patchConfig({ workspaceDir: env.workspace_dir, lerobotDir: env.lerobot_dir, pythonPath: env.python_path })
      takeWorkspaceLists(env)
      patchConfig({
        selectedCheckpoint: checkpointRule(
          config.value.selectedCheckpoint,
          env.checkpoints,
          env.workspace_dir,
          config.value.outputDir,
        ),
      })
      patchConfig(portsFromDetection(config.value, env.detected_ports))
    } catch (error) {
      console.warn('Failed to load system info and workspace:', error)
    }
  }

  async function startUp() {
    await loadSystemAndWorkspace()
    await Promise.all([checkHardware(), checkSoftwareEnv()])
    void checkUpdateQuietly()
  }

  async function refreshWorkspace() {
    try {
      takeWorkspaceLists(await invoke<WorkspaceEnv>('cmd_detect_workspace_env'))
    } catch {
      // The previous lists stay.
    }
  }

  function checkUpdateQuietly() {
    return quietUpdateCheck(
      (version) => (appVersion.value = version),
      (result) => {
        updateInfo.value = result
        dialogs.showUpdate = true
      },
    )
  }

  // ---- checks ----

  async function checkHardware() {
    isCheckingHardware.value = true
    try {
      const record = await invoke<HardwareStatusRecord>('cmd_get_hardware_status', {
        piIp: config.value.piIp,
        leftPort: config.value.leftMasterPort,
        rightPort: config.value.rightMasterPort,
      })
      hardwareStatus.value = toHardwareStatus(record)
    } catch (error) {
      console.warn('Failed to check hardware status:', error)
    } finally {
      isCheckingHardware.value = false
    }
  }

  async function checkSoftwareEnv() {
    isCheckingEnv.value = true
    try {
      const env = await invoke<SoftwareEnv>('cmd_check_software_env', {
        workspaceDir: config.value.workspaceDir || null,
        lerobotDir: config.value.lerobotDir || null,
        configuredPython: config.value.pythonPath || null,
      })
      softwareEnv.value = env
      if (env?.python?.python_installed && env.python.python_path) patchConfig({ pythonPath: env.python.python_path })
    } catch (error) {
      console.warn('Failed to check software env:', error)
    } finally {
      isCheckingEnv.value = false
    }
  }

  async function gitFetch() {
    isCheckingEnv.value = true
    try {
      await invoke('cmd_git_fetch_origin', { lerobotDir: config.value.lerobotDir || null })
    } catch (error) {
      console.error('Git fetch failed:', error)
    }
    await checkSoftwareEnv()
    isCheckingEnv.value = false
  }

  // ---- runs ----

  /** Whether what runs now is long work that only the user may end from elsewhere. */
  function longWorkRunning() {
    return isRunning.value && !!runningProtect.value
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

  function runCommand(request: RunRequest, step?: StepId | null): Promise<void> {
    // A new start replaces the running process: a recording or a training ends
    // only when the user says so. Without a question the run state is set at once.
    if (longWorkRunning()) {
      return mayEndLongWork().then((proceed) => (proceed ? startRun(request, step) : undefined))
    }
    return startRun(request, step)
  }

  async function startRun(request: RunRequest, step?: StepId | null) {
    const panel = terminal()
    panel?.resetUserStopped()
    activeCommandTitle.value = request.title
    runningProtect.value = request.protect ?? null
    isRunning.value = true
    runningStage.value = step === undefined ? currentStep.value : step
    if (request.expandTerminal !== false) panel?.expandTerminal()
    const { rows, cols } = panel?.getDimensions() ?? { rows: 24, cols: 100 }
    panel?.writeln(RUN_TITLE_LINE(request.title))
    try {
      await invoke('pty_spawn', {
        command: request.script,
        args: request.args,
        cwd: request.cwd ? request.cwd : config.value.workspaceDir,
        rows,
        cols,
      })
    } catch (error) {
      console.error('Failed to spawn command in PTY:', error)
      terminal()?.writeln(SPAWN_FAILED_LINE(errorText(error)))
      isRunning.value = false
      runningStage.value = null
      runningProtect.value = null
    }
  }

  async function sendKey(text: string) {
    try {
      await invoke('pty_write', { data: text })
    } catch (error) {
      console.error('Failed to send key to PTY:', error)
    }
  }

  function clearRunState() {
    isRunning.value = false
    runningStage.value = null
    activeCommandTitle.value = ''
    runningProtect.value = null
  }

  async function stopCommand() {
    terminal()?.markUserStopped()
    clearRunState()
    try {
      await invoke('pty_kill')
    } catch {
      // The terminal shows whether the process went away.
    }
    terminal()?.afterStopped()
    void refreshWorkspace()
    void checkSoftwareEnv()
  }

  function onProcessEnded() {
    clearRunState()
    void refreshWorkspace()
    void checkSoftwareEnv()
  }

  function openShell() {
    terminal()?.expandTerminal()
    const shell = systemInfo.value.defaultShell
    return runCommand({ title: `系统终端 (${shell})`, script: shell || '/bin/bash', args: [] }, null)
  }

  function forwardGlobalKey(event: KeyboardEvent) {
    if (!isRunning.value || event.defaultPrevented) return
    if (dialogHoldsKeys(event.target)) return
    if (targetKeepsKey(event.target, terminal()?.element(), event.key)) return
    const sequence = keySequence(event.key)
    if (sequence === undefined) return
    event.preventDefault()
    void sendKey(sequence)
  }

  // ---- navigation ----

  async function goToStep(step: StepId) {
    if (stopsOnStepChange(isRunning.value, runningStage.value, step)) {
      if (!(await mayEndLongWork())) return
      // The run may have ended on its own while the question was open.
      if (stopsOnStepChange(isRunning.value, runningStage.value, step)) await stopCommand()
    }
    currentStep.value = step
    void refreshWorkspace()
  }

  async function nextStage(step: StepId) {
    completedStages.value = completeStage(completedStages.value, step)
    if (step < 5) await goToStep((step + 1) as StepId)
  }

  const doneState = computed(() => ({
    hardwareStatus: hardwareStatus.value,
    softwareEnv: softwareEnv.value,
    calibrationExists: calibrationExists.value,
    datasets: datasets.value,
    checkpoints: checkpoints.value,
    completedStages: completedStages.value,
  }))
  function isStepDone(step: number) {
    return doneRule(step, doneState.value)
  }

  function openFeedback(text?: string) {
    feedbackContext.value = text ?? ''
    dialogs.showFeedback = true
  }

  /** The running state as a page sees it: only its own run counts. */
  function pageRunning(step: StepId) {
    return isRunning.value && runningStage.value === step
  }

  return {
    config,
    currentStep,
    completedStages,
    systemInfo,
    hardwareStatus,
    softwareEnv,
    isCheckingHardware,
    isCheckingEnv,
    checkpoints,
    datasets,
    calibrationExists,
    isRunning,
    runningStage,
    activeCommandTitle,
    stopQuestion,
    answerStopQuestion,
    appVersion,
    updateInfo,
    dialogs,
    feedbackContext,
    startUp,
    loadSystemAndWorkspace,
    refreshWorkspace,
    checkUpdateQuietly,
    checkHardware,
    checkSoftwareEnv,
    gitFetch,
    runCommand,
    sendKey,
    stopCommand,
    onProcessEnded,
    openShell,
    forwardGlobalKey,
    goToStep,
    nextStage,
    isStepDone,
    openFeedback,
    pageRunning,
  }
}

export type Shell = ReturnType<typeof createShell>
