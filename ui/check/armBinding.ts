// Which serial device is which leader arm, across replugs and restarts. Device
// numbers follow plug order, not left and right, so a bound arm is remembered
// by its port, by the name of its adapter (its /dev/serial/by-id link) where
// that name is an identity (see adapterNames), and by the plugging-in of its
// device. An arm with an identity is followed by it wherever it comes back; an
// arm without one is its device only while that device stays plugged in. A
// stored binding is kept while both arms are there; where nothing tells which
// device is which, nothing is guessed: the arms must be identified again.
import type { Config, HardwareStatus, SerialDevice } from '../base/types'
import type { Pair } from '../base/i18n/pair'
import { shortName, type PortPair } from './ports'
import { NEXT_PLUG, identityOf, sessionNames, type AdapterNames } from './adapterNames'

export { NEXT_PLUG }

export type Side = 'left' | 'right'
const SIDES: Side[] = ['left', 'right']
const PORT = { left: 'leftMasterPort', right: 'rightMasterPort' } as const
const ID = { left: 'leftMasterId', right: 'rightMasterId' } as const
const PLUG = { left: 'leftMasterPlug', right: 'rightMasterPlug' } as const

/** The part of the configuration that binds the arms. */
export type Binding = Pick<
  Config,
  'leftMasterPort' | 'rightMasterPort' | 'leftMasterId' | 'rightMasterId' | 'leftMasterPlug' | 'rightMasterPlug'
>

/**
 * Why a binding cannot be kept: one device path set for both arms; an arm gone
 * or taken whose device cannot be told apart from the others; an arm without
 * an identity whose device was plugged in again.
 */
export type LostBinding =
  { kind: 'same'; port: string } | { kind: 'unknown' | 'replugged'; sides: Side[]; ports: string[] }

export interface Resolution {
  /**
   * The ports, names and plugs to store; null when nothing changes. When the
   * binding is lost, only names found to be no identity are dropped.
   */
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

/**
 * What an arm bound to `port` keeps of the device a scan shows there: its
 * identity (empty when it has none) and its plug (`NEXT_PLUG` when no device
 * is there: the next one seen there is taken).
 */
export function deviceAt(devices: SerialDevice[], port: string, shared: ReadonlySet<string>) {
  const device = devices.find((d) => d.port === port)
  return { id: identityOf(device, devices, shared), plug: device ? (device.plug ?? '') : NEXT_PLUG }
}

/** The binding of two ports as the scans show them (the first scan that holds a port decides). */
export function bindingOf(ports: PortPair, shared: ReadonlySet<string>, ...scans: SerialDevice[][]): Binding {
  const side = (port: string) => {
    const scan = scans.find((s) => s.some((d) => d.port === port))
    return deviceAt(scan ?? [], port, shared)
  }
  const [left, right] = [side(ports.leftMasterPort), side(ports.rightMasterPort)]
  return {
    ...ports,
    leftMasterId: left.id,
    rightMasterId: right.id,
    leftMasterPlug: left.plug,
    rightMasterPlug: right.plug,
  }
}

/**
 * A configuration written by something that knows only ports: a port it moved
 * loses the name it had and is bound to the next device seen there.
 */
export function forgetMovedNames<T extends Binding>(previous: Binding, next: T): T {
  const kept = { ...next }
  for (const side of SIDES) {
    if (kept[PORT[side]] === previous[PORT[side]]) continue
    if (kept[ID[side]] === previous[ID[side]]) kept[ID[side]] = ''
    if (kept[PLUG[side]] === previous[PLUG[side]]) kept[PLUG[side]] = NEXT_PLUG
  }
  return kept
}

export function resolveBinding(
  binding: Binding,
  devices: SerialDevice[],
  options: { fill: Fill; defaults?: PortPair | null; shared?: ReadonlySet<string> },
): Resolution {
  const shared = options.shared ?? new Set<string>()
  const at = (port: string) => (port ? devices.find((d) => d.port === port) : undefined)
  const plugOf = (device: SerialDevice) => device.plug ?? ''
  // The identity each arm goes by: a stored name that is still one.
  const name: Record<Side, string> = { left: '', right: '' }
  for (const side of SIDES) {
    const stored = binding[ID[side]]
    if (stored && !shared.has(stored)) name[side] = stored
  }
  // Where each arm is now (null: not here).
  const found: Record<Side, SerialDevice | null> = { left: null, right: null }
  const taken: Side[] = []
  const replugged: Side[] = []
  for (const side of SIDES) {
    const port = binding[PORT[side]]
    const plug = binding[PLUG[side]]
    const device = at(port)
    // Its own device, still plugged in since it was bound, or the first one
    // seen at its port since then.
    const own = device && (!plug || plug === NEXT_PLUG || plugOf(device) === plug) ? device : null
    if (name[side]) {
      const named = devices.find((d) => identityOf(d, devices, shared) === name[side])
      if (named) found[side] = named
      // The link went, the device stayed.
      else if (own && plug && plug !== NEXT_PLUG) found[side] = own
      // Its name holds another device now: which one is the arm cannot be told.
      else if (device) taken.push(side)
      // Otherwise the arm is unplugged; it is followed when it comes back.
    } else if (own) {
      found[side] = own
    } else if (device) {
      // Nothing but its device told this arm apart, and that was plugged in again.
      replugged.push(side)
    }
  }
  // Names kept that are no identity go, whatever else happens.
  const dropped: Partial<Binding> = {}
  for (const side of SIDES) if (binding[ID[side]] && !name[side]) dropped[ID[side]] = ''
  const lostWith = (lost: LostBinding): Resolution => ({
    patch: Object.keys(dropped).length ? dropped : null,
    lost,
  })

  const { leftMasterPort: left, rightMasterPort: right } = binding
  if (left && left === right) return lostWith({ kind: 'same', port: left })

  // The devices no bound arm accounts for.
  const free = devices.filter((d) => !SIDES.some((s) => found[s] === d))
  const neverSet = (side: Side) => {
    const port = binding[PORT[side]]
    return (
      !found[side] &&
      !binding[ID[side]] &&
      !binding[PLUG[side]] &&
      (port === '' || port === options.defaults?.[PORT[side]])
    )
  }
  const fillable = SIDES.filter(neverSet)
  // A port never chosen binds nothing that could be lost.
  const bound = SIDES.filter((side) => !fillable.includes(side))
  if (fillable.length && (options.fill === 'startup' || (options.fill === 'rescan' && devices.length >= 2))) {
    for (const side of fillable) found[side] = free.shift() ?? null
  }

  const sidesLost = (sides: Side[], kind: 'unknown' | 'replugged') =>
    lostWith({ kind, sides, ports: sides.map((s) => binding[PORT[s]]) })
  // Two arms on one device: at least one of them is not where it was bound.
  if (found.left && found.left === found.right) return sidesLost(SIDES, 'unknown')
  // A bound device gone with no identity to follow it, while a device nobody
  // accounts for is here: it may be that arm, or another board.
  const unknown = bound.filter(
    (side) =>
      taken.includes(side) ||
      replugged.includes(side) ||
      (!found[side] && !name[side] && binding[PORT[side]] !== '' && free.length),
  )
  if (unknown.length) return sidesLost(unknown, replugged.length ? 'replugged' : 'unknown')

  const patch: Partial<Binding> = { ...dropped }
  for (const side of SIDES) {
    const device = found[side]
    if (!device) continue
    if (device.port !== binding[PORT[side]]) patch[PORT[side]] = device.port
    const id = identityOf(device, devices, shared)
    if (id !== binding[ID[side]]) patch[ID[side]] = id
    if (plugOf(device) !== binding[PLUG[side]]) patch[PLUG[side]] = plugOf(device)
  }
  return { patch: Object.keys(patch).length ? patch : null, lost: null }
}

/**
 * resolveBinding with what the interface knows of names: the scan is taken
 * into `names`, and the names it shows to be shared are no identity.
 */
export function resolveScan(
  binding: Binding,
  devices: SerialDevice[],
  options: { fill: Fill; defaults?: PortPair | null },
  names: AdapterNames = sessionNames(),
): Resolution {
  return resolveBinding(binding, devices, { ...options, shared: names.see(devices, binding) })
}

const AUTO_DETECT: Pair = { zh: '请点「拔插识别」重新识别左右臂', en: 'identify the arms again with "Auto Detect"' }
const AUTO_DETECT_OR_SWAP: Pair = {
  zh: '请点「拔插识别」重新识别左右臂，或点「对调左右」并确认',
  en: 'identify the arms again with "Auto Detect", or with a confirmed "Swap"',
}

export function lostMessage(lost: LostBinding): Pair {
  if (lost.kind === 'same') {
    const port = shortName(lost.port)
    return {
      zh: `左右主臂设成了同一个串口 ${port}，无法区分左右：${AUTO_DETECT.zh}`,
      en: `Both leader arms are set to the same port ${port}: ${AUTO_DETECT.en}`,
    }
  }
  const ports = lost.ports.map(shortName)
  const both = lost.sides.length === 2
  const [zhSide, enSide] = lost.sides[0] === 'left' ? ['左臂', 'left'] : ['右臂', 'right']
  if (lost.kind === 'replugged') {
    const { zh, en } = AUTO_DETECT_OR_SWAP
    return both
      ? {
          zh: `左右臂的串口 ${ports.join('、')} 拔插过，凭名字无法确认哪只是左臂、哪只是右臂：${zh}`,
          en: `The arms' adapters (${ports.join(', ')}) were plugged in again and cannot be told apart by name: ${en}`,
        }
      : {
          zh: `${zhSide}的串口 ${ports[0]} 拔插过，凭名字无法确认${zhSide}现在是哪一个：${zh}`,
          en: `The ${enSide} arm's adapter (${ports[0]}) was plugged in again and cannot be told apart by name: ${en}`,
        }
  }
  if (both) {
    return {
      zh: `左右臂原来的串口 ${ports.join('、')} 已不在或换了设备，无法确认哪只是左臂、哪只是右臂：${AUTO_DETECT.zh}`,
      en: `The arms' ports ${ports.join(', ')} are gone or hold other devices, and the arms cannot be told apart: ${AUTO_DETECT.en}`,
    }
  }
  return {
    zh: `${zhSide}原来的串口 ${ports[0]} 已不在或换了设备，无法确认${zhSide}现在是哪一个：${AUTO_DETECT.zh}`,
    en: `The ${enSide} arm's port ${ports[0]} is gone or holds another device, and the arm cannot be told apart: ${AUTO_DETECT.en}`,
  }
}

/**
 * The standing note of arms bound without an identity: their adapters have no
 * name of their own, so nothing but an unbroken plugging-in tells them apart.
 */
export function unnamedNote(sides: Side[]): Pair | null {
  if (!sides.length) return null
  if (sides.length === 2) {
    return {
      zh: '这两只主臂的 USB 转接器没有各自的名字（by-id 名字相同或没有），无法凭名字区分：任何一只拔插过，都要重新识别左右臂。',
      en: 'These adapters cannot be told apart by name (their by-id names are shared or missing): after any replug the arms must be identified again.',
    }
  }
  const [zh, en] = sides[0] === 'left' ? ['左臂', 'left'] : ['右臂', 'right']
  return {
    zh: `${zh}的 USB 转接器没有自己的名字（by-id 名字相同或没有），无法凭名字区分：它拔插过后，要重新识别左右臂。`,
    en: `The ${en} arm's adapter cannot be told apart by name (its by-id name is shared or missing): after it is replugged the arms must be identified again.`,
  }
}

/**
 * Why a run that drives the leader arms may not start on these ports, or null
 * when it may: both ports bound and different, neither arm moved, lost or
 * plugged in again without an identity according to the scan (when there is
 * one), and both present according to the hardware check of exactly these
 * ports (null when it failed). `keep` is what the scan taught without moving
 * a port (a plug first seen, a name found to be no identity), to be stored.
 */
export function armsCheck(
  binding: Binding,
  devices: SerialDevice[] | null,
  arms: HardwareStatus['masterArms'] | null,
  checkError = '',
  shared?: ReadonlySet<string>,
): { refusal: Pair | null; keep: Partial<Binding> | null } {
  const { leftMasterPort: left, rightMasterPort: right } = binding
  const refuse = (refusal: Pair, keep: Partial<Binding> | null = null) => ({ refusal, keep })
  if (!left || !right) {
    if (!left && !right) return refuse({ zh: '左右主臂都还没有绑定串口', en: 'No ports are bound to the leader arms' })
    return refuse(
      left
        ? { zh: '右主臂还没有绑定串口', en: 'No port is bound to the right leader arm' }
        : { zh: '左主臂还没有绑定串口', en: 'No port is bound to the left leader arm' },
    )
  }
  if (left === right) return refuse(lostMessage({ kind: 'same', port: left }))
  let keep: Partial<Binding> | null = null
  if (devices) {
    const { patch, lost } = resolveBinding(binding, devices, { fill: 'none', shared })
    if (lost) return refuse(lostMessage(lost), patch)
    const moved = SIDES.filter((side) => patch?.[PORT[side]] !== undefined)
    if (moved.length) {
      const steps = moved.map((side) => ({
        zh: `${side === 'left' ? '左臂' : '右臂'} ${shortName(binding[PORT[side]])} → ${shortName(patch![PORT[side]]!)}`,
        en: `${side} ${shortName(binding[PORT[side]])} → ${shortName(patch![PORT[side]]!)}`,
      }))
      return refuse({
        zh: `主臂换了串口（${steps.map((s) => s.zh).join('，')}）：请回到第 1 步点「重新体检」`,
        en: `The leader arms moved to other ports (${steps.map((s) => s.en).join(', ')}): go back to step 1 and click "Recheck"`,
      })
    }
    keep = patch
  }
  if (!arms || arms.leftPort !== left || arms.rightPort !== right) {
    return refuse(
      { zh: `无法检查主臂串口：${checkError}`, en: `Could not check the leader arms' ports: ${checkError}` },
      keep,
    )
  }
  const [l, r] = [shortName(left), shortName(right)]
  if (!arms.leftConnected && !arms.rightConnected) {
    return refuse(
      { zh: `左右主臂的串口 ${l}、${r} 都未连接`, en: `Neither leader arm's port is connected (${l}, ${r})` },
      keep,
    )
  }
  if (!arms.leftConnected) {
    return refuse({ zh: `左主臂的串口 ${l} 未连接`, en: `The left leader arm's port ${l} is not connected` }, keep)
  }
  if (!arms.rightConnected) {
    return refuse({ zh: `右主臂的串口 ${r} 未连接`, en: `The right leader arm's port ${r} is not connected` }, keep)
  }
  return { refusal: null, keep }
}

/** The refusal of armsCheck alone. */
export function armsRefusal(...args: Parameters<typeof armsCheck>): Pair | null {
  return armsCheck(...args).refusal
}
