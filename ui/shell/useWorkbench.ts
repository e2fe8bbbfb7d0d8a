// The frame's parts wired together: the configuration and the workspace, the
// checks, the steps, the dialogs and the run control of the terminal panel.
// App.vue draws the result; the parts talk to the host only through bridge.ts.
import { computed, getCurrentScope, onScopeDispose, watch } from 'vue'
import { invoke, listen } from '../base/host/bridge'
import { STEP, isStepDone as doneRule, stopsOnStepChange } from './steps'
import type { Config, PageRun, StepId } from '../base/types'
import { checkpointAfterTraining, type OutputCheckpoint } from '../steps/checkpoints'
import { useChecks } from './useChecks'
import { useDialogs } from './useDialogs'
import { useProgress } from './useProgress'
import { useWorkspace } from './useWorkspace'
import type { TerminalApi } from '../terminal/api'
import { useRunControl } from '../terminal/useRunControl'
import { useRunGuard } from './useRunGuard'
import { useCloseWindow } from './useCloseWindow'

export function useWorkbench(terminal: () => TerminalApi | null | undefined) {
  const progress = useProgress({ mayEnter, entered })
  const workspace = useWorkspace(progress.completedStages)
  const checks = useChecks(workspace.config, workspace.patchConfig)
  const dialogs = useDialogs()
  const runControl = useRunControl({
    view: terminal,
    workspaceDir: () => workspace.config.value.workspaceDir,
    ended() {
      void workspace.refreshWorkspace()
      void checks.checkSoftwareEnv()
    },
  })

  const guard = useRunGuard({
    config: () => workspace.config.value,
    checkHardware: checks.checkHardware,
    run: runControl.run,
    keepBinding: workspace.patchConfig,
  })

  /** A page's stop, the emergency stop and the panel's stop: a start still being looked at is dropped too. */
  function stopRun(from: 'page' | 'panel' = 'page') {
    guard.cancel()
    return runControl.stop(from)
  }

  // A refusal belongs to the page it was shown on.
  function entered() {
    guard.dismiss()
    void workspace.refreshWorkspace()
  }

  // A step's run ends when its page is left; long work only once the user agreed.
  async function mayEnter(step: StepId) {
    guard.cancel()
    const { isRunning, runningStage } = runControl
    if (!stopsOnStepChange(isRunning.value, runningStage.value, step)) return true
    if (!(await runControl.mayEndLongWork())) return false
    // The run may have ended on its own while the question was open.
    if (stopsOnStepChange(isRunning.value, runningStage.value, step)) await runControl.stop()
    return true
  }

  /**
   * Ends whatever runs before the program goes away (a restart, the window's
   * close): recording and training only once the user agreed, as on a step
   * change; a start still being checked does not happen. False when the user
   * keeps the run.
   */
  async function endRunForExit() {
    guard.cancel()
    if (!runControl.isRunning.value) return true
    if (!(await runControl.mayEndLongWork())) return false
    if (runControl.isRunning.value) await runControl.stop()
    return true
  }

  // The window's close button while a program runs: the host leaves the
  // decision to the page.
  const closing = useCloseWindow({
    isRunning: runControl.isRunning,
    longWork: runControl.longWork,
    title: () => runControl.activeCommandTitle.value,
    sendKey: runControl.sendKey,
    stop: () => stopRun(),
    cancelStart: guard.cancel,
    async close() {
      try {
        await invoke('cmd_close_window')
      } catch (error) {
        console.error('Failed to close the window:', error)
      }
    },
  })
  const closeListener = listen('window-close-requested', () => void closing.requested()).catch((error) => {
    console.error('Failed to listen for the window close:', error)
    return null
  })
  if (getCurrentScope()) onScopeDispose(() => void closeListener.then((off) => off?.()))

  // When a training of step 4 ends, autonomous runs take the newest checkpoint
  // it saved, unless the operator chose one on step 5 since it began. What the
  // folder holds is asked at that moment: the workspace list may not reach it.
  let choicesSinceTraining = 0
  const training = computed(() => {
    const page = runControl.pageRun(STEP.training)
    return page?.mode === 'training' ? page : null
  })
  watch(training, (now, before) => {
    if (now && !before) choicesSinceTraining = 0
    // Replaced by another run: what runs now was started with the choice as it was.
    if (before && !now && !runControl.isRunning.value) void takeTrainedModel(before)
  })
  async function takeTrainedModel(run: PageRun) {
    if (!run.outputFolder) return
    let saved: OutputCheckpoint[]
    try {
      saved = await invoke<OutputCheckpoint[]>('cmd_output_checkpoints', { dir: run.outputFolder })
    } catch (error) {
      console.warn('Failed to list the checkpoints of the training:', error)
      return
    }
    const newest = checkpointAfterTraining(saved, choicesSinceTraining > 0)
    // A run started meanwhile keeps the model it was started with.
    if (newest && !runControl.isRunning.value) workspace.patchConfig({ selectedCheckpoint: newest })
  }

  /** The autonomous-run page's configuration: a checkpoint chosen there is the operator's. */
  function takeRolloutConfig(next: Config) {
    if (next.selectedCheckpoint !== workspace.config.value.selectedCheckpoint) choicesSinceTraining++
    workspace.takeConfig(next)
  }

  async function startUp() {
    // A page loaded again after its process was lost finds the run still
    // alive and takes it back; the settings that run was started with stay.
    const takenBack = await runControl.recover()
    await workspace.loadSystemAndWorkspace({ keepStored: takenBack })
    await Promise.all([checks.checkHardware(), checks.checkSoftwareEnv()])
    void dialogs.checkUpdateQuietly()
  }

  function openShell() {
    terminal()?.expandTerminal()
    const shell = workspace.systemInfo.value.defaultShell
    return runControl.run(
      { title: `系统终端 (${shell})`, script: shell || '/bin/bash', args: [], interactive: true },
      null,
    )
  }

  const doneState = computed(() => ({
    hardwareStatus: checks.hardwareStatus.value,
    softwareEnv: checks.softwareEnv.value,
    calibrationExists: workspace.calibrationExists.value,
    datasets: workspace.datasets.value,
    checkpoints: workspace.checkpoints.value,
    completedStages: progress.completedStages.value,
  }))
  function isStepDone(step: number) {
    return doneRule(step, doneState.value)
  }

  return {
    ...workspace,
    ...checks,
    ...progress,
    ...dialogs,
    runControl,
    startRun: guard.start,
    stopRun,
    runRefusal: guard.refusal,
    dismissRefusal: guard.dismiss,
    startUp,
    openShell,
    takeRolloutConfig,
    isStepDone,
    endRunForExit,
    closeQuestion: closing.question,
    answerClose: closing.answer,
  }
}

export type Workbench = ReturnType<typeof useWorkbench>
