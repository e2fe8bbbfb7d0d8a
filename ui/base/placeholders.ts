import { REPOSITORY_CLONE_URL } from './buildSettings'
import type { HardwareStatus, SoftwareEnv, SystemInfo } from './types'

// Shown until the host answers, so pages can draw at once.

export function systemInfoPlaceholder(): SystemInfo {
  return {
    os: 'linux',
    osName: 'Linux (Ubuntu 22.04 LTS)',
    arch: 'x86_64',
    inDialoutGroup: true,
    defaultShell: '/bin/bash',
  }
}

export function hardwarePlaceholder(): HardwareStatus {
  return {
    piIp: '192.168.10.2',
    piReachable: false,
    zmqPort5555Open: false,
    zmqPort5556Open: false,
    masterArms: { leftPort: '', rightPort: '', leftConnected: false, rightConnected: false },
    cameras: [
      { id: 'forward', name: '前视/顶部全局相机', detected: true, path: 'Pi ZMQ:5556' },
      { id: 'wrist_right', name: '腕部第一视角相机', detected: true, path: 'Pi ZMQ:5556' },
    ],
    permissionOk: true,
  }
}

export function softwarePlaceholder(): SoftwareEnv {
  return {
    git: {
      git_installed: true,
      git_version: '检测中...',
      repo_exists: false,
      repo_path: '',
      current_branch: 'main',
      current_commit: '',
      commit_message: '',
      is_up_to_date: true,
      commits_behind: 0,
      commits_ahead: 0,
      has_local_changes: false,
      remote_url: REPOSITORY_CLONE_URL,
      status_message: '正在检测代码仓库状态...',
    },
    python: {
      uv_installed: false,
      uv_version: '检测中...',
      uv_path: '',
      python_installed: false,
      python_path: '',
      python_version: '',
      is_version_supported: false,
      torch_installed: false,
      torch_version: '',
      compute_device: '检测中...',
      has_cuda: false,
      has_mps: false,
      packages: [],
      is_ready: false,
      status_message: '正在检测 Python 算法环境...',
    },
    is_all_ready: false,
  }
}
