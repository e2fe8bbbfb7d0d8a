// The configuration (kept across restarts), the machine's system information
// and what the workspace holds: checkpoints, datasets, the calibration.
import { ref, watch, type Ref } from 'vue'
import { invoke } from '../base/host/bridge'
import { CONFIG_KEY, readStored, restoreConfig, tidyConfig, writeStored } from '../base/config'
import { systemInfoPlaceholder } from '../base/placeholders'
import { checkpointRule, stagesFromWorkspace, systemPortDefaults, toSystemInfo } from './startup'
import { forgetMovedNames, resolveScan, systemPorts } from '../check/armBinding'
import type { Config, DatasetInfo, SerialDevice, SystemInfoRecord, WorkspaceEnv } from '../base/types'

/** `completedStages` loses the stages whose results left the workspace. */
export function useWorkspace(completedStages: Ref<number[]>) {
  const config = ref<Config>(restoreConfig(readStored(CONFIG_KEY)))
  const systemInfo = ref(systemInfoPlaceholder())
  const checkpoints = ref<string[]>([])
  const datasets = ref<DatasetInfo[]>([])
  const calibrationExists = ref(false)
  // Until start-up's look at the workspace has ended, the folders and the
  // interpreter of every run are not known: a start waits for it.
  const workspacePending = ref(true)

  watch(config, (value) => writeStored(CONFIG_KEY, value), { deep: true, flush: 'sync' })

  /** Every configuration the workbench keeps comes through here, past the one trim rule. */
  function takeConfig(next: Config) {
    config.value = tidyConfig(next)
  }

  function patchConfig(patch: Partial<Config>) {
    takeConfig({ ...config.value, ...patch })
  }

  /** The settings dialog knows ports only: a port it changed loses the adapter's name it had. */
  function saveSettings(next: Config) {
    takeConfig(forgetMovedNames(config.value, next))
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
      patchConfig({ selectedCheckpoint: checkpointRule(config.value.selectedCheckpoint, env.checkpoints) })
      // The stored binding is kept or followed; only ports never chosen are
      // filled from the scan. When the scan fails, the detected ports stand
      // for it, without the adapters' names and plugs.
      const devices = await invoke<SerialDevice[]>('cmd_scan_serial_devices').catch(() =>
        env.detected_ports.map((port) => ({ port, id: null, plug: null })),
      )
      const { patch } = resolveScan(config.value, devices, {
        fill: 'startup',
        defaults: systemPorts(systemInfo.value.os),
      })
      if (patch) patchConfig(patch)
    } catch (error) {
      console.warn('Failed to load system info and workspace:', error)
    } finally {
      workspacePending.value = false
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
    takeConfig,
    patchConfig,
    saveSettings,
    systemInfo,
    checkpoints,
    datasets,
    calibrationExists,
    workspacePending,
    loadSystemAndWorkspace,
    refreshWorkspace,
  }
}
