import { describe, expect, it } from 'vitest'
import { initialConfig } from '../base/config'
import { checkpointRule, stagesFromWorkspace, systemPortDefaults } from './startup'

describe('per-system serial defaults', () => {
  const withLeft = (left: string) => ({ ...initialConfig(), leftMasterPort: left, rightMasterPort: 'R' })
  it.each([
    ['linux', '', { leftMasterPort: '/dev/ttyACM0', rightMasterPort: '/dev/ttyACM1' }],
    ['linux', '/dev/cu.usbmodem1', { leftMasterPort: '/dev/ttyACM0', rightMasterPort: '/dev/ttyACM1' }],
    ['linux', '/dev/ttyUSB0', null],
    ['linux', 'COM3', null],
    ['windows', '', { leftMasterPort: 'COM3', rightMasterPort: 'COM4' }],
    ['windows', '/dev/ttyACM0', { leftMasterPort: 'COM3', rightMasterPort: 'COM4' }],
    ['windows', 'COM7', null],
    ['macos', '', null],
  ])('%s with left port %j', (os, left, expected) => {
    // Replaced ports take the names and plugs of their adapters with them.
    const names = { leftMasterId: '', rightMasterId: '', leftMasterPlug: '', rightMasterPlug: '' }
    const bound = { leftMasterId: 'a', rightMasterId: 'b', leftMasterPlug: '1', rightMasterPlug: '2' }
    expect(systemPortDefaults({ ...withLeft(left), ...bound }, os)).toEqual(expected && { ...expected, ...names })
  })
})

describe('checkpoint rule', () => {
  it.each([
    ['/b', ['/c', '/b'], '/b'],
    ['/gone', ['/c', '/b'], '/c'],
    ['', ['/c'], '/c'],
    ['/kept', [], '/kept'],
    // Nothing trained, nothing chosen: no folder is offered as the model.
    ['', [], ''],
  ])('selected %j among %j -> %j', (selected, checkpoints, expected) => {
    expect(checkpointRule(selected, checkpoints)).toBe(expected)
  })
})

describe('stages from the workspace', () => {
  it('appends 2, 3 and 4 once each from what the workspace holds', () => {
    const env = {
      calibration_exists: true,
      datasets: [
        { repo_id: 'a', total_episodes: 0 },
        { repo_id: 'b', total_episodes: 3 },
      ],
      checkpoints: ['/c'],
    }
    expect(stagesFromWorkspace([5, 3], env)).toEqual([5, 3, 2, 4])
    expect(
      stagesFromWorkspace([], {
        calibration_exists: false,
        datasets: [{ repo_id: 'a', total_episodes: 0 }],
        checkpoints: [],
      }),
    ).toEqual([])
  })
})
