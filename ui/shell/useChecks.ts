// The environment checks of step 1: the hardware (robot, arms, cameras) and
// the software (git, Python, the repository).
import { ref, type Ref } from 'vue'
import { errorText, invoke } from '../base/host/bridge'
import { hardwarePlaceholder, softwarePlaceholder } from '../base/placeholders'
import { toHardwareStatus } from './startup'
import type { Config, HardwareStatus, HardwareStatusRecord, SoftwareEnv } from '../base/types'

/** A found interpreter is written back through `patchConfig`. */
export function useChecks(config: Ref<Config>, patchConfig: (patch: Partial<Config>) => void) {
  const hardwareStatus = ref<HardwareStatus>(hardwarePlaceholder())
  const softwareEnv = ref<SoftwareEnv>(softwarePlaceholder())
  const isCheckingHardware = ref(false)
  const isCheckingEnv = ref(false)
  // Why the last update check could not reach the repository's remote; null
  // once one got through. Until then the local record cannot tell whether the
  // repository is behind, and the card must not call it up to date.
  const gitFetchError = ref<string | null>(null)

  /** Answers this check's own record, or the host's error text when it failed (the previous record stays). */
  async function checkHardware(): Promise<{ status: HardwareStatus } | { error: string }> {
    isCheckingHardware.value = true
    try {
      const record = await invoke<HardwareStatusRecord>('cmd_get_hardware_status', {
        piIp: config.value.piIp,
        leftPort: config.value.leftMasterPort,
        rightPort: config.value.rightMasterPort,
      })
      const status = toHardwareStatus(record)
      hardwareStatus.value = status
      return { status }
    } catch (error) {
      console.warn('Failed to check hardware status:', error)
      return { error: errorText(error) }
    } finally {
      isCheckingHardware.value = false
    }
  }

  async function checkSoftwareEnv() {
    isCheckingEnv.value = true
    try {
      const env = await invoke<SoftwareEnv>('cmd_check_software_env', {
        workspaceDir: config.value.workspaceDir || null,
        lerobotDir: config.value.lerobotDir || null,
        configuredPython: config.value.pythonPath || null,
      })
      softwareEnv.value = env
      if (env?.python?.python_installed && env.python.python_path) patchConfig({ pythonPath: env.python.python_path })
    } catch (error) {
      console.warn('Failed to check software env:', error)
    } finally {
      isCheckingEnv.value = false
    }
  }

  async function gitFetch() {
    isCheckingEnv.value = true
    try {
      await invoke('cmd_git_fetch_origin', { lerobotDir: config.value.lerobotDir || null })
      gitFetchError.value = null
    } catch (error) {
      console.error('Git fetch failed:', error)
      gitFetchError.value = errorText(error) || 'git fetch'
    }
    await checkSoftwareEnv()
    isCheckingEnv.value = false
  }

  return {
    hardwareStatus,
    softwareEnv,
    isCheckingHardware,
    isCheckingEnv,
    gitFetchError,
    checkHardware,
    checkSoftwareEnv,
    gitFetch,
  }
}
