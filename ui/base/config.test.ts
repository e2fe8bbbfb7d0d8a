import { describe, expect, it } from 'vitest'
import { initialConfig, restoreConfig, restoreProgress } from './config'

describe('restoring progress', () => {
  it.each([
    ['{"currentStep":7,"completedStages":[1,2]}', 1, [2]],
    ['{"currentStep":3,"completedStages":[1,4,1,5]}', 3, [4, 5]],
    ['{"currentStep":"3","completedStages":"2"}', 1, []],
    ['{"currentStep":2.5}', 1, []],
    ['[3]', 1, []],
    ['not json', 1, []],
    [null, 1, []],
  ])('%s -> step %s, completed %j', (stored, step, completed) => {
    expect(restoreProgress(stored)).toEqual({ currentStep: step, completedStages: completed })
  })
})

describe('restoring the configuration', () => {
  it('takes back only the kept fields, and only as non-empty text', () => {
    const stored = JSON.stringify({
      piIp: '',
      pythonPath: '/stored/python',
      workspaceDir: '/stored/ws',
      leftMasterPort: '/dev/ttyUSB3',
      rightMasterPort: 7,
      datasetRepoId: 'me/set',
      taskDescription: 'fold',
      outputDir: 'outputs/x',
      selectedCheckpoint: '/ckpt',
      robotModel: 'other',
      teleopMode: 'single',
    })
    expect(restoreConfig(stored)).toEqual({
      ...initialConfig(),
      leftMasterPort: '/dev/ttyUSB3',
      datasetRepoId: 'me/set',
      taskDescription: 'fold',
      outputDir: 'outputs/x',
      selectedCheckpoint: '/ckpt',
    })
  })

  it.each([null, '', '{', 'null', '"text"', '[]'])('falls back to the initial values for %j', (stored) => {
    expect(restoreConfig(stored)).toEqual(initialConfig())
  })
})
