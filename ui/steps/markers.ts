// What the pages read from the scripts' output. A page reads each piece of
// output behind the line the piece before it left unfinished (see
// outputLines), so a marker split between two pieces is read whole. A piece
// may hold many lines (a countdown printed every second arrives in bursts, a
// busy page takes several prompts at once): the script's latest line is the
// one that tells where it is now.
import type { Pair } from '../base/i18n/pair'
import { stripAnsi } from './ansi'

export const CONNECTING_HINT = '⏳ 正在连接主控臂串口...'

const MID_HINT: Pair = {
  zh: '电机已就绪：请将机械臂摆成 90° 直角后点击下方按钮',
  en: 'Servos ready: Pose arm into 90° midpoint then click confirm below',
}
const RANGE_HINT: Pair = {
  zh: '正在实时记录角度：请把每个关节来回掰动一遍后点击下方按钮',
  en: 'Recording joint limits: Rotate each joint through its range then click confirm',
}
const SAVED_HINT: Pair = { zh: '✔ 校准数据已保存', en: '✔ Calibration data saved' }

/** What a line of the calibration script asks for: an arm's middle pose, its range, or it says it saved. */
export type CalibrationLine = 'middle' | 'range' | 'saved'

export function calibrationLine(line: string): CalibrationLine | null {
  if (line.includes('Move') && line.includes('middle')) return 'middle'
  if (line.includes('Recording positions') || line.includes('range_min')) return 'range'
  if (line.includes('Calibration saved')) return 'saved'
  return null
}

const LINE_HINT: Record<CalibrationLine, Pair> = { middle: MID_HINT, range: RANGE_HINT, saved: SAVED_HINT }

function lineHint(line: string): Pair | null {
  const kind = calibrationLine(line)
  return kind && LINE_HINT[kind]
}

/**
 * The calibration hint the latest line of output that calls for one gives
 * (control sequences left in), or null: a script that took a typed-ahead
 * confirm prints its middle-pose prompt and its range recording back to back.
 */
export function calibrationHint(text: string): Pair | null {
  const lines = text.split(/\r\n|\r|\n/)
  for (let i = lines.length - 1; i >= 0; i--) {
    const hint = lineHint(lines[i])
    if (hint) return hint
  }
  return null
}

export interface PhaseMarker<P extends string> {
  phase: P
  episode: number
  secondsLeft: number
}

/** The last match of a global pattern in a text, or null. */
function lastMatch(pattern: RegExp, text: string): RegExpExecArray | null {
  let last: RegExpExecArray | null = null
  for (const m of text.matchAll(pattern)) last = m as RegExpExecArray
  return last
}

const RECORD_MARKER = /\[(RECORD|RESET)\s*\]\s*Ep\s*(\d+)\s*\|\s*(\d+)s/g

/** The recording script's latest phase line in a chunk, e.g. "[RECORD] Ep 3 | 41s". */
export function recordingMarker(chunk: string): PhaseMarker<'RECORD' | 'RESET'> | null {
  const m = lastMatch(RECORD_MARKER, stripAnsi(chunk))
  if (!m) return null
  return { phase: m[1] as 'RECORD' | 'RESET', episode: Number(m[2]), secondsLeft: Number(m[3]) }
}

const EVAL_MARKER = /\[EVAL\s*\]\s*Ep\s*(\d+)\/\d+\s*\|\s*(\d+)s/g
const EVAL_RESET_MARKER = /\[RESET\]\s*Prepare evaluation episode\s*(\d+)\/\d+:\s*(\d+)s/g

/** The evaluation script's latest phase line in a chunk, an episode or a pause line. */
export function rolloutMarker(chunk: string): PhaseMarker<'EVAL' | 'RESET'> | null {
  const text = stripAnsi(chunk)
  const evalMatch = lastMatch(EVAL_MARKER, text)
  const reset = lastMatch(EVAL_RESET_MARKER, text)
  if (evalMatch && (!reset || evalMatch.index > reset.index)) {
    return { phase: 'EVAL', episode: Number(evalMatch[1]), secondsLeft: Number(evalMatch[2]) }
  }
  if (reset) return { phase: 'RESET', episode: Number(reset[1]), secondsLeft: Number(reset[2]) }
  return null
}

// Training loggers abbreviate large counts (step:12K) and print small losses in
// exponent form (loss:4.3e-05): both are read whole, as printed. A number at
// the very end of the output so far may still go on in the next piece
// (step:1 of step:12K, loss:4.3 of loss:4.3e-05): it is read once something
// follows it.
const STEP_MARKER = /step\s*[:=]\s*(\d+(?:\.\d+)?)([kKmMbB]?)(?![0-9A-Za-z]|\.\d|\.?$)/gi
const LOSS_MARKER = /loss\s*[:=]\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)(?![0-9A-Za-z]|\.\d|\.?$)/gi
const SCALE: Record<string, number> = { '': 1, k: 1e3, m: 1e6, b: 1e9 }

export interface TrainingMarkers {
  /** The step as a number, for the progress bar. */
  step?: number
  /** The step as the trainer printed it, for display. */
  stepText?: string
  loss?: string
}

/** The latest training step and loss a piece of output reports; either may be missing. */
export function trainingMarkers(chunk: string): TrainingMarkers {
  const text = stripAnsi(chunk)
  const found: TrainingMarkers = {}
  const step = lastMatch(STEP_MARKER, text)
  if (step) {
    found.stepText = step[1] + step[2]
    found.step = Math.round(Number(step[1]) * SCALE[step[2].toLowerCase()])
  }
  const loss = lastMatch(LOSS_MARKER, text)
  if (loss) found.loss = loss[1]
  return found
}

/** The training bar's percentage: a sliver before the first step, then the share done, at most 100. */
export function trainingPercent(step: number, total: number): number {
  if (!total || step <= 0) return 2
  return Math.min(100, Math.round((step / total) * 100))
}
