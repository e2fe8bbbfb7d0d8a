// What the connection-check board shows, derived from the shell's records.
// Every text comes as a Chinese / English pair; the page picks one by language.
import { REPOSITORY_CLONE_URL, UV_INSTALLER_HOST } from '../base/buildSettings'
import type { Pair } from '../base/i18n/pair'
import type { Config, RunRequest, SoftwareEnv, SystemInfo } from '../base/types'

/** The board's reading of the software record; missing fields count as false, 0 or empty. */
export interface EnvFacts {
  gitInstalled: boolean
  repoExists: boolean
  commitsBehind: number
  isUpToDate: boolean
  branch: string
  commit: string
  commitMessage: string
  hasLocalChanges: boolean
  gitStatusText: string
  uvInstalled: boolean
  pythonReady: boolean
  pythonVersion: string
  torchVersion: string
  computeDevice: string
  packages: { name: string; installed: boolean }[]
  pythonStatusText: string
  pythonPath: string
  allReady: boolean
}

export function envFacts(env: Partial<SoftwareEnv> | null | undefined): EnvFacts {
  const git: Partial<SoftwareEnv['git']> = env?.git ?? {}
  const py: Partial<SoftwareEnv['python']> = env?.python ?? {}
  const commitsBehind = Number(git.commits_behind) || 0
  return {
    gitInstalled: !!git.git_installed,
    repoExists: !!git.repo_exists,
    commitsBehind,
    isUpToDate: !!git.is_up_to_date && commitsBehind === 0,
    branch: git.current_branch || 'main',
    commit: git.current_commit || '',
    commitMessage: git.commit_message || '',
    hasLocalChanges: !!git.has_local_changes,
    gitStatusText: git.status_message || '',
    uvInstalled: !!py.uv_installed,
    pythonReady: !!py.is_ready,
    pythonVersion: py.python_version || '',
    torchVersion: py.torch_version || '',
    computeDevice: py.compute_device || 'CPU',
    packages: Array.isArray(py.packages)
      ? py.packages.map((p) => ({ name: p?.name ?? '', installed: !!p?.installed }))
      : [],
    pythonStatusText: py.status_message || '',
    pythonPath: py.python_path || '',
    allReady: !!env?.is_all_ready,
  }
}

export const SERIAL_PERMISSION_COMMAND = 'sudo usermod -aG dialout $USER && sudo chmod 666 /dev/ttyACM*'

export function gitInstallCommand(os: string): string {
  if (os === 'macos') return 'xcode-select --install'
  if (os === 'linux') return 'sudo apt update && sudo apt install -y git'
  return 'winget install --id Git.Git -e --source winget'
}

/** The interpreter as the Python card names it: inside the workspace it starts with ".". */
export function interpreterLabel(
  reportedPath: string,
  config: Pick<Config, 'pythonPath' | 'workspaceDir'>,
): Pair | string {
  const path = reportedPath || config.pythonPath
  if (!path) return { zh: '未配置', en: 'Not configured' }
  return config.workspaceDir ? path.replace(config.workspaceDir, '.') : path
}

export type Tone = 'green' | 'blue' | 'amber' | 'grey'
export type BadgeVariant = 'success' | 'warning' | 'destructive' | 'secondary'

/**
 * `fetchError`: why the last update check could not reach the remote. Until a
 * check gets through, the local record cannot tell how far behind the
 * repository is: the card says the check failed, never that it is up to date.
 */
export function repoTile(f: EnvFacts, fetchError: string | null = null): Tone {
  if (!f.repoExists) return 'amber'
  if (fetchError) return 'amber'
  return f.isUpToDate ? 'green' : 'blue'
}

export function repoSecondLine(f: EnvFacts): Pair | string {
  if (!f.gitInstalled) return { zh: '未安装 Git 命令行工具', en: 'Git CLI tool not installed' }
  if (!f.repoExists) return { zh: '未拉取 lerobot_borvane 代码', en: 'lerobot_borvane not cloned' }
  return `${f.branch} · ${f.commit || 'HEAD'}`
}

export function repoBadge(f: EnvFacts, fetchError: string | null = null): { variant: BadgeVariant; text: Pair } {
  if (!f.gitInstalled) return { variant: 'destructive', text: { zh: '未安装 Git', en: 'Git Missing' } }
  if (!f.repoExists) return { variant: 'warning', text: { zh: '待下载', en: 'Pending Clone' } }
  if (fetchError) return { variant: 'warning', text: { zh: '检查更新失败', en: 'Update Check Failed' } }
  if (f.commitsBehind > 0) {
    return { variant: 'warning', text: { zh: `落后 ${f.commitsBehind} 提交`, en: `${f.commitsBehind} behind` } }
  }
  return { variant: 'success', text: { zh: '已是最新', en: 'Up to date' } }
}

/** What the card's status line says of a failed update check (its reason), or null: the software check's text stands. */
export function repoFetchNote(f: EnvFacts, fetchError: string | null = null): Pair | null {
  if (!f.gitInstalled || !f.repoExists || !fetchError) return null
  const reason = fetchError.trim()
  return { zh: `检查更新失败：${reason}`, en: `Could not check for updates: ${reason}` }
}

/** Which remedy the repository card offers. */
export type RepoAction = 'copy-git' | 'clone' | 'update-and-check' | 'check'

export function repoAction(f: EnvFacts): RepoAction {
  if (!f.gitInstalled) return 'copy-git'
  if (!f.repoExists) return 'clone'
  return f.commitsBehind > 0 ? 'update-and-check' : 'check'
}

export function pythonSecondLine(f: EnvFacts): Pair | string {
  if (f.pythonReady) return `Python ${f.pythonVersion} · ${f.computeDevice} · PyTorch ${f.torchVersion}`
  return f.pythonStatusText || { zh: '检测 Python 环境中...', en: 'Checking Python environment...' }
}

export function pythonBadge(f: EnvFacts): { variant: BadgeVariant; text: Pair } {
  if (f.pythonReady) return { variant: 'success', text: { zh: '已就绪', en: 'Ready' } }
  if (f.uvInstalled) return { variant: 'warning', text: { zh: '待配置依赖', en: 'Deps Pending' } }
  return { variant: 'warning', text: { zh: '缺少 uv', en: 'Missing uv' } }
}

/** Which run the Python card offers. */
export type PythonAction = 'install-uv' | 'setup' | 'resync'

export function pythonAction(f: EnvFacts): PythonAction {
  if (!f.uvInstalled) return 'install-uv'
  return f.pythonReady ? 'resync' : 'setup'
}

export interface BannerInput {
  facts: EnvFacts
  armsReady: boolean
  piReachable: boolean
}

export function bannerTone({ facts, armsReady, piReachable }: BannerInput): Tone {
  if (facts.allReady && armsReady && piReachable) return 'green'
  if (!facts.repoExists || !facts.pythonReady) return 'blue'
  return armsReady ? 'grey' : 'amber'
}

export function bannerText({ facts, armsReady, piReachable }: BannerInput): Pair {
  if (!facts.gitInstalled) {
    return {
      zh: '系统尚未检测到 Git，请先在终端安装 Git 命令行工具以校验官方代码版本',
      en: 'Git not detected. Please install Git to verify codebase.',
    }
  }
  if (!facts.repoExists) {
    return {
      zh: '请点击上方「一键拉取代码仓库」，Studio 将在底部终端自动下载官方 lerobot_borvane 代码',
      en: 'Click "Clone Repository" above to download official lerobot_borvane code.',
    }
  }
  if (!facts.pythonReady) {
    return {
      zh: '请点击上方「一键配置算法环境」，Studio 将自动安装 PyTorch 及舵机通信依赖',
      en: 'Click "Setup Environment" above to install PyTorch and dependencies.',
    }
  }
  if (!armsReady) {
    return {
      zh: '请将两只主控臂 USB 线插入电脑并接通 12V 供电，然后点右上角「重新体检」',
      en: 'Connect both leader arms via USB with 12V power, then click "Recheck".',
    }
  }
  if (!piReachable) {
    return {
      zh: '软件算法环境与双主臂已就绪（暂未连接大机器人主机，仍可直接点「下一步」校准主臂）',
      en: 'Leader arms and environment ready. You can proceed to calibration.',
    }
  }
  return {
    zh: '软件算法环境与硬件物理连线全部就绪，请点击右下角「下一步」',
    en: 'Software environment and hardware connectivity ready. Click "Next" below.',
  }
}

// ---- runs in the terminal panel ----

const SETUP_COMMANDS = [
  'export PATH="$HOME/.local/bin:$HOME/.cargo/bin:$PATH"',
  'cd lerobot_borvane',
  'uv sync --locked --extra all',
  'uv pip install pyzmq feetech-servo-sdk',
]

export interface RunContext {
  systemInfo: Pick<SystemInfo, 'os' | 'defaultShell'>
  config: Pick<Config, 'workspaceDir'>
  cloneUrl?: string
  uvHost?: string
}

function shellRun(ctx: RunContext, title: string, command: string): RunRequest {
  return {
    title,
    script: ctx.systemInfo.defaultShell || '/bin/bash',
    args: ['-c', command],
    cwd: ctx.config.workspaceDir,
    expandTerminal: true,
  }
}

/** The address the clone button clones; empty when the build was given none. */
export function cloneUrl(ctx: RunContext): string {
  return (ctx.cloneUrl ?? REPOSITORY_CLONE_URL).trim()
}

export function cloneRequest(ctx: RunContext): RunRequest {
  return shellRun(ctx, '拉取官方算法代码仓库 (git clone)', `git clone ${cloneUrl(ctx)}`)
}

export function updateRequest(ctx: RunContext): RunRequest {
  return shellRun(ctx, '更新官方算法代码仓库 (git pull)', 'cd lerobot_borvane && git pull origin main')
}

export function installUvRequest(ctx: RunContext): RunRequest {
  const host = ctx.uvHost ?? UV_INSTALLER_HOST
  const title = '安装现代包管理工具 (uv)'
  if (ctx.systemInfo.os === 'windows') {
    return {
      title,
      script: 'powershell.exe',
      args: ['-ExecutionPolicy', 'ByPass', '-c', `irm https://${host}/uv/install.ps1 | iex`],
      cwd: ctx.config.workspaceDir,
      expandTerminal: true,
    }
  }
  // The whole installer is downloaded before any of it runs: a download that
  // fails, even half-way, ends the command with curl's failure.
  return shellRun(
    ctx,
    title,
    `installer=$(curl -LsSf https://${host}/uv/install.sh) && printf '%s\\n' "$installer" | sh`,
  )
}

export function setupRequest(ctx: RunContext): RunRequest {
  return shellRun(ctx, '一键配置算法环境 (uv sync & dependencies)', SETUP_COMMANDS.join(' && '))
}

// ---- the stored view ----

export const VIEW_STEP_KEY = 'borvane_hw_viewstep_v1'
export type ViewStep = 1 | 2

export function readViewStep(storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): ViewStep {
  try {
    return storage?.getItem(VIEW_STEP_KEY) === '2' ? 2 : 1
  } catch {
    return 1
  }
}

export function writeViewStep(step: ViewStep, storage: Pick<Storage, 'setItem'> | undefined = globalThis.localStorage) {
  try {
    storage?.setItem(VIEW_STEP_KEY, String(step))
  } catch {
    // The view still changes for this run.
  }
}
