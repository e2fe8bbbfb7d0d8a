// The configuration (kept across restarts), the machine's system information
// and what the workspace holds: checkpoints, datasets, the calibration.
import { ref, watch, type Ref } from 'vue'
import { invoke } from '../base/host/bridge'
import { CONFIG_KEY, readStored, restoreConfig, writeStored } from '../base/config'
import { systemInfoPlaceholder } from '../base/placeholders'
import { checkpointRule, portsFromDetection, stagesFromWorkspace, systemPortDefaults, toSystemInfo } from './startup'
import type { Config, DatasetInfo, SystemInfoRecord, WorkspaceEnv } from '../base/types'

/** `completedStages` loses the stages whose results left the workspace. */
export function useWorkspace(completedStages: Ref<number[]>) {
  const config = ref<Config>(restoreConfig(readStored(CONFIG_KEY)))
  const systemInfo = ref(systemInfoPlaceholder())
  const checkpoints = ref<string[]>([])
  const datasets = ref<DatasetInfo[]>([])
  const calibrationExists = ref(false)

  watch(config, (value) => writeStored(CONFIG_KEY, value), { deep: true, flush: 'sync' })

  function patchConfig(patch: Partial<Config>) {
    config.value = { ...config.value, ...patch }
  }

  function takeWorkspaceLists(env: WorkspaceEnv) {
    checkpoints.value = env.checkpoints
    calibrationExists.value = env.calibration_exists
    datasets.value = env.datasets
    const next = stagesFromWorkspace(completedStages.value, env)
    if (next.length !== completedStages.value.length) completedStages.value = next
  }

  /**
   * Start-up's query of the host. With `keepStored` (a page loaded again
   * while a run goes on) the stored settings stay as they are: the port and
   * checkpoint rules are for a program that starts, and would change under
   * the running run what its page started it with.
   */
  async function loadSystemAndWorkspace({ keepStored = false } = {}) {
    try {
      const info = await invoke<SystemInfoRecord>('cmd_get_system_info')
      systemInfo.value = toSystemInfo(info)
      const defaults = keepStored ? null : systemPortDefaults(config.value, systemInfo.value.os)
      if (defaults) patchConfig(defaults)

      const env = await invoke<WorkspaceEnv>('cmd_detect_workspace_env')
      patchConfig({ workspaceDir: env.workspace_dir, lerobotDir: env.lerobot_dir, pythonPath: env.python_path })
      takeWorkspaceLists(env)
      if (keepStored) return
      patchConfig({
        selectedCheckpoint: checkpointRule(
          config.value.selectedCheckpoint,
          env.checkpoints,
          env.workspace_dir,
          config.value.outputDir,
        ),
      })
      patchConfig(portsFromDetection(config.value, env.detected_ports))
    } catch (error) {
      console.warn('Failed to load system info and workspace:', error)
    }
  }

  async function refreshWorkspace() {
    try {
      takeWorkspaceLists(await invoke<WorkspaceEnv>('cmd_detect_workspace_env'))
    } catch {
      // The previous lists stay.
    }
  }

  return {
    config,
    patchConfig,
    systemInfo,
    checkpoints,
    datasets,
    calibrationExists,
    loadSystemAndWorkspace,
    refreshWorkspace,
  }
}
