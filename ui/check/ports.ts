// Which serial device is the left leader arm and which the right: the arms are
// told apart only by their device paths.
import type { HardwareStatus } from '../base/types'
import type { Pair } from '../base/i18n/pair'

export interface PortPair {
  leftMasterPort: string
  rightMasterPort: string
}

export function armsReady(status: Pick<HardwareStatus, 'masterArms'> | null | undefined): boolean {
  return !!status?.masterArms?.leftConnected && !!status?.masterArms?.rightConnected
}

/** The text after the last "/" (the whole text when there is none). */
export function lastSegment(path: string): string {
  const i = path.lastIndexOf('/')
  return i < 0 ? path : path.slice(i + 1)
}

/** A device's short name, the whole path when it ends in "/". */
export function shortName(path: string): string {
  return lastSegment(path) || path
}

export function portLabel(path: string | undefined): Pair | string {
  if (!path) return { zh: '未绑定', en: 'Unbound' }
  return shortName(path)
}

export function swapped(ports: Partial<PortPair>): { ports: PortPair; message: string } {
  const left = ports.rightMasterPort ?? ''
  const right = ports.leftMasterPort ?? ''
  return {
    ports: { leftMasterPort: left, rightMasterPort: right },
    message: `已对调：左臂 ${shortName(left)}，右臂 ${shortName(right)}`,
  }
}

/** What a swap asks before it binds arms that must be identified again. */
export function swapQuestion(after: PortPair): Pair {
  const [l, r] = [shortName(after.leftMasterPort), shortName(after.rightMasterPort)]
  return {
    zh: `对调后：左臂 ${l}，右臂 ${r}。请确认两只主臂现在确实如此，再点「确认对调」`,
    en: `After the swap the left arm is ${l} and the right arm ${r}. If that is where the arms are now, click "Confirm Swap"`,
  }
}

export type BindingOutcome =
  { kind: 'unplugged'; ports: PortPair } | { kind: 'plugged'; ports: PortPair } | { kind: 'unchanged' }

/**
 * The second click of the identification: the device that went away is the left
 * arm; when none went away, one that appeared is. Gone entries are tested first,
 * so a user who swapped one device for another binds the unplugged one.
 */
export function bindingOutcome(before: string[], after: string[], configuredRight: string): BindingOutcome {
  const gone = before.filter((p) => !after.includes(p))
  const added = after.filter((p) => !before.includes(p))
  if (gone.length === 1) {
    const left = gone[0]
    const right = after.find((p) => p !== left) ?? configuredRight
    return { kind: 'unplugged', ports: { leftMasterPort: left, rightMasterPort: right } }
  }
  if (added.length === 1) {
    const left = added[0]
    const right = before.find((p) => p !== left) ?? configuredRight
    return { kind: 'plugged', ports: { leftMasterPort: left, rightMasterPort: right } }
  }
  return { kind: 'unchanged' }
}

export function bindingMessage(outcome: BindingOutcome): Pair {
  if (outcome.kind === 'unchanged') {
    return {
      zh: '未检测到端口变化，请拔掉左臂 USB 后再点确认',
      en: 'No port change detected. Please unplug Left arm USB and click confirm again.',
    }
  }
  const l = lastSegment(outcome.ports.leftMasterPort)
  const r = lastSegment(outcome.ports.rightMasterPort)
  if (outcome.kind === 'unplugged') {
    return {
      zh: `✔ 识别成功：左臂=${l}，右臂=${r}（请把左臂 USB 重新插回）`,
      en: `Identified: Left=${l}, Right=${r} (Please replug Left arm USB)`,
    }
  }
  return { zh: `✔ 识别成功：左臂=${l}，右臂=${r}`, en: `Identified: Left=${l}, Right=${r}` }
}

export const BINDING_STEP_ONE: Pair = {
  zh: '第 1 步：请拔掉【左边主臂】的 USB 线，然后点击右上角「确认绑定」',
  en: 'Step 1: Unplug the [Left Leader Arm] USB cable, then click "Confirm Bind"',
}

export const ARMS_NOT_READY: Pair = {
  zh: '左右主控臂尚未就绪，请插好两只主臂 USB 线并通电后再进入校准',
  en: 'Leader arms not ready. Please connect both arms via USB and power on before calibration.',
}

export const scanFailed = (error: string): Pair => ({ zh: `扫描失败: ${error}`, en: `Scan failed: ${error}` })
export const detectError = (error: string): Pair => ({ zh: `识别异常: ${error}`, en: `Detect error: ${error}` })
