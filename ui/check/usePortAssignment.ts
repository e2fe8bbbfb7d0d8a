// The leader-arm port logic of the connection-check step: the binding kept or
// followed after each scan, the swap (confirmed first when the arms must be
// identified again after a replug), the two-click identification by
// unplugging, the manual fields and the guarded move to calibration. Every
// decision leaves through `update:config` and is followed by `refresh`, so the
// shell re-checks.
import { computed, ref, toRaw, watch } from 'vue'
import { errorText, invoke } from '../base/host/bridge'
import type { Config, HardwareStatus, SerialDevice } from '../base/types'
import type { Pair } from '../base/i18n/pair'
import {
  ARMS_NOT_READY,
  BINDING_STEP_ONE,
  armsReady as armsReadyRule,
  bindingMessage,
  bindingOutcome,
  detectError,
  scanFailed,
  swapQuestion,
  swapped,
  type PortPair,
} from './ports'
import {
  bindingOf,
  deviceAt,
  lostMessage,
  resolveBinding,
  unnamedNote,
  type Binding,
  type LostBinding,
  type Side,
  NEXT_PLUG,
} from './armBinding'
import { sessionNames, type AdapterNames } from './adapterNames'

export interface PortAssignmentHost {
  config: () => Config
  hardwareStatus: () => HardwareStatus
  /** The placeholder ports of the running system (never chosen by anyone). */
  systemPorts?: () => PortPair | null
  updateConfig: (next: Config) => void
  refresh: () => void
  refreshEnv: () => void
  nextStage: () => void
  /** The serial scan with each device's adapter name and plug; rejects with the host's error text. */
  scan?: () => Promise<SerialDevice[]>
  /** What the interface knows of adapter names (the one memory of the session by default). */
  names?: AdapterNames
}

export type ManualField = 'leftMasterPort' | 'rightMasterPort' | 'piIp'

const hostScan = () => invoke<SerialDevice[]>('cmd_scan_serial_devices')

export function usePortAssignment(host: PortAssignmentHost) {
  const names = host.names ?? sessionNames()
  const scannedPorts = ref<string[]>([])
  const isBinding = ref(false)
  const portsBeforeUnplug = ref<string[]>([])
  const armMessage = ref<Pair | string>('')
  // The last scan's devices, for the names of ports bound by hand, and the
  // names that are no identity as of that scan.
  let devices: SerialDevice[] = []
  let devicesBeforeUnplug: SerialDevice[] = []
  const shared = ref<ReadonlySet<string>>(new Set())
  /** Every scan of the step; what it shows of names is taken in. */
  async function scan() {
    const list = await (host.scan ?? hostScan)()
    const found = Array.isArray(list) ? list : []
    shared.value = names.see(found, host.config())
    return found
  }
  // Set by the first click of "Swap" while the arms must be identified again
  // after a replug: the second click binds the devices present then.
  const isSwapping = ref(false)
  // Set when a scan finds a binding that cannot be kept: the card is not ready
  // until the arms are identified again or bound by hand.
  const bindingLost = ref<LostBinding | null>(null)
  let lostLine: Pair | null = null
  const armsReady = computed(() => !bindingLost.value && armsReadyRule(host.hardwareStatus()))
  // Set by a recheck until a hardware answer shows both arms ready: that answer
  // makes the arm line (a replug request, a not-ready warning) out of date.
  let recheckPending = false
  function say(message: Pair | string) {
    recheckPending = false
    armMessage.value = message
  }
  const named = (id: string) => !!id && !shared.value.has(id)
  // Arms at a port of the last scan that go by no identity there: a replug
  // of one of them needs a new identification.
  const unnamedSides = computed<Side[]>(() => {
    const config = host.config()
    const sides: Side[] = []
    if (scannedPorts.value.includes(config.leftMasterPort) && !named(config.leftMasterId)) sides.push('left')
    if (scannedPorts.value.includes(config.rightMasterPort) && !named(config.rightMasterId)) sides.push('right')
    return sides
  })
  const unnamedArmsNote = computed(() => unnamedNote(unnamedSides.value))
  watch(armsReady, (ready) => {
    if (!recheckPending || !ready) return
    recheckPending = false
    armMessage.value = ''
  })

  function patch(fields: Partial<Config>) {
    host.updateConfig({ ...host.config(), ...fields })
  }

  /**
   * Scans and, unless told otherwise, keeps, follows or fills the binding (see
   * armBinding). The scan that ends a successful identification leaves it
   * alone: the left arm is still unplugged, and the binding was just made.
   */
  async function scanPorts(assign = true) {
    try {
      devices = await scan()
      scannedPorts.value = devices.map((d) => d.port)
      if (assign) {
        const { patch: next, lost } = resolveBinding(host.config(), devices, {
          fill: 'rescan',
          defaults: host.systemPorts?.(),
          shared: shared.value,
        })
        if (next) patch(next)
        // The identify-again line goes once the binding holds again; any other line stays.
        if (lost) say((lostLine = lostMessage(lost)))
        else if (lostLine && toRaw(armMessage.value) === lostLine) say('')
        bindingLost.value = lost
      }
    } catch {
      // A failed scan leaves the list and the configuration as they were.
    }
    host.refresh()
  }

  function recheck() {
    isSwapping.value = false
    recheckPending = true
    host.refresh()
    host.refreshEnv()
    return scanPorts()
  }

  /**
   * Exchanges the two ports with what binds them. While the arms must be
   * identified again after a replug, the swap says what it will bind and
   * waits for `confirmSwap`.
   */
  function swapPorts() {
    const config = host.config()
    const { ports, message } = swapped(config)
    if (bindingLost.value?.kind === 'replugged') {
      isSwapping.value = true
      say(swapQuestion(ports))
      return
    }
    patch({
      ...ports,
      leftMasterId: config.rightMasterId,
      rightMasterId: config.leftMasterId,
      leftMasterPlug: config.rightMasterPlug,
      rightMasterPlug: config.leftMasterPlug,
    })
    say(message)
    host.refresh()
  }

  /** The operator says the arms are on the swapped ports: the devices there now are bound. */
  async function confirmSwap() {
    isSwapping.value = false
    try {
      devices = await scan()
      scannedPorts.value = devices.map((d) => d.port)
      const { ports, message } = swapped(host.config())
      const present = [ports.leftMasterPort, ports.rightMasterPort].every((p) => devices.some((d) => d.port === p))
      if (present) {
        patch(bindingOf(ports, shared.value, devices))
        bindingLost.value = null
        say(message)
      } else {
        say(ARMS_NOT_READY)
      }
    } catch (error) {
      say(scanFailed(errorText(error)))
    }
    host.refresh()
  }

  async function startBinding() {
    isSwapping.value = false
    say('')
    try {
      devicesBeforeUnplug = await scan()
      devices = devicesBeforeUnplug
      portsBeforeUnplug.value = devicesBeforeUnplug.map((d) => d.port)
      isBinding.value = true
      say(BINDING_STEP_ONE)
    } catch (error) {
      say(scanFailed(errorText(error)))
    }
  }

  async function confirmBinding() {
    try {
      const after = await scan()
      const ports = after.map((d) => d.port)
      const outcome = bindingOutcome(portsBeforeUnplug.value, ports, host.config().rightMasterPort)
      if (outcome.kind !== 'unchanged') {
        // The remaining (or new) device is in the second scan, the unplugged
        // arm's name in the first; that arm is bound to the next device seen
        // at its port. A name seen on two devices between the scans (the
        // system moves a shared name's one link) binds neither. A right arm
        // in neither scan keeps what it had.
        const config = host.config()
        const bound = bindingOf(outcome.ports, shared.value, after, devicesBeforeUnplug)
        if (outcome.kind === 'unplugged') bound.leftMasterPlug = NEXT_PLUG
        if (!after.concat(devicesBeforeUnplug).some((d) => d.port === bound.rightMasterPort)) {
          const kept = bound.rightMasterPort === config.rightMasterPort
          bound.rightMasterId = kept && named(config.rightMasterId) ? config.rightMasterId : ''
          bound.rightMasterPlug = kept ? config.rightMasterPlug : NEXT_PLUG
        }
        patch(bound)
        bindingLost.value = null
      }
      say(bindingMessage(outcome))
      await scanPorts(outcome.kind === 'unchanged')
    } catch (error) {
      say(detectError(errorText(error)))
    } finally {
      isBinding.value = false
    }
  }

  // A port typed by hand is the user's binding: it takes the identity and the
  // plug of the device the last scan saw there, or the next device seen there.
  function editField(field: ManualField, value: string) {
    if (field === 'piIp') patch({ piIp: value })
    else {
      const left = field === 'leftMasterPort'
      const { id, plug } = deviceAt(devices, value.trim(), shared.value)
      patch({
        [field]: value,
        [left ? 'leftMasterId' : 'rightMasterId']: id,
        [left ? 'leftMasterPlug' : 'rightMasterPlug']: plug,
      } satisfies Partial<Binding> & Partial<Config>)
      bindingLost.value = null
      isSwapping.value = false
    }
    host.refresh()
  }

  function goNext() {
    if (armsReady.value) host.nextStage()
    else say(bindingLost.value ? lostMessage(bindingLost.value) : ARMS_NOT_READY)
  }

  return {
    scannedPorts,
    isBinding,
    portsBeforeUnplug,
    armMessage,
    armsReady,
    bindingLost,
    isSwapping,
    unnamedArmsNote,
    scanPorts,
    recheck,
    swapPorts,
    confirmSwap,
    startBinding,
    confirmBinding,
    editField,
    goNext,
  }
}
