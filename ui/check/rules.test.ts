import { spawnSync } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { softwarePlaceholder } from '../base/placeholders'
import type { SoftwareEnv } from '../base/types'
import {
  bannerText,
  bannerTone,
  cloneRequest,
  envFacts,
  gitInstallCommand,
  installUvRequest,
  interpreterLabel,
  pythonAction,
  pythonBadge,
  readViewStep,
  repoAction,
  repoBadge,
  repoFetchNote,
  repoTile,
  setupRequest,
  updateRequest,
  writeViewStep,
  VIEW_STEP_KEY,
} from './rules'

type Git = Partial<SoftwareEnv['git']>
type Py = Partial<SoftwareEnv['python']>

function facts(git: Git = {}, python: Py = {}, allReady = false) {
  const base = softwarePlaceholder()
  return envFacts({ git: { ...base.git, ...git }, python: { ...base.python, ...python }, is_all_ready: allReady })
}

const READY_GIT: Git = { git_installed: true, repo_exists: true, is_up_to_date: true, commits_behind: 0 }
const READY_PY: Py = { uv_installed: true, is_ready: true }

describe('repository card', () => {
  it.each([
    ['Git missing', { git_installed: false }, 'destructive', '未安装 Git', 'Git Missing', 'amber', 'copy-git'],
    ['pending clone', { repo_exists: false }, 'warning', '待下载', 'Pending Clone', 'amber', 'clone'],
    [
      'behind',
      { ...READY_GIT, is_up_to_date: false, commits_behind: 3 },
      'warning',
      '落后 3 提交',
      '3 behind',
      'blue',
      'update-and-check',
    ],
    ['up to date', READY_GIT, 'success', '已是最新', 'Up to date', 'green', 'check'],
    // Not up to date but nothing to pull (ahead, or no answer from the remote).
    [
      'not up to date, 0 behind',
      { ...READY_GIT, is_up_to_date: false },
      'success',
      '已是最新',
      'Up to date',
      'blue',
      'check',
    ],
  ] as const)('%s', (_, git, variant, zh, en, tone, action) => {
    const f = facts(git)
    expect(repoBadge(f)).toEqual({ variant, text: { zh, en } })
    expect(repoTile(f)).toBe(tone)
    expect(repoAction(f)).toBe(action)
  })

  // The remote could not be reached: the record still says what the last
  // fetch that got through left behind, so it cannot tell whether the
  // repository is behind. The card never calls it up to date then.
  const FAILED = "git fetch 错误: fatal: '/srv/git/lerobot_borvane' does not appear to be a git repository\n"
  it.each([
    ['up to date as far as the record knows', READY_GIT, 'amber'],
    ['ahead or without an answer', { ...READY_GIT, is_up_to_date: false }, 'amber'],
    ['behind as far as the record knows', { ...READY_GIT, is_up_to_date: false, commits_behind: 3 }, 'amber'],
  ] as const)('a failed update check, %s: says so and why', (_, git, tone) => {
    const f = facts(git)
    expect(repoBadge(f, FAILED)).toEqual({
      variant: 'warning',
      text: { zh: '检查更新失败', en: 'Update Check Failed' },
    })
    expect(repoTile(f, FAILED)).toBe(tone)
    expect(repoFetchNote(f, FAILED)).toEqual({
      zh: "检查更新失败：git fetch 错误: fatal: '/srv/git/lerobot_borvane' does not appear to be a git repository",
      en: "Could not check for updates: git fetch 错误: fatal: '/srv/git/lerobot_borvane' does not appear to be a git repository",
    })
    // The pull stays offered where the record knows of commits to pull.
    expect(repoAction(f)).toBe(git.commits_behind ? 'update-and-check' : 'check')
  })

  it('leaves a card that has no repository to check as it was', () => {
    for (const git of [{ git_installed: false }, { repo_exists: false }] as const) {
      const f = facts(git)
      expect(repoBadge(f, 'failed')).toEqual(repoBadge(f))
      expect(repoFetchNote(f, 'failed')).toBeNull()
    }
    expect(repoFetchNote(facts(READY_GIT), null)).toBeNull()
  })

  it('reads a record with missing fields as absent', () => {
    const f = envFacts({ git: {} as SoftwareEnv['git'] } as SoftwareEnv)
    expect(f).toMatchObject({
      gitInstalled: false,
      commitsBehind: 0,
      branch: 'main',
      computeDevice: 'CPU',
      packages: [],
    })
    expect(envFacts(null).allReady).toBe(false)
  })
})

describe('Python card', () => {
  it.each([
    ['no uv', { uv_installed: false }, '缺少 uv', 'install-uv'],
    ['uv, not ready', { uv_installed: true, is_ready: false }, '待配置依赖', 'setup'],
    ['ready', READY_PY, '已就绪', 'resync'],
    // Ready without uv still offers uv first: the set-up run needs it.
    ['ready without uv', { uv_installed: false, is_ready: true }, '已就绪', 'install-uv'],
  ] as const)('%s', (_, python, zh, action) => {
    const f = facts({}, python)
    expect(pythonBadge(f).text.zh).toBe(zh)
    expect(pythonAction(f)).toBe(action)
  })
})

describe('interpreter label', () => {
  const ws = { workspaceDir: '/home/op/borvane', pythonPath: '/usr/bin/python3' }
  it.each([
    ['reported path inside the workspace', '/home/op/borvane/.venv/bin/python', ws, './.venv/bin/python'],
    ['only the first occurrence', '/home/op/borvane/home/op/borvane/py', ws, './home/op/borvane/py'],
    ['configured path when none is reported', '', ws, '/usr/bin/python3'],
    [
      'no workspace set',
      '/home/op/borvane/.venv/bin/python',
      { workspaceDir: '', pythonPath: '' },
      '/home/op/borvane/.venv/bin/python',
    ],
  ])('%s', (_, reported, config, label) => {
    expect(interpreterLabel(reported, config)).toBe(label)
  })
  it('names a missing interpreter', () => {
    expect(interpreterLabel('', { workspaceDir: '/w', pythonPath: '' })).toEqual({ zh: '未配置', en: 'Not configured' })
  })
})

describe('status banner', () => {
  const ready = facts(READY_GIT, READY_PY, true)
  it.each([
    [
      'Git missing, all else ready',
      facts({ ...READY_GIT, git_installed: false }, READY_PY),
      true,
      true,
      'grey',
      'Git not detected. Please install Git to verify codebase.',
    ],
    [
      'repository absent',
      facts({ repo_exists: false }, READY_PY),
      true,
      true,
      'blue',
      'Click "Clone Repository" above to download official lerobot_borvane code.',
    ],
    [
      'Python not ready',
      facts(READY_GIT, { uv_installed: true }),
      false,
      false,
      'blue',
      'Click "Setup Environment" above to install PyTorch and dependencies.',
    ],
    [
      'arms not ready',
      ready,
      false,
      true,
      'amber',
      'Connect both leader arms via USB with 12V power, then click "Recheck".',
    ],
    [
      'robot host off',
      ready,
      true,
      false,
      'grey',
      'Leader arms and environment ready. You can proceed to calibration.',
    ],
    [
      'everything ready',
      ready,
      true,
      true,
      'green',
      'Software environment and hardware connectivity ready. Click "Next" below.',
    ],
  ] as const)('%s', (_, f, armsReady, piReachable, tone, en) => {
    const input = { facts: f, armsReady, piReachable }
    expect(bannerTone(input)).toBe(tone)
    expect(bannerText(input).en).toBe(en)
  })

  it('has the Chinese text of each rule', () => {
    const zh = (f: ReturnType<typeof facts>, armsReady: boolean, piReachable: boolean) =>
      bannerText({ facts: f, armsReady, piReachable }).zh
    expect(zh(facts({ git_installed: false }), true, true)).toBe(
      '系统尚未检测到 Git，请先在终端安装 Git 命令行工具以校验官方代码版本',
    )
    expect(zh(facts({ repo_exists: false }), true, true)).toBe(
      '请点击上方「一键拉取代码仓库」，Studio 将在底部终端自动下载官方 lerobot_borvane 代码',
    )
    expect(zh(facts(READY_GIT), true, true)).toBe(
      '请点击上方「一键配置算法环境」，Studio 将自动安装 PyTorch 及舵机通信依赖',
    )
    expect(zh(ready, false, true)).toBe('请将两只主控臂 USB 线插入电脑并接通 12V 供电，然后点右上角「重新体检」')
    expect(zh(ready, true, false)).toBe(
      '软件算法环境与双主臂已就绪（暂未连接大机器人主机，仍可直接点「下一步」校准主臂）',
    )
    expect(zh(ready, true, true)).toBe('软件算法环境与硬件物理连线全部就绪，请点击右下角「下一步」')
  })
})

describe('commands', () => {
  it.each([
    ['macos', 'xcode-select --install'],
    ['linux', 'sudo apt update && sudo apt install -y git'],
    ['windows', 'winget install --id Git.Git -e --source winget'],
    ['', 'winget install --id Git.Git -e --source winget'],
  ])('Git install command on %s', (os, command) => {
    expect(gitInstallCommand(os)).toBe(command)
  })

  const ctx = (os: string, defaultShell = '/bin/zsh') => ({
    systemInfo: { os, defaultShell },
    config: { workspaceDir: '/home/op/borvane' },
    cloneUrl: 'https://git.example.test/borvane/lerobot_borvane.git',
    uvHost: 'uv.example.test',
  })

  it('runs every request in the workspace with the terminal expanded, in the default shell', () => {
    for (const request of [cloneRequest, updateRequest, installUvRequest, setupRequest].map((r) => r(ctx('linux')))) {
      expect(request).toMatchObject({ script: '/bin/zsh', cwd: '/home/op/borvane', expandTerminal: true })
    }
    expect(cloneRequest(ctx('linux', '')).script).toBe('/bin/bash')
  })

  it.each([
    [
      'clone',
      cloneRequest,
      '拉取官方算法代码仓库 (git clone)',
      ['-c', 'git clone https://git.example.test/borvane/lerobot_borvane.git'],
    ],
    ['update', updateRequest, '更新官方算法代码仓库 (git pull)', ['-c', 'cd lerobot_borvane && git pull origin main']],
    [
      'install uv',
      installUvRequest,
      '安装现代包管理工具 (uv)',
      ['-c', `installer=$(curl -LsSf https://uv.example.test/uv/install.sh) && printf '%s\\n' "$installer" | sh`],
    ],
    [
      'set up',
      setupRequest,
      '一键配置算法环境 (uv sync & dependencies)',
      [
        '-c',
        'export PATH="$HOME/.local/bin:$HOME/.cargo/bin:$PATH" && cd lerobot_borvane && uv sync --locked --extra all && uv pip install pyzmq feetech-servo-sdk',
      ],
    ],
  ])('%s request', (_, make, title, args) => {
    expect(make(ctx('macos'))).toMatchObject({ title, args })
  })

  // The command as a real shell runs it, with a curl stand-in first on PATH.
  it.each([
    ['a download that fails', 'exit 7', 7, ''],
    ['a download cut off half-way', 'echo "echo ran-part"; exit 56', 56, ''],
    ['a download that succeeds', 'echo "echo ran-all"', 0, 'ran-all'],
  ])('install uv: %s', (_, curlBody, status, output) => {
    const dir = mkdtempSync(join(tmpdir(), 'uv-install-'))
    try {
      writeFileSync(join(dir, 'curl'), `#!/bin/sh\n${curlBody}\n`, { mode: 0o755 })
      for (const shell of ['/bin/bash', '/bin/sh']) {
        const request = installUvRequest(ctx('linux', shell))
        const run = spawnSync(request.script, request.args, { env: { PATH: `${dir}:/usr/bin:/bin` }, encoding: 'utf8' })
        expect(run.status).toBe(status)
        expect(run.stdout.trim()).toBe(output)
      }
    } finally {
      rmSync(dir, { recursive: true, force: true })
    }
  })

  it('installs uv with PowerShell on Windows', () => {
    expect(installUvRequest(ctx('windows'))).toEqual({
      title: '安装现代包管理工具 (uv)',
      script: 'powershell.exe',
      args: ['-ExecutionPolicy', 'ByPass', '-c', 'irm https://uv.example.test/uv/install.ps1 | iex'],
      cwd: '/home/op/borvane',
      expandTerminal: true,
    })
  })
})

describe('stored view', () => {
  it.each([
    ['2', 2],
    ['1', 1],
    [null, 1],
    ['"2"', 1],
  ])('stored %s gives view %s', (stored, view) => {
    expect(readViewStep({ getItem: () => stored })).toBe(view)
  })

  it('survives a storage that throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied')
      },
      setItem: () => {
        throw new Error('denied')
      },
    }
    expect(readViewStep(broken)).toBe(1)
    expect(() => writeViewStep(2, broken)).not.toThrow()
  })

  it('writes the plain digit', () => {
    const store = new Map<string, string>()
    writeViewStep(2, { setItem: (k, v) => store.set(k, v) })
    expect(store.get(VIEW_STEP_KEY)).toBe('2')
  })
})
