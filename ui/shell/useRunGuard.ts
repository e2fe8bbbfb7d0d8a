// Before a run that drives the leader arms or loads a checkpoint, what it needs
// is looked at once more: the serial scan and a hardware check of the ports on
// its command line, the checkpoint on disk. A run that may not start does not
// start, and the page says why; so does a run whose interpreter is not known.
// A stop or a step change while the look is under way cancels the start.
import { ref } from 'vue'
import { errorText, invoke } from '../base/host/bridge'
import type { Pair } from '../base/i18n/pair'
import type { Config, HardwareStatus, RunRequest, SerialDevice, StepId } from '../base/types'
import { armsCheck, type Binding } from '../check/armBinding'
import { sessionNames, type AdapterNames } from '../check/adapterNames'

export interface RunRefusal {
  step: StepId
  reason: Pair
  /** The remedy is on the connection-check step. */
  backToCheck: boolean
}

export interface RunGuardHost {
  config: () => Config
  checkHardware: () => Promise<{ status: HardwareStatus } | { error: string }>
  run: (request: RunRequest, step: StepId) => Promise<void>
  /** Stores what the look at the arms learned of the stored binding (a plug first seen, a name that is no identity). */
  keepBinding?: (patch: Partial<Binding>) => void
  names?: AdapterNames
}

export const checkpointMissing = (path: string): Pair => ({
  zh: `所选权重不在磁盘上或尚未保存完整（缺少 config.json）：${path}。请点「切换权重」重新选择`,
  en: `The selected checkpoint is not on disk or not completely saved (no config.json): ${path}. Choose another one with "Switch Checkpoint"`,
})
export const noTrainedModel: Pair = {
  zh: '没有可运行的模型：磁盘上还没有训练好的权重。请先在第 4 步训练模型，或点「切换权重」指定模型路径',
  en: 'There is no model to run: no trained checkpoint is on disk. Train one on step 4, or give a model path under "Switch Checkpoint"',
}
export const noInterpreter: Pair = {
  zh: '还不知道用哪个 Python 解释器运行脚本，未启动。请在第 1 步检查算法环境',
  en: 'It is not known yet which Python interpreter runs the scripts, so nothing was started. Check the environment on step 1',
}
export const checkpointUnchecked = (error: string): Pair => ({
  zh: `无法确认所选权重是否存在：${error}`,
  en: `Could not check the selected checkpoint: ${error}`,
})

export function useRunGuard(host: RunGuardHost) {
  const refusal = ref<RunRefusal | null>(null)
  // Each start takes a number; a later start, a stop or a step change makes it stale.
  let attempt = 0

  async function reasonNotToStart(needs: NonNullable<RunRequest['requires']>) {
    if (needs.leaderArms) {
      const { left, right } = needs.leaderArms
      const [devices, check] = await Promise.all([
        invoke<SerialDevice[]>('cmd_scan_serial_devices').catch(() => null),
        host.checkHardware(),
      ])
      const config = host.config()
      const binding = { ...config, leftMasterPort: left, rightMasterPort: right }
      const arms = 'status' in check ? check.status.masterArms : null
      const shared = devices ? (host.names ?? sessionNames()).see(devices, binding) : undefined
      const { refusal, keep } = armsCheck(binding, devices, arms, 'error' in check ? check.error : '', shared)
      // Only for the ports that are stored: a page may run with others.
      if (keep && config.leftMasterPort === left && config.rightMasterPort === right) host.keepBinding?.(keep)
      if (refusal) return { reason: refusal, backToCheck: true }
    }
    // A relative value may name a model the script finds elsewhere; only a path is looked for.
    const path = needs.checkpoint
    if (path === '') return { reason: noTrainedModel, backToCheck: false }
    if (path?.startsWith('/')) {
      try {
        if (!(await invoke<boolean>('cmd_checkpoint_exists', { path }))) {
          return { reason: checkpointMissing(path), backToCheck: false }
        }
      } catch (error) {
        return { reason: checkpointUnchecked(errorText(error)), backToCheck: false }
      }
    }
    return null
  }

  /** Starts `request` for `step` unless what it needs is missing; then the refusal says why. */
  async function start(request: RunRequest, step: StepId): Promise<void> {
    const mine = ++attempt
    refusal.value = null
    // An empty program would fail to start with nothing said of why.
    if (!request.script.trim()) {
      refusal.value = { step, reason: noInterpreter, backToCheck: true }
      return
    }
    if (request.requires) {
      const found = await reasonNotToStart(request.requires)
      if (mine !== attempt) return
      if (found) {
        refusal.value = { step, ...found }
        return
      }
    }
    await host.run(request, step)
  }

  /** A start still being looked at does not happen. */
  function cancel() {
    attempt++
  }

  function dismiss() {
    refusal.value = null
  }

  return { refusal, start, cancel, dismiss }
}
