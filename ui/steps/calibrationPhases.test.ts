import { describe, expect, it } from 'vitest'
import { ARM_NAME, CALIBRATION_PHASES, createCalibrationFollower, mirroredFor } from './calibrationPhases'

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

describe("the calibration script's progress, from its output", () => {
  const MID = (side: string) => `Move ${side} arm to the middle of its range of motion and press ENTER....`
  const RANGE =
    'Recording positions. Press ENTER to stop...\nNAME | range_min | POS | range_max\npan | 1024 | 2048 | 3072'
  const SAVED = 'Calibration saved to /cache/calibration'

  // [case, from the run's first line, the output, phase, saved]
  it.each([
    ['nothing yet', true, 'Connecting to leader arms...', 0, false],
    ['the first prompt', true, MID('left'), 1, false],
    ['a range with its table printed over and over', true, [MID('left'), RANGE, RANGE, RANGE].join('\n'), 2, false],
    ['three prompts', true, [MID('left'), RANGE, MID('right')].join('\n'), 3, false],
    ['all four and the saved line', true, [MID('left'), RANGE, MID('right'), RANGE, SAVED].join('\n'), 4, true],
    ['the same prompt twice in a row', true, [MID('left'), MID('left')].join('\n'), 1, false],
    ['a range before any middle pose', true, RANGE, null, false],
    ['a fifth prompt', true, [MID('left'), RANGE, MID('right'), RANGE, MID('left')].join('\n'), null, false],
    ['output kept only in part', false, [MID('right'), RANGE].join('\n'), null, false],
    ['output kept only in part, with the saved line', false, [RANGE, SAVED].join('\n'), null, true],
  ])('%s', (_, fromStart, text, phase, saved) => {
    const follower = createCalibrationFollower()
    follower.begin(fromStart)
    follower.read(text)
    expect(follower.progress).toEqual({ phase, saved })
  })

  it('reads the same however the output is cut, a cut line being read again whole', () => {
    const text = [MID('left'), RANGE, MID('right'), ''].join('\r\n')
    for (let cut = 1; cut < text.length; cut++) {
      const follower = createCalibrationFollower()
      follower.begin(true)
      // The page reads each piece behind the line the piece before left unfinished.
      const unfinished = text.slice(0, cut).slice(Math.max(text.lastIndexOf('\n', cut - 1), 0))
      follower.read(text.slice(0, cut))
      follower.read(unfinished + text.slice(cut))
      expect(follower.progress.phase).toBe(3)
    }
  })

  it('starts over with each run', () => {
    const follower = createCalibrationFollower()
    follower.begin(false)
    follower.read(RANGE)
    follower.begin(true)
    follower.read(MID('left'))
    expect(follower.progress).toEqual({ phase: 1, saved: false })
  })
})
