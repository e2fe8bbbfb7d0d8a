// Rules of the start-up sequence and the workspace refresh, kept free of the
// host so they can be checked directly.
import type {
  Config,
  HardwareStatus,
  HardwareStatusRecord,
  SystemInfo,
  SystemInfoRecord,
  WorkspaceEnv,
} from '../base/types'

export function toSystemInfo(record: SystemInfoRecord): SystemInfo {
  return {
    os: record.os,
    osName: record.os_name,
    arch: record.arch,
    inDialoutGroup: record.in_dialout_group,
    defaultShell: record.default_shell,
  }
}

export function toHardwareStatus(record: HardwareStatusRecord): HardwareStatus {
  return {
    piIp: record.pi_ip,
    piReachable: record.pi_reachable,
    zmqPort5555Open: record.zmq_port_5555_open,
    zmqPort5556Open: record.zmq_port_5556_open,
    masterArms: {
      leftPort: record.master_arms?.left_port,
      rightPort: record.master_arms?.right_port,
      leftConnected: record.master_arms?.left_connected,
      rightConnected: record.master_arms?.right_connected,
    },
    cameras: record.cameras,
    permissionOk: record.permission_ok,
    permissionHint: record.permission_hint,
  }
}

/** Serial-port defaults of the running system; only the left port is looked at. */
export function systemPortDefaults(
  config: Config,
  os: string,
): Pick<Config, 'leftMasterPort' | 'rightMasterPort'> | null {
  const left = config.leftMasterPort
  if (os === 'linux' && (left === '' || left.startsWith('/dev/cu.'))) {
    return { leftMasterPort: '/dev/ttyACM0', rightMasterPort: '/dev/ttyACM1' }
  }
  if (os === 'windows' && (left === '' || left.startsWith('/dev/'))) {
    return { leftMasterPort: 'COM3', rightMasterPort: 'COM4' }
  }
  return null
}

/** Steps 2 to 4 that the workspace shows as done, appended once each. */
export function stagesFromWorkspace(
  completed: number[],
  env: Pick<WorkspaceEnv, 'calibration_exists' | 'datasets' | 'checkpoints'>,
): number[] {
  const next = [...completed]
  const add = (step: number, when: boolean) => {
    if (when && !next.includes(step)) next.push(step)
  }
  add(2, env.calibration_exists)
  add(
    3,
    env.datasets.some((d) => d.total_episodes > 0),
  )
  add(4, env.checkpoints.length > 0)
  return next
}

export function checkpointRule(
  selected: string,
  checkpoints: string[],
  workspaceDir: string,
  outputDir: string,
): string {
  if (checkpoints.length > 0) return checkpoints.includes(selected) ? selected : checkpoints[0]
  if (selected !== '') return selected
  return [workspaceDir, outputDir, 'checkpoints/050000/pretrained_model'].join('/')
}

export function portsFromDetection(
  config: Pick<Config, 'leftMasterPort' | 'rightMasterPort'>,
  detected: string[],
): Pick<Config, 'leftMasterPort' | 'rightMasterPort'> {
  if (detected.length >= 2) return { leftMasterPort: detected[0], rightMasterPort: detected[1] }
  if (detected.length === 1) return { leftMasterPort: detected[0], rightMasterPort: config.rightMasterPort }
  return { leftMasterPort: config.leftMasterPort, rightMasterPort: config.rightMasterPort }
}
