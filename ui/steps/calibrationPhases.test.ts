import { describe, expect, it } from 'vitest'
import { ARM_NAME, CALIBRATION_PHASES, mirroredFor } from './calibrationPhases'

describe('calibration phases', () => {
  it('run left, left, right, right, and only the right arm gets the mirrored photo', () => {
    expect(CALIBRATION_PHASES.map((p) => p.side)).toEqual(['left', 'left', 'right', 'right'])
    expect(CALIBRATION_PHASES.map((p) => mirroredFor(p.side))).toEqual([false, false, true, true])
  })

  it('name the arm of their side in both languages', () => {
    for (const phase of CALIBRATION_PHASES) {
      const arm = ARM_NAME[phase.side]
      expect(phase.title.zh).toContain(`【${arm.zh}】`)
      expect(phase.title.en.toLowerCase()).toContain(phase.side)
      expect(arm.en.toLowerCase()).toContain(phase.side)
    }
  })
})
