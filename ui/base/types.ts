// Shared records of the interface. Host records keep the host's snake_case keys;
// the shell's own state is camelCase.

/** The workbench configuration; every field is text. */
export interface Config {
  pythonPath: string
  workspaceDir: string
  lerobotDir: string
  piIp: string
  leftMasterPort: string
  rightMasterPort: string
  /** The lasting name (its /dev/serial/by-id link) of the adapter bound as the left arm; empty when unknown. */
  leftMasterId: string
  /** Likewise for the right arm. */
  rightMasterId: string
  /**
   * Which plugging-in of its device the left arm was bound on (the scan's
   * `plug`): an arm bound by its device path alone is that arm only while the
   * device has not been plugged in again. `NEXT_PLUG` (armBinding) when the
   * arm is bound to the next device seen at its port; empty when never known.
   */
  leftMasterPlug: string
  /** Likewise for the right arm. */
  rightMasterPlug: string
  topCameraId: string
  wristCameraId: string
  robotModel: string
  armProfile: string
  datasetRepoId: string
  taskDescription: string
  outputDir: string
  selectedCheckpoint: string
  teleopMode: string
}

export type StepId = 1 | 2 | 3 | 4 | 5

export interface StepProgress {
  currentStep: StepId
  completedStages: number[]
}

/** What a page asks the shell to run in the terminal panel. */
export interface RunRequest {
  title: string
  script: string
  args: string[]
  cwd?: string
  expandTerminal?: boolean
  /** Long work that a step change or another start ends only after the user agreed. */
  protect?: 'recording' | 'training'
  /**
   * What the page shows of the run and locks while it runs, kept with the run
   * by the host: a page loaded again after its process was lost shows the run
   * as the page that started it did.
   */
  page?: PageRun
  /** What must be in place before the run may start: the leader arms on the ports its command line names, a checkpoint on disk. */
  requires?: { leaderArms?: { left: string; right: string }; checkpoint?: string }
  /** Called once the run has started, before any of its output; not when it did not start. */
  onStart?: () => void
  /**
   * The user's interactive shell: it ends as a terminal's shell ends (its
   * session gets hang-up; what the user detached keeps running). Every other
   * run takes everything it started with it.
   */
  interactive?: boolean
}

/** A page's own description of its run (see RunRequest.page). */
export interface PageRun {
  /** Which of the page's runs: "training" or "check", "record" or "replay", "calibrate" or "teleop". */
  mode: string
  /** A training's total steps. */
  total?: number
  /** A training's dataset. */
  dataset?: string
  /** A training's output folder, absolute: the checkpoints it saves land below it. */
  outputFolder?: string
}

/** How a page's last run ended: its exit code, or null when the user stopped it before its end came. */
export interface RunEnd {
  code: number | null
  /** The user stopped it. */
  stopped: boolean
}

/**
 * A device of the serial scan: the name of its adapter when the system gives
 * one (a name that two adapters share is no identity, see adapterNames), and
 * which plugging-in of the device this is (a new one at every replug; null for
 * a link to nothing).
 */
export interface SerialDevice {
  port: string
  id: string | null
  plug?: string | null
}

export interface DatasetInfo {
  repo_id: string
  total_episodes: number
}

export interface WorkspaceEnv {
  workspace_dir: string
  lerobot_dir: string
  python_path: string
  detected_ports: string[]
  checkpoints: string[]
  calibration_exists: boolean
  datasets: DatasetInfo[]
}

/** The host's system information (snake_case, as answered). */
export interface SystemInfoRecord {
  os: string
  os_name: string
  arch: string
  in_dialout_group: boolean
  default_shell: string
}

/** The shell's copy of the system information. */
export interface SystemInfo {
  os: string
  osName: string
  arch: string
  inDialoutGroup: boolean
  defaultShell: string
}

export interface CameraInfo {
  id: string
  name: string
  detected: boolean
  path: string
}

/** The host's hardware status (snake_case, as answered). */
export interface HardwareStatusRecord {
  pi_ip: string
  pi_reachable: boolean
  zmq_port_5555_open: boolean
  zmq_port_5556_open: boolean
  master_arms: { left_port: string; right_port: string; left_connected: boolean; right_connected: boolean }
  cameras: CameraInfo[]
  permission_ok: boolean
  permission_hint: string | null
}

/** The shell's camelCase copy of the hardware status. */
export interface HardwareStatus {
  piIp: string
  piReachable: boolean
  zmqPort5555Open: boolean
  zmqPort5556Open: boolean
  masterArms: { leftPort: string; rightPort: string; leftConnected: boolean; rightConnected: boolean }
  cameras: CameraInfo[]
  permissionOk: boolean
  permissionHint?: string | null
}

export interface GitStatus {
  git_installed: boolean
  git_version: string
  repo_exists: boolean
  repo_path: string
  current_branch: string
  current_commit: string
  commit_message: string
  is_up_to_date: boolean
  commits_behind: number
  commits_ahead: number
  has_local_changes: boolean
  remote_url: string
  status_message: string
}

export interface PythonPackage {
  name: string
  display_name: string
  installed: boolean
  version: string | null
}

export interface PythonEnv {
  uv_installed: boolean
  uv_version: string
  uv_path: string
  python_installed: boolean
  python_path: string
  python_version: string
  is_version_supported: boolean
  torch_installed: boolean
  torch_version: string
  compute_device: string
  has_cuda: boolean
  has_mps: boolean
  packages: PythonPackage[]
  is_ready: boolean
  status_message: string
}

/** The software environment, kept as the host answered it. */
export interface SoftwareEnv {
  git: GitStatus
  python: PythonEnv
  is_all_ready: boolean
}

export interface UpdateCheckResult {
  has_update: boolean
  current_version: string
  latest_version: string | null
  notes: string | null
  pub_date: string | null
  download_url: string | null
  platform_key: string
  error: string | null
  signature: string | null
}

export interface AppVersionInfo {
  version: string
  name: string
  os: string
  arch: string
}

export interface PtyExitPayload {
  exit_code?: number | null
  session_id?: number
}
