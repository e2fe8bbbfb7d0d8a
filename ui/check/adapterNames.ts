// When an adapter's name (its /dev/serial/by-id link) tells one adapter from
// every other. USB-serial chips without a serial number all claim one name,
// and the system keeps one link for it, pointed at whichever of them was
// plugged in last: such a name moves from device to device, and names none of
// them. A name counts as an adapter's identity only while it belongs to one
// present device and has never been seen on another device while the one it
// named was present. A name that has is shared for good, across restarts.
import type { Config, SerialDevice } from '../base/types'
import { readStored, writeStored } from '../base/config'

export const SHARED_NAMES_KEY = 'borvane_studio_shared_adapter_names_v1'
// Enough for every kind of adapter a lab holds; the oldest go first.
const KEEP = 64

type NamedBinding = Pick<
  Config,
  'leftMasterPort' | 'rightMasterPort' | 'leftMasterId' | 'rightMasterId' | 'leftMasterPlug' | 'rightMasterPlug'
>

/**
 * The plug stored for an arm bound to whichever device is next seen at its
 * port: the left arm after an identification that unplugged it, or a port
 * the operator typed. The device found there first is taken as the arm.
 */
export const NEXT_PLUG = 'next'

/** One plugging-in of one device: a replugged device is another, even under its old path. */
const deviceKey = (port: string, plug: string | null | undefined) => `${port}\n${plug ?? ''}`
const keyOf = (d: SerialDevice) => deviceKey(d.port, d.plug)

/** The name of `device` as an identity: empty when it has none, or one that is no identity. */
export function identityOf(device: SerialDevice | undefined, devices: SerialDevice[], shared: ReadonlySet<string>) {
  const name = device?.id
  if (!name || shared.has(name)) return ''
  return devices.filter((d) => d.id === name).length === 1 ? name : ''
}

/**
 * The names that `devices` shows to be shared: held by two of its devices; or
 * seen on one device in the scan before (`previous`) and on another now while
 * both were present at once; or, by the stored binding, kept for both arms, or
 * on another device than the one bound under it while that one is still
 * here, or on the device the other arm is bound to.
 */
export function sharedNames(previous: SerialDevice[] | null, devices: SerialDevice[], binding: NamedBinding) {
  const found = new Set<string>()
  const present = new Set(devices.map(keyOf))
  const beside = new Set(previous?.map(keyOf))
  for (const device of devices) {
    const name = device.id
    if (!name) continue
    if (devices.some((d) => d !== device && d.id === name)) found.add(name)
    const before = previous?.filter((d) => d.id === name && keyOf(d) !== keyOf(device)) ?? []
    if (before.some((d) => present.has(keyOf(d)) || beside.has(keyOf(device)))) found.add(name)
  }
  const arms = [
    { name: binding.leftMasterId, port: binding.leftMasterPort, plug: binding.leftMasterPlug },
    { name: binding.rightMasterId, port: binding.rightMasterPort, plug: binding.rightMasterPlug },
  ]
  // Where an arm was bound is known only from a plug seen on its device.
  const known = (arm: (typeof arms)[number]) =>
    arm.plug && arm.plug !== NEXT_PLUG ? deviceKey(arm.port, arm.plug) : ''
  for (const [arm, other] of [arms, [...arms].reverse()]) {
    if (!arm.name) continue
    if (arm.name === other.name) found.add(arm.name)
    const own = known(arm)
    const holder = devices.find((d) => d.id === arm.name)
    if (!own || !holder || keyOf(holder) === own) continue
    if (present.has(own) || keyOf(holder) === known(other)) found.add(arm.name)
  }
  return [...found]
}

export interface AdapterNames {
  /**
   * Takes a scan in: answers the names that are no identity, with what this
   * scan, the one before it and the stored binding show.
   */
  see(devices: SerialDevice[], binding: NamedBinding): ReadonlySet<string>
}

/** What the scans of this run of the interface showed of names; the shared ones are stored. */
export function adapterNames(): AdapterNames {
  const stored = (() => {
    try {
      const list: unknown = JSON.parse(readStored(SHARED_NAMES_KEY) ?? '[]')
      return Array.isArray(list) ? list.filter((n): n is string => typeof n === 'string' && n !== '') : []
    } catch {
      return []
    }
  })()
  const shared = new Set<string>(stored)
  let previous: SerialDevice[] | null = null
  return {
    see(devices, binding) {
      const learned = sharedNames(previous, devices, binding).filter((n) => !shared.has(n))
      previous = devices
      if (learned.length) {
        for (const name of learned) shared.add(name)
        writeStored(SHARED_NAMES_KEY, [...shared].slice(-KEEP))
      }
      return new Set(shared)
    },
  }
}

let session: AdapterNames | null = null
/** The interface's one memory of names: start-up, the check page and the check before a run share it. */
export function sessionNames(): AdapterNames {
  return (session ??= adapterNames())
}
/** For tests: the next run of the interface starts afresh (the stored names stay). */
export function forgetSessionNames() {
  session = null
}
