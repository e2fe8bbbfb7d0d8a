// The leader-arm port logic of the connection-check step: automatic assignment
// after each scan, the swap, the two-click identification by unplugging, the
// manual fields and the guarded move to calibration. Every decision leaves
// through `update:config` and is followed by `refresh`, so the shell re-checks.
import { ref, watch } from 'vue'
import { errorText, invoke } from '../base/host/bridge'
import type { Config, HardwareStatus } from '../base/types'
import type { Pair } from '../base/i18n/pair'
import {
  ARMS_NOT_READY,
  BINDING_STEP_ONE,
  armsReady as armsReadyRule,
  assignFromScan,
  bindingMessage,
  bindingOutcome,
  detectError,
  scanFailed,
  swapped,
} from './ports'

export interface PortAssignmentHost {
  config: () => Config
  hardwareStatus: () => HardwareStatus
  updateConfig: (next: Config) => void
  refresh: () => void
  refreshEnv: () => void
  nextStage: () => void
  /** The serial scan; rejects with the host's error text. */
  scan?: () => Promise<string[]>
}

export type ManualField = 'leftMasterPort' | 'rightMasterPort' | 'piIp'

const hostScan = () => invoke<string[]>('cmd_scan_serial_ports')

export function usePortAssignment(host: PortAssignmentHost) {
  const scan = host.scan ?? hostScan
  const scannedPorts = ref<string[]>([])
  const isBinding = ref(false)
  const portsBeforeUnplug = ref<string[]>([])
  const armMessage = ref<Pair | string>('')
  // Set by a recheck until a hardware answer shows both arms ready: that answer
  // makes the arm line (a replug request, a not-ready warning) out of date.
  let recheckPending = false
  function say(message: Pair | string) {
    recheckPending = false
    armMessage.value = message
  }
  watch(host.hardwareStatus, (status) => {
    if (!recheckPending || !armsReadyRule(status)) return
    recheckPending = false
    armMessage.value = ''
  })

  function patch(fields: Partial<Config>) {
    host.updateConfig({ ...host.config(), ...fields })
  }

  /**
   * Scans and, unless told otherwise, assigns automatically. The scan that ends
   * a successful identification does not assign: with three or more devices and
   * the left arm still unplugged it would replace the ports the user just bound.
   */
  async function scanPorts(assign = true) {
    try {
      const list = await scan()
      scannedPorts.value = Array.isArray(list) ? list : []
      const next = assign ? assignFromScan(scannedPorts.value, host.config()) : null
      if (next) patch(next)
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
    const { ports, message } = swapped(host.config())
    patch(ports)
    say(message)
    host.refresh()
  }

  async function startBinding() {
    say('')
    try {
      portsBeforeUnplug.value = await scan()
      isBinding.value = true
      say(BINDING_STEP_ONE)
    } catch (error) {
      say(scanFailed(errorText(error)))
    }
  }

  async function confirmBinding() {
    try {
      const after = await scan()
      const outcome = bindingOutcome(portsBeforeUnplug.value, after, host.config().rightMasterPort)
      if (outcome.kind !== 'unchanged') patch(outcome.ports)
      say(bindingMessage(outcome))
      await scanPorts(outcome.kind === 'unchanged')
    } catch (error) {
      say(detectError(errorText(error)))
    } finally {
      isBinding.value = false
    }
  }

  function editField(field: ManualField, value: string) {
    patch({ [field]: value })
    host.refresh()
  }

  function goNext() {
    if (armsReadyRule(host.hardwareStatus())) host.nextStage()
    else say(ARMS_NOT_READY)
  }

  return {
    scannedPorts,
    isBinding,
    portsBeforeUnplug,
    armMessage,
    scanPorts,
    recheck,
    swapPorts,
    startBinding,
    confirmBinding,
    editField,
    goNext,
  }
}
