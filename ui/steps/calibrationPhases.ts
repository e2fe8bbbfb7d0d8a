// The four phases of the calibration script, in the order it asks for them.
import type { Pair } from '../base/i18n/pair'
import { calibrationLine } from './markers'

export type ArmSide = 'left' | 'right'

export interface CalibrationPhase {
  side: ArmSide
  chip: Pair
  title: Pair
  description: Pair
  confirm: Pair
  picture: 'mid' | 'sweep'
}

const MID_DESCRIPTION: Pair = {
  zh: '大臂垂直立起，小臂水平向前，夹爪张开一半。',
  en: 'Upper arm vertical, forearm horizontal forward, gripper half open.',
}
const SWEEP_DESCRIPTION: Pair = {
  zh: '从底座到夹爪，逐个关节从最小角度掰到最大角度。',
  en: 'From base to gripper, move each joint through its full range of motion.',
}
/** The badge that names a phase's arm. */
export const ARM_NAME: Record<ArmSide, Pair> = {
  left: { zh: '左主臂', en: 'Left Arm' },
  right: { zh: '右主臂', en: 'Right Arm' },
}

export const CALIBRATION_PHASES: CalibrationPhase[] = [
  {
    chip: { zh: '左臂中位', en: 'Left Mid' },
    side: 'left',
    title: { zh: '将【左主臂】摆成 90° 直角', en: 'Move [Left Leader Arm] to 90° midpoint' },
    description: MID_DESCRIPTION,
    confirm: { zh: '摆好了，确认左臂中位 (1/4)', en: 'Confirmed Left Arm Midpoint (1/4)' },
    picture: 'mid',
  },
  {
    chip: { zh: '左臂行程', en: 'Left Range' },
    side: 'left',
    title: { zh: '来回转动【左主臂】全部 6 个关节', en: 'Rotate all 6 joints of [Left Leader Arm]' },
    description: SWEEP_DESCRIPTION,
    confirm: { zh: '转完了，保存左臂行程 (2/4)', en: 'Done, Save Left Arm Range (2/4)' },
    picture: 'sweep',
  },
  {
    chip: { zh: '右臂中位', en: 'Right Mid' },
    side: 'right',
    title: { zh: '将【右主臂】摆成 90° 直角', en: 'Move [Right Leader Arm] to 90° midpoint' },
    description: MID_DESCRIPTION,
    confirm: { zh: '摆好了，确认右臂中位 (3/4)', en: 'Confirmed Right Arm Midpoint (3/4)' },
    picture: 'mid',
  },
  {
    chip: { zh: '右臂行程', en: 'Right Range' },
    side: 'right',
    title: { zh: '来回转动【右主臂】全部 6 个关节', en: 'Rotate all 6 joints of [Right Leader Arm]' },
    description: SWEEP_DESCRIPTION,
    confirm: { zh: '转完了，完成全部校准 (4/4)', en: 'Done, Complete Calibration (4/4)' },
    picture: 'sweep',
  },
]

/** The photo shows a left arm; it is mirrored for the right one. */
export function mirroredFor(side: ArmSide): boolean {
  return side === 'right'
}

/** Where the calibration script stands, as its output tells. */
export interface CalibrationProgress {
  /**
   * The phase it asks for, 1 to 4 (0 before its first prompt), or null when
   * its output cannot tell: the output at hand does not start with the run's
   * first line, or its prompts come in an order the four phases do not.
   */
  phase: number | null
  /** It printed the line that says the calibration was saved. */
  saved: boolean
}

/**
 * Follows the script's prompts through its output: each prompt that asks for
 * something other than the one before it (a middle pose after a range, a
 * range after a middle pose) is the next phase, as each confirm moves the
 * wizard on one. Lines that repeat a prompt (the range table the script keeps
 * printing) move nothing.
 */
export function createCalibrationFollower() {
  let progress: CalibrationProgress = { phase: 0, saved: false }
  let asked: 'middle' | 'range' | null = null
  return {
    /** A run's output begins; `fromStart` says whether what follows holds it from its first line. */
    begin(fromStart: boolean) {
      progress = { phase: fromStart ? 0 : null, saved: false }
      asked = null
    },
    /** Some of the output, in order (a line cut at its end is read again whole later). */
    read(text: string) {
      for (const line of text.split(/\r\n|\r|\n/)) {
        const kind = calibrationLine(line)
        if (kind === 'saved') progress.saved = true
        if ((kind !== 'middle' && kind !== 'range') || kind === asked) continue
        asked = kind
        const phase = progress.phase
        if (phase === null) continue
        const expected = phase % 2 === 0 ? 'middle' : 'range'
        progress.phase = kind === expected && phase < CALIBRATION_PHASES.length ? phase + 1 : null
      }
    },
    get progress(): CalibrationProgress {
      return { ...progress }
    },
  }
}
