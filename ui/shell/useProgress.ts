// Which step the workbench shows and which steps are done, kept across restarts.
import { ref, watch } from 'vue'
import { PROGRESS_KEY, readStored, restoreProgress, writeStored } from '../base/config'
import { STEP, completeStage } from './steps'
import type { StepId } from '../base/types'

export interface ProgressOptions {
  /** Settles what runs before `step` is shown; false keeps the current step. */
  mayEnter: (step: StepId) => Promise<boolean>
  /** After a step was entered (the same one included). */
  entered: () => void
}

export function useProgress({ mayEnter, entered }: ProgressOptions) {
  const saved = restoreProgress(readStored(PROGRESS_KEY))
  const currentStep = ref<StepId>(saved.currentStep)
  const completedStages = ref<number[]>(saved.completedStages)

  watch(
    [currentStep, completedStages],
    () => writeStored(PROGRESS_KEY, { currentStep: currentStep.value, completedStages: completedStages.value }),
    { deep: true, flush: 'sync' },
  )

  async function goToStep(step: StepId) {
    if (!(await mayEnter(step))) return
    currentStep.value = step
    entered()
  }

  async function nextStage(step: StepId) {
    completedStages.value = completeStage(completedStages.value, step)
    if (step < STEP.rollout) await goToStep((step + 1) as StepId)
  }

  return { currentStep, completedStages, goToStep, nextStage }
}
