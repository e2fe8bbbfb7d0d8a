// What the pages read from the scripts' output. Each chunk of output is looked at
// alone: a marker split between two chunks is not seen.
import { stripAnsi } from './ansi'

export interface Pair {
  zh: string
  en: string
}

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

/** The calibration hint a raw chunk of output calls for (control sequences left in), or null. */
export function calibrationHint(chunk: string): Pair | null {
  if (chunk.includes('Move') && chunk.includes('middle')) return MID_HINT
  if (chunk.includes('Recording positions') || chunk.includes('range_min')) return RANGE_HINT
  if (chunk.includes('Calibration saved')) return SAVED_HINT
  return null
}

export interface PhaseMarker<P extends string> {
  phase: P
  episode: number
  secondsLeft: number
}

const RECORD_MARKER = /\[(RECORD|RESET)\s*\]\s*Ep\s*(\d+)\s*\|\s*(\d+)s/

/** The recording script's phase line, e.g. "[RECORD] Ep 3 | 41s". */
export function recordingMarker(chunk: string): PhaseMarker<'RECORD' | 'RESET'> | null {
  const m = RECORD_MARKER.exec(stripAnsi(chunk))
  if (!m) return null
  return { phase: m[1] as 'RECORD' | 'RESET', episode: Number(m[2]), secondsLeft: Number(m[3]) }
}

const EVAL_MARKER = /\[EVAL\s*\]\s*Ep\s*(\d+)\/\d+\s*\|\s*(\d+)s/
const EVAL_RESET_MARKER = /\[RESET\]\s*Prepare evaluation episode\s*(\d+)\/\d+:\s*(\d+)s/

/** The evaluation script's phase line; an episode line wins over a pause line in the same chunk. */
export function rolloutMarker(chunk: string): PhaseMarker<'EVAL' | 'RESET'> | null {
  const text = stripAnsi(chunk)
  const evalMatch = EVAL_MARKER.exec(text)
  if (evalMatch) return { phase: 'EVAL', episode: Number(evalMatch[1]), secondsLeft: Number(evalMatch[2]) }
  const reset = EVAL_RESET_MARKER.exec(text)
  if (reset) return { phase: 'RESET', episode: Number(reset[1]), secondsLeft: Number(reset[2]) }
  return null
}

const STEP_MARKER = /step\s*[:=]\s*(\d+)/i
const LOSS_MARKER = /loss\s*[:=]\s*([0-9.]+)/i

/** The training step and loss a chunk of output reports; either may be missing. */
export function trainingMarkers(chunk: string): { step?: number; loss?: string } {
  const text = stripAnsi(chunk)
  const found: { step?: number; loss?: string } = {}
  const step = STEP_MARKER.exec(text)
  if (step) found.step = Number(step[1])
  const loss = LOSS_MARKER.exec(text)
  if (loss) found.loss = loss[1]
  return found
}

/** The training bar's percentage: a sliver before the first step, then the share done, at most 100. */
export function trainingPercent(step: number, total: number): number {
  if (!total || step <= 0) return 2
  return Math.min(100, Math.round((step / total) * 100))
}
