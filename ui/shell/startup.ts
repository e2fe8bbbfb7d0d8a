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
import { systemPorts, type Binding } from '../check/armBinding'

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

/**
 * Serial-port defaults of the running system; only the left port is looked at.
 * They replace both ports, so the adapters' names and plugs of the replaced ones go too.
 */
export function systemPortDefaults(config: Config, os: string): Binding | null {
  const left = config.leftMasterPort
  const replaced =
    (os === 'linux' && (left === '' || left.startsWith('/dev/cu.'))) ||
    (os === 'windows' && (left === '' || left.startsWith('/dev/')))
  const ports = replaced ? systemPorts(os) : null
  return ports && { ...ports, leftMasterId: '', rightMasterId: '', leftMasterPlug: '', rightMasterPlug: '' }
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

/**
 * The checkpoint of autonomous runs at start: a stored one while it is
 * listed, else the newest listed. With none listed the stored one stays (the
 * run's check says whether it is on disk); nothing stored stays nothing, as
 * no model is there to offer.
 */
export function checkpointRule(selected: string, checkpoints: string[]): string {
  if (checkpoints.length > 0) return checkpoints.includes(selected) ? selected : checkpoints[0]
  return selected
}
