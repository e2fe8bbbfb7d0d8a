import type { DatasetInfo, HardwareStatus, SoftwareEnv, StepId } from '../base/types'

/** The workflow's steps by name; the numbers are what the progress stores and the pages show. */
export const STEP = { check: 1, calibration: 2, recording: 3, training: 4, rollout: 5 } as const satisfies Record<
  string,
  StepId
>

export const STEP_IDS: readonly StepId[] = [STEP.check, STEP.calibration, STEP.recording, STEP.training, STEP.rollout]

/** The text key of each step's title in the navigation. */
export const STEP_TITLE_KEY: Record<StepId, string> = {
  [STEP.check]: 'nav.step1',
  [STEP.calibration]: 'nav.step2',
  [STEP.recording]: 'nav.step3',
  [STEP.training]: 'nav.step4',
  [STEP.rollout]: 'nav.step5',
}

export interface DoneState {
  hardwareStatus: HardwareStatus
  softwareEnv: SoftwareEnv
  calibrationExists: boolean
  datasets: DatasetInfo[]
  checkpoints: string[]
  completedStages: number[]
}

/** Whether a step shows its done mark. */
export function isStepDone(step: number, s: DoneState): boolean {
  switch (step) {
    case STEP.check:
      return !!(
        s.hardwareStatus.masterArms.leftConnected &&
        s.hardwareStatus.masterArms.rightConnected &&
        s.softwareEnv.is_all_ready
      )
    case STEP.calibration:
      return s.calibrationExists
    case STEP.recording:
      return s.datasets.some((d) => d.total_episodes > 0)
    case STEP.training:
      return s.checkpoints.length > 0
    case STEP.rollout:
      return s.completedStages.includes(STEP.rollout)
    default:
      return false
  }
}

/** The completed list after finishing a step (the connection check is never recorded). */
export function completeStage(completed: number[], step: number): number[] {
  return step !== STEP.check && !completed.includes(step) ? [...completed, step] : completed
}

/**
 * Whether entering `target` stops the running process: a step's run stops when
 * its page is left, except training; the interactive shell (no step) survives.
 */
export function stopsOnStepChange(isRunning: boolean, runningStage: number | null, target: number): boolean {
  return isRunning && runningStage !== null && runningStage !== STEP.training && runningStage !== target
}
