// Which serial device is which leader arm, across replugs and restarts. Device
// numbers follow plug order, not left and right, so a bound arm is remembered
// by its port and by the lasting name of its adapter (its /dev/serial/by-id
// link) where the system gives one. A stored binding is kept while both
// devices are there; an arm that comes back under another device name is
// followed by its adapter's name; where neither tells which device is which,
// nothing is guessed: the arms must be identified again.
import type { Config, HardwareStatus, SerialDevice } from '../base/types'
import type { Pair } from '../base/i18n/pair'
import { shortName, type PortPair } from './ports'

export type Side = 'left' | 'right'
const SIDES: Side[] = ['left', 'right']
const PORT = { left: 'leftMasterPort', right: 'rightMasterPort' } as const
const ID = { left: 'leftMasterId', right: 'rightMasterId' } as const

/** The part of the configuration that binds the arms. */
export type Binding = Pick<Config, 'leftMasterPort' | 'rightMasterPort' | 'leftMasterId' | 'rightMasterId'>

/** Why a binding cannot be kept: one device named for both arms, or an arm that cannot be told apart. */
export type LostBinding = { kind: 'same'; port: string } | { kind: 'unknown'; sides: Side[]; ports: string[] }

export interface Resolution {
  /** The ports and names to store; null when nothing changes (always null when the binding is lost). */
  patch: Partial<Binding> | null
  lost: LostBinding | null
}

/**
 * Where unbound ports may be filled from the scan's first devices: at start-up
 * (one device fills the left arm alone), at a rescan (only with two or more
 * devices), or not at all (the check before a run).
 */
export type Fill = 'startup' | 'rescan' | 'none'

/** The placeholder ports a system starts with; a port that still holds one was never chosen. */
export function systemPorts(os: string): PortPair | null {
  if (os === 'linux') return { leftMasterPort: '/dev/ttyACM0', rightMasterPort: '/dev/ttyACM1' }
  if (os === 'windows') return { leftMasterPort: 'COM3', rightMasterPort: 'COM4' }
  return null
}

/** The lasting name of the device at `port` in a scan, empty when it has none or is not there. */
export function idAt(devices: SerialDevice[], port: string): string {
  return devices.find((d) => d.port === port)?.id ?? ''
}

/** The binding of two ports as the scans show them, each with its adapter's name. */
export function bindingOf(ports: PortPair, ...scans: SerialDevice[][]): Binding {
  const all = scans.flat()
  return {
    ...ports,
    leftMasterId: idAt(all, ports.leftMasterPort),
    rightMasterId: idAt(all, ports.rightMasterPort),
  }
}

/** A configuration written by something that knows only ports: a name no longer belongs to a port it moved from. */
export function forgetMovedNames<T extends Binding>(previous: Binding, next: T): T {
  const kept = { ...next }
  for (const side of SIDES) {
    if (kept[PORT[side]] !== previous[PORT[side]] && kept[ID[side]] === previous[ID[side]]) kept[ID[side]] = ''
  }
  return kept
}

export function resolveBinding(
  binding: Binding,
  devices: SerialDevice[],
  options: { fill: Fill; defaults?: PortPair | null },
): Resolution {
  const at = (port: string) => (port ? devices.find((d) => d.port === port) : undefined)
  // Where each arm is now (null: not here) and the name it goes by.
  const found: Record<Side, SerialDevice | null> = { left: null, right: null }
  const taken: Side[] = []
  for (const side of SIDES) {
    const port = binding[PORT[side]]
    const known = binding[ID[side]]
    if (known) {
      const device = devices.find((d) => d.id === known)
      if (device) found[side] = device
      // Its name holds another device now: which one is the arm cannot be told.
      else if (at(port)) taken.push(side)
      // Otherwise the arm is unplugged; it is followed when it comes back.
    } else {
      found[side] = at(port) ?? null
    }
  }

  // The devices no bound arm accounts for.
  const free = devices.filter((d) => !SIDES.some((s) => found[s] === d))
  const neverSet = (side: Side) => {
    const port = binding[PORT[side]]
    return !found[side] && !binding[ID[side]] && (port === '' || port === options.defaults?.[PORT[side]])
  }
  const fillable = SIDES.filter(neverSet)
  // A port never chosen binds nothing that could be lost.
  const bound = SIDES.filter((side) => !fillable.includes(side))
  if (fillable.length && (options.fill === 'startup' || (options.fill === 'rescan' && devices.length >= 2))) {
    for (const side of fillable) found[side] = free.shift() ?? null
  }

  if (found.left && found.left === found.right) return { patch: null, lost: { kind: 'same', port: found.left.port } }
  if (!found.left && !found.right && binding.leftMasterPort && binding.leftMasterPort === binding.rightMasterPort) {
    return { patch: null, lost: { kind: 'same', port: binding.leftMasterPort } }
  }
  // A bound device gone with no name to follow it, while a device nobody
  // accounts for is here: it may be that arm, or another board.
  const unknown = bound.filter(
    (side) => taken.includes(side) || (!found[side] && !binding[ID[side]] && binding[PORT[side]] !== '' && free.length),
  )
  if (unknown.length) {
    return { patch: null, lost: { kind: 'unknown', sides: unknown, ports: unknown.map((s) => binding[PORT[s]]) } }
  }

  const patch: Partial<Binding> = {}
  for (const side of SIDES) {
    const device = found[side]
    if (!device) continue
    if (device.port !== binding[PORT[side]]) patch[PORT[side]] = device.port
    if ((device.id ?? '') !== binding[ID[side]]) patch[ID[side]] = device.id ?? ''
  }
  return { patch: Object.keys(patch).length ? patch : null, lost: null }
}

const AUTO_DETECT: Pair = { zh: '请点「拔插识别」重新识别左右臂', en: 'identify the arms again with "Auto Detect"' }

export function lostMessage(lost: LostBinding): Pair {
  if (lost.kind === 'same') {
    const port = shortName(lost.port)
    return {
      zh: `左右主臂设成了同一个串口 ${port}，无法区分左右：${AUTO_DETECT.zh}`,
      en: `Both leader arms are set to the same port ${port}: ${AUTO_DETECT.en}`,
    }
  }
  const ports = lost.ports.map(shortName)
  if (lost.sides.length === 2) {
    return {
      zh: `左右臂原来的串口 ${ports.join('、')} 已不在或换了设备，无法确认哪只是左臂、哪只是右臂：${AUTO_DETECT.zh}`,
      en: `The arms' ports ${ports.join(', ')} are gone or hold other devices, and the arms cannot be told apart: ${AUTO_DETECT.en}`,
    }
  }
  const [zhSide, enSide] = lost.sides[0] === 'left' ? ['左臂', 'left'] : ['右臂', 'right']
  return {
    zh: `${zhSide}原来的串口 ${ports[0]} 已不在或换了设备，无法确认${zhSide}现在是哪一个：${AUTO_DETECT.zh}`,
    en: `The ${enSide} arm's port ${ports[0]} is gone or holds another device, and the arm cannot be told apart: ${AUTO_DETECT.en}`,
  }
}

/**
 * Why a run that drives the leader arms may not start on these ports, or null
 * when it may: both ports bound and different, neither arm moved or lost
 * according to the scan (when there is one), and both present according to
 * the hardware check of exactly these ports (null when it failed).
 */
export function armsRefusal(
  binding: Binding,
  devices: SerialDevice[] | null,
  arms: HardwareStatus['masterArms'] | null,
  checkError = '',
): Pair | null {
  const { leftMasterPort: left, rightMasterPort: right } = binding
  if (!left || !right) {
    if (!left && !right) return { zh: '左右主臂都还没有绑定串口', en: 'No ports are bound to the leader arms' }
    return left
      ? { zh: '右主臂还没有绑定串口', en: 'No port is bound to the right leader arm' }
      : { zh: '左主臂还没有绑定串口', en: 'No port is bound to the left leader arm' }
  }
  if (left === right) return lostMessage({ kind: 'same', port: left })
  if (devices) {
    const { patch, lost } = resolveBinding(binding, devices, { fill: 'none' })
    if (lost) return lostMessage(lost)
    const moved = SIDES.filter((side) => patch?.[PORT[side]] !== undefined)
    if (moved.length) {
      const steps = moved.map((side) => ({
        zh: `${side === 'left' ? '左臂' : '右臂'} ${shortName(binding[PORT[side]])} → ${shortName(patch![PORT[side]]!)}`,
        en: `${side} ${shortName(binding[PORT[side]])} → ${shortName(patch![PORT[side]]!)}`,
      }))
      return {
        zh: `主臂换了串口（${steps.map((s) => s.zh).join('，')}）：请回到第 1 步点「重新体检」`,
        en: `The leader arms moved to other ports (${steps.map((s) => s.en).join(', ')}): go back to step 1 and click "Recheck"`,
      }
    }
  }
  if (!arms || arms.leftPort !== left || arms.rightPort !== right) {
    return { zh: `无法检查主臂串口：${checkError}`, en: `Could not check the leader arms' ports: ${checkError}` }
  }
  const [l, r] = [shortName(left), shortName(right)]
  if (!arms.leftConnected && !arms.rightConnected) {
    return { zh: `左右主臂的串口 ${l}、${r} 都未连接`, en: `Neither leader arm's port is connected (${l}, ${r})` }
  }
  if (!arms.leftConnected)
    return { zh: `左主臂的串口 ${l} 未连接`, en: `The left leader arm's port ${l} is not connected` }
  if (!arms.rightConnected) {
    return { zh: `右主臂的串口 ${r} 未连接`, en: `The right leader arm's port ${r} is not connected` }
  }
  return null
}
