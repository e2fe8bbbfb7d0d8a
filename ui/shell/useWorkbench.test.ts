import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { useWorkbench } from './useWorkbench'
import { NEXT_PLUG, forgetSessionNames } from '../check/adapterNames'
import { CONFIG_KEY, PROGRESS_KEY } from '../base/config'
import { deferred, installHost, removeHost } from '../base/host/testing/hostDouble'
import { panelDouble } from '../terminal/testing'
import type { WorkspaceEnv } from '../base/types'

function workspace(patch: Partial<WorkspaceEnv> = {}): WorkspaceEnv {
  return {
    workspace_dir: '/ws',
    lerobot_dir: '/ws/lerobot_borvane',
    python_path: '/ws/lerobot_borvane/.venv/bin/python',
    detected_ports: [],
    checkpoints: [],
    calibration_exists: false,
    datasets: [],
    ...patch,
  }
}

const systemInfo = (os = 'linux', shell = '/bin/bash') => ({
  os,
  os_name: 'Debian GNU/Linux 12',
  arch: 'x86_64',
  in_dialout_group: true,
  default_shell: shell,
})

const hardware = (left = false, right = false) => ({
  pi_ip: '10.0.0.9',
  pi_reachable: true,
  zmq_port_5555_open: true,
  zmq_port_5556_open: false,
  master_arms: { left_port: 'L', right_port: 'R', left_connected: left, right_connected: right },
  cameras: [],
  permission_ok: false,
  permission_hint: 'hint',
})

function software(pythonPath = '', installed = false) {
  return {
    git: {},
    python: { python_installed: installed, python_path: pythonPath },
    is_all_ready: true,
  }
}

function standardHost(patch: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  return installHost({
    cmd_get_system_info: () => systemInfo(),
    cmd_detect_workspace_env: () => workspace(),
    cmd_get_hardware_status: () => hardware(),
    cmd_check_software_env: () => software(),
    cmd_get_app_version: () => ({ version: '0.2.1' }),
    cmd_check_app_update: () => ({ has_update: false }),
    pty_spawn: () => null,
    pty_write: () => null,
    pty_kill: () => null,
    pty_current_run: () => null,
    cmd_close_window: () => null,
    ...patch,
  })
}

beforeEach(() => {
  localStorage.clear()
  forgetSessionNames()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  removeHost()
  vi.restoreAllMocks()
})

describe('start-up', () => {
  it.each([
    [[], '/dev/ttyACM0', '/dev/ttyACM1'],
    [['/dev/ttyUSB0'], '/dev/ttyUSB0', '/dev/ttyACM1'],
    [['/dev/ttyUSB0', '/dev/ttyUSB1'], '/dev/ttyUSB0', '/dev/ttyUSB1'],
  ])('on Linux with detected ports %j sets %s and %s', async (ports, left, right) => {
    standardHost({ cmd_detect_workspace_env: () => workspace({ detected_ports: ports }) })
    const shell = useWorkbench(() => null)
    await shell.startUp()
    expect([shell.config.value.leftMasterPort, shell.config.value.rightMasterPort]).toEqual([left, right])
  })

  it('replaces a stored /dev/cu. port on Linux before detection and stores the result', async () => {
    localStorage.setItem(
      CONFIG_KEY,
      JSON.stringify({ leftMasterPort: '/dev/cu.usb1', rightMasterPort: '/dev/cu.usb2' }),
    )
    standardHost()
    const shell = useWorkbench(() => null)
    await shell.startUp()
    expect(JSON.parse(localStorage.getItem(CONFIG_KEY)!)).toMatchObject({
      leftMasterPort: '/dev/ttyACM0',
      rightMasterPort: '/dev/ttyACM1',
      workspaceDir: '/ws',
      lerobotDir: '/ws/lerobot_borvane',
      pythonPath: '/ws/lerobot_borvane/.venv/bin/python',
    })
  })

  it('takes the workspace lists, the done stages and the checkpoint, then checks, then the quiet update check', async () => {
    localStorage.setItem(CONFIG_KEY, JSON.stringify({ selectedCheckpoint: '/old' }))
    const host = standardHost({
      cmd_detect_workspace_env: () =>
        workspace({
          checkpoints: ['/ws/outputs/b', '/ws/outputs/a'],
          calibration_exists: true,
          datasets: [{ repo_id: 'x', total_episodes: 2 }],
        }),
      cmd_check_app_update: () => ({ has_update: true, latest_version: '0.3.0' }),
    })
    const shell = useWorkbench(() => null)
    await shell.startUp()
    await flushPromises()
    expect(shell.config.value.selectedCheckpoint).toBe('/ws/outputs/b')
    expect(shell.completedStages.value).toEqual([2, 3, 4])
    expect(JSON.parse(localStorage.getItem(PROGRESS_KEY)!)).toEqual({ currentStep: 1, completedStages: [2, 3, 4] })
    // Beside the sequence, the page asks whether a run of an earlier page still lives.
    expect(host.names().filter((name) => name !== 'pty_current_run')).toEqual([
      'cmd_get_system_info',
      'cmd_detect_workspace_env',
      'cmd_scan_serial_devices',
      'cmd_get_hardware_status',
      'cmd_check_software_env',
      'cmd_get_app_version',
      'cmd_check_app_update',
    ])
    expect(host.names().filter((name) => name === 'pty_current_run')).toHaveLength(1)
    expect(host.argsOf('cmd_check_app_update')).toEqual([{ customUrl: null }])
    expect(shell.appVersion.value).toBe('0.2.1')
    expect(shell.updateInfo.value?.latest_version).toBe('0.3.0')
    expect(shell.dialogs.showUpdate).toBe(true)
  })

  // A page loaded again while its run goes on: the run was started with the
  // stored settings, and they stay; a half-trained checkpoint that happens to
  // be the newest on disk must not become the rollout's.
  it('a page that takes a run back leaves the stored ports and checkpoint as they are', async () => {
    const stored = { leftMasterPort: '', rightMasterPort: '/dev/ttyACM1', selectedCheckpoint: '/ws/out/050000' }
    localStorage.setItem(CONFIG_KEY, JSON.stringify(stored))
    const env = workspace({ detected_ports: ['/dev/ttyUSB0', '/dev/ttyUSB1'], checkpoints: ['/ws/out/020000'] })
    const run = JSON.stringify({ title: '训练模型 (50000 步)', stage: 4, protect: 'training' })
    const cases = [
      [
        { session_id: 6, run },
        { ...stored, workspaceDir: '/ws' },
      ],
      [null, { leftMasterPort: '/dev/ttyUSB0', rightMasterPort: '/dev/ttyUSB1', selectedCheckpoint: '/ws/out/020000' }],
    ] as const
    for (const [current, expected] of cases) {
      standardHost({ cmd_detect_workspace_env: () => env, pty_current_run: () => current })
      const shell = useWorkbench(() => null)
      await shell.startUp()
      expect(JSON.parse(localStorage.getItem(CONFIG_KEY)!)).toMatchObject(expected)
      localStorage.setItem(CONFIG_KEY, JSON.stringify(stored))
    }
  })

  it('stops the query at a failing step and still runs the checks and the update check', async () => {
    const host = standardHost({
      cmd_detect_workspace_env: () => {
        throw 'detection failed'
      },
    })
    const shell = useWorkbench(() => null)
    await shell.startUp()
    await flushPromises()
    expect(shell.config.value.leftMasterPort).toBe('/dev/ttyACM0')
    expect(shell.config.value.workspaceDir).toBe('')
    expect(shell.config.value.selectedCheckpoint).toBe('')
    expect(host.names()).toContain('cmd_get_hardware_status')
    expect(host.names()).toContain('cmd_check_software_env')
    expect(host.names()).toContain('cmd_check_app_update')
    expect(console.warn).toHaveBeenCalled()
  })

  it('waits for both checks before the update check', async () => {
    const hw = deferred()
    const host = standardHost({ cmd_get_hardware_status: () => hw.promise })
    const shell = useWorkbench(() => null)
    const done = shell.startUp()
    await flushPromises()
    expect(host.names()).not.toContain('cmd_get_app_version')
    hw.resolve(hardware())
    await done
    await flushPromises()
    expect(host.names()).toContain('cmd_get_app_version')
  })

  it('keeps the placeholders and clears the flags without a host', async () => {
    removeHost()
    const shell = useWorkbench(() => null)
    const placeholder = JSON.stringify(shell.softwareEnv.value)
    await shell.startUp()
    expect(shell.hardwareStatus.value.piIp).toBe('192.168.10.2')
    expect(JSON.stringify(shell.softwareEnv.value)).toBe(placeholder)
    expect([shell.isCheckingHardware.value, shell.isCheckingEnv.value]).toEqual([false, false])
  })
})

describe('checks', () => {
  it('sends the configured values, empty texts as null, and copies the hardware status', async () => {
    const host = standardHost()
    const shell = useWorkbench(() => null)
    shell.config.value = { ...shell.config.value, leftMasterPort: 'L0', rightMasterPort: '' }
    await Promise.all([shell.checkHardware(), shell.checkSoftwareEnv()])
    expect(host.argsOf('cmd_get_hardware_status')).toEqual([{ piIp: '192.168.10.2', leftPort: 'L0', rightPort: '' }])
    expect(host.argsOf('cmd_check_software_env')).toEqual([
      { workspaceDir: null, lerobotDir: null, configuredPython: null },
    ])
    expect(shell.hardwareStatus.value).toMatchObject({
      piIp: '10.0.0.9',
      zmqPort5555Open: true,
      masterArms: { leftPort: 'L', rightPort: 'R', leftConnected: false, rightConnected: false },
      permissionOk: false,
      permissionHint: 'hint',
    })
  })

  it.each([
    [software('/found/python', true), '/found/python'],
    [software('', true), '/configured'],
    [software('/found/python', false), '/configured'],
  ])('writes a found interpreter back (%j)', async (answer, expected) => {
    standardHost({ cmd_check_software_env: () => answer })
    const shell = useWorkbench(() => null)
    shell.config.value = { ...shell.config.value, pythonPath: '/configured' }
    await shell.checkSoftwareEnv()
    expect(shell.config.value.pythonPath).toBe(expected)
  })

  it('keeps the previous record when a check fails', async () => {
    const host = standardHost()
    const shell = useWorkbench(() => null)
    await shell.checkHardware()
    host.handlers.cmd_get_hardware_status = () => {
      throw 'boom'
    }
    await shell.checkHardware()
    expect(shell.hardwareStatus.value.piIp).toBe('10.0.0.9')
    expect(shell.isCheckingHardware.value).toBe(false)
    expect(console.warn).toHaveBeenCalledWith('Failed to check hardware status:', 'boom')
  })

  it('runs the software check after a failed fetch', async () => {
    const host = standardHost({
      cmd_git_fetch_origin: () => {
        throw 'no network'
      },
    })
    const shell = useWorkbench(() => null)
    await shell.gitFetch()
    expect(host.names()).toEqual(['cmd_git_fetch_origin', 'cmd_check_software_env'])
    expect(host.argsOf('cmd_git_fetch_origin')).toEqual([{ lerobotDir: null }])
    expect(shell.softwareEnv.value.is_all_ready).toBe(true)
    expect(shell.isCheckingEnv.value).toBe(false)
    expect(console.error).toHaveBeenCalledWith('Git fetch failed:', 'no network')
  })

  // A fetch that did not get through leaves the local record as old as it
  // was: the card must be told why, until a fetch gets through.
  it('keeps why the last fetch failed until one gets through', async () => {
    let reach = false
    standardHost({
      cmd_git_fetch_origin: () => {
        if (!reach) throw "git fetch 错误: fatal: 'origin' does not appear to be a git repository\n"
        return null
      },
    })
    const shell = useWorkbench(() => null)
    expect(shell.gitFetchError.value).toBeNull()
    await shell.gitFetch()
    expect(shell.gitFetchError.value).toBe("git fetch 错误: fatal: 'origin' does not appear to be a git repository\n")
    await shell.checkSoftwareEnv()
    expect(shell.gitFetchError.value).not.toBeNull()
    reach = true
    await shell.gitFetch()
    expect(shell.gitFetchError.value).toBeNull()
  })
})

describe('start-up and a start pressed meanwhile', () => {
  it.each([
    ['answers', () => workspace()],
    [
      'fails',
      () => {
        throw 'detection failed'
      },
    ],
  ])('the workspace counts as pending until its detection %s', async (_, detect) => {
    const answer = deferred()
    standardHost({
      cmd_detect_workspace_env: async () => {
        await answer.promise
        return detect()
      },
    })
    const shell = useWorkbench(() => null)
    const started = shell.startUp()
    await flushPromises()
    expect(shell.workspacePending.value).toBe(true)
    answer.resolve(null)
    await started
    expect(shell.workspacePending.value).toBe(false)
  })
})

// When a training of step 4 ends, autonomous runs take the newest checkpoint its
// output folder holds, unless the operator chose one on step 5 since it began.
describe('the model after a training', () => {
  const FOLDER = '/ws/outputs/act_new_task'
  const NEWEST = `${FOLDER}/checkpoints/last/pretrained_model`
  const OLD = '/ws/outputs/act_old_task/checkpoints/last/pretrained_model'
  const training = {
    title: '训练模型 (50000 步)',
    script: 'py',
    args: [],
    protect: 'training' as const,
    page: { mode: 'training', total: 50000, dataset: 'local/new_task', outputFolder: FOLDER },
  }
  const saved = [
    { path: NEWEST, repo_id: 'local/new_task' },
    { path: `${FOLDER}/checkpoints/020000/pretrained_model`, repo_id: 'local/new_task' },
  ]

  it.each([
    { name: 'it ends', end: 'exit', takes: NEWEST },
    { name: 'it is stopped', end: 'stop', takes: NEWEST },
    { name: 'it saved nothing', end: 'exit', saved: [], takes: OLD },
    { name: 'the operator chose on step 5 while it ran', end: 'exit', chooseDuring: '/ws/mine', takes: '/ws/mine' },
    { name: 'the operator chose on step 5 before it began', end: 'exit', chooseBefore: '/ws/mine', takes: NEWEST },
    { name: 'a rollout replaced it', end: 'replaced', takes: OLD },
  ])('$name', async ({ end, saved: held = saved, chooseDuring, chooseBefore, takes }) => {
    const host = standardHost({ cmd_output_checkpoints: () => held })
    const shell = useWorkbench(() => null)
    shell.takeConfig({ ...shell.config.value, selectedCheckpoint: OLD })
    if (chooseBefore) shell.takeRolloutConfig({ ...shell.config.value, selectedCheckpoint: chooseBefore })
    await shell.runControl.run(training, 4)
    await flushPromises()
    if (chooseDuring) shell.takeRolloutConfig({ ...shell.config.value, selectedCheckpoint: chooseDuring })
    if (end === 'exit') host.emit('pty-exit', { exit_code: 0 })
    else if (end === 'stop') await shell.runControl.stop()
    else {
      const rollout = shell.runControl.run({ title: 'AI 自主运行', script: 'py', args: [] }, 5)
      await vi.waitFor(() => expect(shell.runControl.stopQuestion.value).not.toBeNull())
      shell.runControl.answerStopQuestion(true)
      await rollout
    }
    await flushPromises()
    expect(shell.config.value.selectedCheckpoint).toBe(takes)
    // The folder itself is asked, wherever it lies.
    expect(host.argsOf('cmd_output_checkpoints')).toEqual(end === 'replaced' ? [] : [{ dir: FOLDER }])
  })
})

describe('runs', () => {
  it('reads the workspace and the software again when a run ends or is stopped', async () => {
    const host = standardHost()
    const shell = useWorkbench(() => null)
    await flushPromises()
    await shell.runControl.run({ title: 't', script: 's', args: [] }, 5)
    host.calls.length = 0
    host.emit('pty-exit', { exit_code: 0 })
    await flushPromises()
    expect(shell.runControl.isRunning.value).toBe(false)
    expect(host.names()).toEqual(['cmd_detect_workspace_env', 'cmd_check_software_env'])

    await shell.runControl.run({ title: 't', script: 's', args: [] }, 5)
    host.calls.length = 0
    await shell.runControl.stop()
    await flushPromises()
    expect(host.names()).toEqual(['pty_kill', 'cmd_detect_workspace_env', 'cmd_check_software_env'])
  })

  it('runs a request without its own folder in the workspace', async () => {
    const host = standardHost()
    const shell = useWorkbench(() => null)
    shell.config.value = { ...shell.config.value, workspaceDir: '/ws' }
    await shell.runControl.run({ title: 't', script: 's', args: [] }, 1)
    expect(host.argsOf('pty_spawn')[0]).toMatchObject({ cwd: '/ws' })
  })

  it.each([
    ['/bin/zsh', '系统终端 (/bin/zsh)', '/bin/zsh'],
    ['', '系统终端 ()', '/bin/bash'],
  ])('opens the interactive shell %j', async (defaultShell, title, script) => {
    const host = standardHost({ cmd_get_system_info: () => systemInfo('linux', defaultShell) })
    const panel = panelDouble()
    const shell = useWorkbench(() => panel.api)
    await shell.loadSystemAndWorkspace()
    await shell.runControl.run({ title: 'rec', script: 'r', args: [] }, 3)
    await shell.openShell()
    // Only the shell ends as a terminal's shell does; the recording reaches everything it started.
    expect(host.argsOf('pty_spawn')[0]).toMatchObject({ command: 'r', interactive: false })
    expect(host.argsOf('pty_spawn')[1]).toMatchObject({ command: script, args: [], cwd: '/ws', interactive: true })
    const { activeCommandTitle, runningStage, isRunning } = shell.runControl
    expect([activeCommandTitle.value, runningStage.value, isRunning.value]).toEqual([title, null, true])
    expect(panel.log.filter((e) => e === 'expandTerminal')).toHaveLength(3)
  })
})

describe('the window asked to close while a program runs', () => {
  const training = { title: '训练模型', script: 's', args: [], protect: 'training' as const }
  const recording = { title: '录制数据 (local/x)', script: 's', args: [], protect: 'recording' as const }

  // [case, run, its step, the answer (none: no question), host calls that follow]
  it.each([
    ['a training, stopped', training, 4, 'stop', ['pty_kill', 'cmd_close_window']],
    ['a training, kept', training, 4, 'keep', []],
    ['a recording, stopped without saving', recording, 3, 'stop', ['pty_kill', 'cmd_close_window']],
    ['a recording, saved first', recording, 3, 'save', ['pty_write', 'cmd_close_window']],
    ['a recording, kept', recording, 3, 'keep', []],
    [
      'the interactive shell, no question',
      { title: 'sh', script: 's', args: [] },
      null,
      null,
      ['pty_kill', 'cmd_close_window'],
    ],
  ])('%s', async (_name, request, stage, answer, calls) => {
    const host = standardHost()
    const shell = useWorkbench(() => panelDouble().api)
    await flushPromises()
    await shell.runControl.run(request, stage as 3 | 4 | null)
    host.calls.length = 0
    host.emit('window-close-requested', null)
    await flushPromises()
    if (answer !== null) {
      expect(shell.closeQuestion.value).toEqual({ kind: request.protect, title: request.title, saving: null })
      void shell.answerClose(answer as 'stop' | 'keep' | 'save')
      await flushPromises()
      // The recorder saves and ends.
      if (answer === 'save') host.emit('pty-exit', { exit_code: 0, session_id: 1 })
      await flushPromises()
    }
    const relevant = ['pty_kill', 'pty_write', 'cmd_close_window']
    expect(host.names().filter((name) => relevant.includes(name))).toEqual(calls)
    if (answer === 'save') expect(host.argsOf('pty_write')).toEqual([{ data: '\x1B' }])
    expect(shell.runControl.isRunning.value).toBe(calls.length === 0)
  })
})

describe('step changes', () => {
  it.each([
    [3, 4, true],
    [4, 1, false],
    [null, 2, false],
    [2, 2, false],
  ])('a run of step %s, entering step %s, is stopped: %s', async (stage, target, stopped) => {
    const host = standardHost()
    const panel = panelDouble()
    const shell = useWorkbench(() => panel.api)
    await shell.runControl.run({ title: 't', script: 's', args: [] }, stage as 1 | 2 | 3 | 4 | 5 | null)
    host.calls.length = 0
    await shell.goToStep(target as 1 | 2 | 3 | 4 | 5)
    await flushPromises()
    expect(host.names().includes('pty_kill')).toBe(stopped)
    expect(panel.log.includes('end terminated')).toBe(stopped)
    expect(shell.runControl.isRunning.value).toBe(!stopped)
    expect(shell.currentStep.value).toBe(target)
    expect(host.names()).toContain('cmd_detect_workspace_env')
  })

  it('nextStage records the step once and moves on; step 1 is never recorded; step 5 stays', async () => {
    standardHost()
    const shell = useWorkbench(() => null)
    await shell.nextStage(1)
    expect([shell.currentStep.value, shell.completedStages.value]).toEqual([2, []])
    await shell.nextStage(4)
    await shell.nextStage(4)
    expect([shell.currentStep.value, shell.completedStages.value]).toEqual([5, [4]])
    await shell.nextStage(5)
    expect([shell.currentStep.value, shell.completedStages.value]).toEqual([5, [4, 5]])
    expect(shell.isStepDone(5)).toBe(true)
  })

  it('clicking the current step keeps it and refreshes the workspace lists', async () => {
    const host = standardHost({ cmd_detect_workspace_env: () => workspace({ checkpoints: ['/c'] }) })
    const shell = useWorkbench(() => null)
    await shell.goToStep(1)
    await flushPromises()
    expect(shell.currentStep.value).toBe(1)
    expect(shell.checkpoints.value).toEqual(['/c'])
    expect(shell.config.value.selectedCheckpoint).toBe('')
    expect(host.names()).toEqual(['cmd_detect_workspace_env'])
  })

  it('step 1 loses its done mark when an arm is unplugged and the check repeated', async () => {
    const host = standardHost({ cmd_get_hardware_status: () => hardware(true, true) })
    const shell = useWorkbench(() => null)
    await Promise.all([shell.checkHardware(), shell.checkSoftwareEnv()])
    expect(shell.isStepDone(1)).toBe(true)
    host.handlers.cmd_get_hardware_status = () => hardware(true, false)
    await shell.checkHardware()
    expect(shell.isStepDone(1)).toBe(false)
  })
})

describe('the arm binding at start-up', () => {
  const stored = (patch: Record<string, string>) => localStorage.setItem(CONFIG_KEY, JSON.stringify(patch))
  const ports = (shell: ReturnType<typeof useWorkbench>) => {
    const c = shell.config.value
    return [c.leftMasterPort, c.rightMasterPort, c.leftMasterId, c.rightMasterId, c.leftMasterPlug, c.rightMasterPlug]
  }

  it.each([
    [
      'a swap survives the restart',
      { leftMasterPort: '/dev/ttyACM1', rightMasterPort: '/dev/ttyACM0' },
      [
        { port: '/dev/ttyACM0', id: 'a' },
        { port: '/dev/ttyACM1', id: 'b' },
      ],
      ['/dev/ttyACM1', '/dev/ttyACM0', 'b', 'a', '', ''],
    ],
    [
      'a named arm is followed to its new device',
      { leftMasterPort: '/dev/ttyACM1', rightMasterPort: '/dev/ttyACM0', leftMasterId: 'b', rightMasterId: 'a' },
      [
        { port: '/dev/ttyACM0', id: 'a' },
        { port: '/dev/ttyACM2', id: 'b' },
      ],
      ['/dev/ttyACM2', '/dev/ttyACM0', 'b', 'a', '', ''],
    ],
    [
      'an arm that cannot be told apart is left as it was',
      { leftMasterPort: '/dev/ttyACM1', rightMasterPort: '/dev/ttyACM0' },
      [
        { port: '/dev/ttyACM0', id: null },
        { port: '/dev/ttyACM2', id: null },
      ],
      ['/dev/ttyACM1', '/dev/ttyACM0', '', '', '', ''],
    ],
    [
      'nothing stored: the first two devices',
      {},
      [
        { port: '/dev/ttyACM0', id: null },
        { port: '/dev/ttyUSB0', id: 'u' },
        { port: '/dev/ttyUSB1', id: null },
      ],
      ['/dev/ttyACM0', '/dev/ttyUSB0', '', 'u', '', ''],
    ],
    [
      'a name an earlier identification kept for both arms goes; the arms take their devices',
      { leftMasterPort: '/dev/ttyACM0', rightMasterPort: '/dev/ttyACM1', leftMasterId: 'x', rightMasterId: 'x' },
      [
        { port: '/dev/ttyACM0', id: null, plug: '1' },
        { port: '/dev/ttyACM1', id: 'x', plug: '2' },
      ],
      ['/dev/ttyACM0', '/dev/ttyACM1', '', '', '1', '2'],
    ],
    [
      'arms without names plugged in again while the program was closed: nothing is taken',
      { leftMasterPort: '/dev/ttyACM1', rightMasterPort: '/dev/ttyACM0', leftMasterPlug: '2', rightMasterPlug: '1' },
      [
        { port: '/dev/ttyACM0', id: null, plug: '3' },
        { port: '/dev/ttyACM1', id: null, plug: '4' },
      ],
      ['/dev/ttyACM1', '/dev/ttyACM0', '', '', '2', '1'],
    ],
  ])('%s', async (_, config, devices, expected) => {
    stored(config)
    standardHost({ cmd_scan_serial_devices: () => devices })
    const shell = useWorkbench(() => null)
    await shell.startUp()
    expect(ports(shell)).toEqual(expected)
  })
})

describe('typed settings', () => {
  it('are trimmed once for the check and the command lines; a port moved by hand loses its name', async () => {
    const host = standardHost()
    const shell = useWorkbench(() => null)
    shell.config.value = {
      ...shell.config.value,
      leftMasterPort: '/dev/ttyACM0',
      leftMasterId: 'a',
      rightMasterId: 'b',
    }
    shell.saveSettings({
      ...shell.config.value,
      piIp: ' 127.0.0.1 ',
      leftMasterPort: '/dev/ttyACM5\t',
      rightMasterPort: ' ',
      pythonPath: ' /py ',
    })
    expect(shell.config.value).toMatchObject({
      piIp: '127.0.0.1',
      leftMasterPort: '/dev/ttyACM5',
      leftMasterId: '',
      rightMasterPort: '',
      rightMasterId: '',
      pythonPath: ' /py ',
    })
    await shell.checkHardware()
    expect(host.argsOf('cmd_get_hardware_status')).toEqual([
      { piIp: '127.0.0.1', leftPort: '/dev/ttyACM5', rightPort: '' },
    ])
    shell.takeConfig({ ...shell.config.value, leftMasterPort: ' /dev/ttyACM0 ' })
    expect(shell.config.value.leftMasterPort).toBe('/dev/ttyACM0')
  })
})

describe('runs that need the leader arms or a checkpoint', () => {
  const armsRun = (onStart?: () => void) => ({
    title: '双主臂校准',
    script: 'py',
    args: ['calibrate_bi.py'],
    requires: { leaderArms: { left: '/dev/ttyACM0', right: '/dev/ttyACM1' } },
    onStart,
  })
  const ready = (left = true, right = true) => ({
    ...hardware(left, right),
    master_arms: {
      left_port: '/dev/ttyACM0',
      right_port: '/dev/ttyACM1',
      left_connected: left,
      right_connected: right,
    },
  })
  async function workbench(patch: Parameters<typeof standardHost>[0] = {}) {
    const host = standardHost({
      cmd_get_hardware_status: () => ready(),
      cmd_scan_serial_devices: () => [
        { port: '/dev/ttyACM0', id: null },
        { port: '/dev/ttyACM1', id: null },
      ],
      ...patch,
    })
    const shell = useWorkbench(() => panelDouble().api)
    shell.config.value = { ...shell.config.value, leftMasterPort: '/dev/ttyACM0', rightMasterPort: '/dev/ttyACM1' }
    await flushPromises()
    host.calls.length = 0
    return { host, shell }
  }

  it.each([
    ['both arms there', ready(), null],
    ['an arm unplugged after the check', ready(true, false), "The right leader arm's port ttyACM1 is not connected"],
  ])('%s', async (_, status, reason) => {
    const { host, shell } = await workbench({ cmd_get_hardware_status: () => status })
    const started: string[] = []
    await shell.startRun(
      armsRun(() => started.push(host.names().join())),
      2,
    )
    expect(host.names().includes('pty_spawn')).toBe(reason === null)
    expect(shell.runRefusal.value && { ...shell.runRefusal.value, reason: shell.runRefusal.value.reason.en }).toEqual(
      reason && { step: 2, reason, backToCheck: true },
    )
    // The page hears of the start before the process is asked for: before any of its output.
    expect(started).toEqual(reason ? [] : ['cmd_scan_serial_devices,cmd_get_hardware_status'])
  })

  it('arms bound by their devices: the plug first seen is kept, and a later replug refuses', async () => {
    const scanned = (left: string, right: string) => [
      { port: '/dev/ttyACM0', id: null, plug: left },
      { port: '/dev/ttyACM1', id: null, plug: right },
    ]
    const { host, shell } = await workbench({ cmd_scan_serial_devices: () => scanned('9', '2') })
    // As an identification leaves them: the left arm to be taken at its next sight.
    shell.config.value = { ...shell.config.value, leftMasterPlug: NEXT_PLUG, rightMasterPlug: '2' }
    await shell.startRun(armsRun(), 2)
    expect(host.names()).toContain('pty_spawn')
    expect([shell.config.value.leftMasterPlug, shell.config.value.rightMasterPlug]).toEqual(['9', '2'])
    await shell.stopRun()

    // Only the left arm was plugged in again, at the same path.
    host.handlers.cmd_scan_serial_devices = () => scanned('10', '2')
    host.calls.length = 0
    await shell.startRun(armsRun(), 2)
    expect(host.names()).not.toContain('pty_spawn')
    expect(shell.runRefusal.value?.reason.en).toContain("The left arm's adapter (ttyACM0) was plugged in again")
  })

  it('one device for both arms: no check of the host decides otherwise', async () => {
    const { host, shell } = await workbench()
    await shell.startRun({ ...armsRun(), requires: { leaderArms: { left: '/dev/ttyACM0', right: '/dev/ttyACM0' } } }, 2)
    expect(host.names()).not.toContain('pty_spawn')
    expect(shell.runRefusal.value?.reason.zh).toContain('左右主臂设成了同一个串口 ttyACM0')
  })

  it('a stop, a step change or the way out while the arms are looked at drops the start', async () => {
    for (const interrupt of ['stop', 'step', 'exit'] as const) {
      const hw = deferred()
      const { host, shell } = await workbench({ cmd_get_hardware_status: () => hw.promise })
      const onStart = vi.fn()
      const start = shell.startRun(armsRun(onStart), 3)
      await flushPromises()
      if (interrupt === 'stop') void shell.stopRun()
      else if (interrupt === 'step') void shell.goToStep(4)
      else void shell.endRunForExit()
      hw.resolve(ready())
      await start
      await flushPromises()
      expect(host.names()).not.toContain('pty_spawn')
      expect([onStart.mock.calls.length, shell.runRefusal.value]).toEqual([0, null])
    }
  })

  it('the wizard does not open when the user keeps the running recording', async () => {
    const { host, shell } = await workbench()
    await shell.runControl.run({ title: '录制数据 (x)', script: 'r', args: [], protect: 'recording' }, 3)
    host.calls.length = 0
    const onStart = vi.fn()
    const start = shell.startRun(armsRun(onStart), 2)
    await vi.waitFor(() => expect(shell.runControl.stopQuestion.value).not.toBeNull())
    shell.runControl.answerStopQuestion(false)
    await start
    expect(onStart).not.toHaveBeenCalled()
    expect(host.names()).not.toContain('pty_spawn')
    expect(shell.runControl.runningStage.value).toBe(3)
  })

  it.each([
    ['a checkpoint on disk', 'py', '/ws/outputs/a/pretrained_model', true, null],
    [
      'a checkpoint deleted after it was chosen, or not completely saved',
      'py',
      '/ws/outputs/a/pretrained_model',
      false,
      'not on disk or not completely saved (no config.json)',
    ],
    ['a name the script resolves itself', 'py', 'lab/act_policy', false, null],
    ['no model at all', 'py', '', false, 'There is no model to run'],
    // Never "Failed to spawn command ''".
    ['no interpreter known', '', '/ws/outputs/a/pretrained_model', true, 'which Python interpreter'],
  ])('%s', async (_, script, checkpoint, exists, reason) => {
    const { host, shell } = await workbench({ cmd_checkpoint_exists: () => exists })
    await shell.startRun({ title: 'AI 自主运行', script, args: [], requires: { checkpoint } }, 5)
    expect(host.names().includes('pty_spawn')).toBe(reason === null)
    const looked = script && checkpoint.startsWith('/') ? [{ path: checkpoint }] : []
    expect(host.argsOf('cmd_checkpoint_exists')).toEqual(looked)
    if (reason) expect(shell.runRefusal.value).toMatchObject({ step: 5, backToCheck: !script })
    if (reason) expect(shell.runRefusal.value?.reason.en).toContain(reason)
  })
})
