import type { DatasetInfo, HardwareStatus, SoftwareEnv } from '../base/types'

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
    case 1:
      return !!(s.hardwareStatus.masterArms.leftConnected && s.hardwareStatus.masterArms.rightConnected && s.softwareEnv.is_all_ready)
    case 2:
      return s.calibrationExists
    case 3:
      return s.datasets.some((d) => d.total_episodes > 0)
    case 4:
      return s.checkpoints.length > 0
    case 5:
      return s.completedStages.includes(5)
    default:
      return false
  }
}

/** The completed list after finishing a step (step 1 is never recorded). */
export function completeStage(completed: number[], step: number): number[] {
  return step !== 1 && !completed.includes(step) ? [...completed, step] : completed
}

/**
 * Whether entering `target` stops the running process: a step's run stops when
 * its page is left, except training; the interactive shell (no step) survives.
 */
export function stopsOnStepChange(isRunning: boolean, runningStage: number | null, target: number): boolean {
  return isRunning && runningStage !== null && runningStage !== 4 && runningStage !== target
}
