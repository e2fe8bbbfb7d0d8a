// The leader-arm port logic of the connection-check step: the binding kept or
// followed after each scan, the swap, the two-click identification by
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
  swapped,
  type PortPair,
} from './ports'
import { bindingOf, idAt, lostMessage, resolveBinding, type LostBinding } from './armBinding'

export interface PortAssignmentHost {
  config: () => Config
  hardwareStatus: () => HardwareStatus
  /** The placeholder ports of the running system (never chosen by anyone). */
  systemPorts?: () => PortPair | null
  updateConfig: (next: Config) => void
  refresh: () => void
  refreshEnv: () => void
  nextStage: () => void
  /** The serial scan with each device's lasting name; rejects with the host's error text. */
  scan?: () => Promise<SerialDevice[]>
}

export type ManualField = 'leftMasterPort' | 'rightMasterPort' | 'piIp'

const hostScan = () => invoke<SerialDevice[]>('cmd_scan_serial_devices')

export function usePortAssignment(host: PortAssignmentHost) {
  const scan = host.scan ?? hostScan
  const scannedPorts = ref<string[]>([])
  const isBinding = ref(false)
  const portsBeforeUnplug = ref<string[]>([])
  const armMessage = ref<Pair | string>('')
  // The last scan's devices, for the names of ports bound by hand.
  let devices: SerialDevice[] = []
  let devicesBeforeUnplug: SerialDevice[] = []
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
      const list = await scan()
      devices = Array.isArray(list) ? list : []
      scannedPorts.value = devices.map((d) => d.port)
      if (assign) {
        const { patch: next, lost } = resolveBinding(host.config(), devices, {
          fill: 'rescan',
          defaults: host.systemPorts?.(),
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
    recheckPending = true
    host.refresh()
    host.refreshEnv()
    return scanPorts()
  }

  function swapPorts() {
    const config = host.config()
    const { ports, message } = swapped(config)
    patch({ ...ports, leftMasterId: config.rightMasterId, rightMasterId: config.leftMasterId })
    say(message)
    host.refresh()
  }

  async function startBinding() {
    say('')
    try {
      devicesBeforeUnplug = await scan()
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
        // The unplugged arm's name is in the first scan, the other's in either;
        // a right arm in neither keeps the name it had.
        const config = host.config()
        const bound = bindingOf(outcome.ports, after, devicesBeforeUnplug)
        if (!bound.rightMasterId && bound.rightMasterPort === config.rightMasterPort) {
          bound.rightMasterId = config.rightMasterId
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

  // A port typed by hand is the user's binding: it takes the name of the
  // device the last scan saw there, if any.
  function editField(field: ManualField, value: string) {
    if (field === 'piIp') patch({ piIp: value })
    else {
      patch({
        [field]: value,
        [field === 'leftMasterPort' ? 'leftMasterId' : 'rightMasterId']: idAt(devices, value.trim()),
      })
      bindingLost.value = null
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
    scanPorts,
    recheck,
    swapPorts,
    startBinding,
    confirmBinding,
    editField,
    goNext,
  }
}
