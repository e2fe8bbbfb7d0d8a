import { describe, expect, it } from 'vitest'
import { hardwarePlaceholder, softwarePlaceholder } from '../base/placeholders'
import { completeStage, isStepDone, stopsOnStepChange, type DoneState } from './steps'

function state(patch: Partial<DoneState> & { arms?: [boolean, boolean]; ready?: boolean } = {}): DoneState {
  const hardwareStatus = hardwarePlaceholder()
  const [left, right] = patch.arms ?? [false, false]
  hardwareStatus.masterArms = { ...hardwareStatus.masterArms, leftConnected: left, rightConnected: right }
  const softwareEnv = { ...softwarePlaceholder(), is_all_ready: patch.ready ?? false }
  return {
    hardwareStatus,
    softwareEnv,
    calibrationExists: false,
    datasets: [],
    checkpoints: [],
    completedStages: [],
    ...patch,
  }
}

describe('done marks', () => {
  it.each([
    [1, state({ arms: [true, true], ready: true }), true],
    [1, state({ arms: [true, false], ready: true }), false],
    [1, state({ arms: [true, true], ready: false }), false],
    [1, state({ completedStages: [1] }), false],
    [2, state({ calibrationExists: true }), true],
    [2, state({ completedStages: [2] }), false],
    [3, state({ datasets: [{ repo_id: 'a', total_episodes: 0 }] }), false],
    [3, state({ datasets: [{ repo_id: 'a', total_episodes: 1 }] }), true],
    [4, state({ checkpoints: ['/c'] }), true],
    [4, state({ completedStages: [4] }), false],
    [5, state({ checkpoints: ['/c'], calibrationExists: true }), false],
    [5, state({ completedStages: [5] }), true],
  ])('step %s', (step, s, expected) => {
    expect(isStepDone(step, s)).toBe(expected)
  })
})

describe('completing a stage', () => {
  it.each([
    [[], 1, []],
    [[], 2, [2]],
    [[4], 4, [4]],
    [[2], 5, [2, 5]],
  ])('%j + %s -> %j', (completed, step, expected) => {
    expect(completeStage(completed, step)).toEqual(expected)
  })
})

describe('runs that a step change stops', () => {
  it.each([
    // running, stage, target, stops
    [true, 3, 4, true],
    [true, 2, 1, true],
    [true, 1, 2, true],
    [true, 5, 5, false],
    [true, 3, 3, false],
    [true, 4, 1, false],
    [true, null, 2, false],
    [false, 3, 4, false],
  ])('running %s, stage %s, entering %s -> %s', (running, stage, target, stops) => {
    expect(stopsOnStepChange(running, stage, target)).toBe(stops)
  })
})
