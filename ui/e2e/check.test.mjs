// The connection-check step in Chromium with the stand-in host bridge.
import assert from 'node:assert/strict'
import { test } from './harness.mjs'

const VIEW = 'borvane_hw_viewstep_v1'

function softwareEnv({ uv = true, ready = false, repo = true } = {}) {
  return {
    git: {
      git_installed: true,
      git_version: 'git version 2.39.5',
      repo_exists: repo,
      repo_path: '/home/op/borvane/lerobot_borvane',
      current_branch: 'main',
      current_commit: 'a1b2c3d',
      commit_message: 'Add bimanual examples',
      is_up_to_date: true,
      commits_behind: 0,
      commits_ahead: 0,
      has_local_changes: false,
      remote_url: '',
      status_message: '代码已是最新',
    },
    python: {
      uv_installed: uv,
      uv_version: uv ? 'uv 0.5.0' : '未安装',
      uv_path: uv ? 'uv' : '',
      python_installed: true,
      python_path: '/home/op/borvane/.venv/bin/python',
      python_version: '3.11.2',
      is_version_supported: true,
      torch_installed: ready,
      torch_version: ready ? '2.5.1' : '',
      compute_device: 'CPU',
      has_cuda: false,
      has_mps: false,
      packages: [
        { name: 'lerobot', display_name: 'LeRobot', installed: true, version: '0.1' },
        { name: 'pyzmq', display_name: 'PyZMQ', installed: ready, version: null },
      ],
      is_ready: ready,
      status_message: ready ? '已就绪' : 'PyTorch 尚未安装，请点击下方「一键配置算法环境」',
    },
    is_all_ready: ready && repo,
  }
}

function hardware({ permission = true, left = false, right = false } = {}) {
  return {
    pi_ip: '192.168.10.2',
    pi_reachable: false,
    zmq_port_5555_open: false,
    zmq_port_5556_open: false,
    master_arms: {
      left_port: '/dev/ttyACM0',
      right_port: '/dev/ttyACM1',
      left_connected: left,
      right_connected: right,
    },
    cameras: [],
    permission_ok: permission,
    permission_hint: permission ? null : 'not in dialout',
  }
}

const system = (os) => ({
  ok: { os, os_name: 'Test OS', arch: 'x86_64', in_dialout_group: true, default_shell: '/bin/bash' },
})
const text = (page, selector) => page.textContent(selector).then((t) => t.replace(/\s+/g, ' ').trim())

test('the view step is stored: view 1 first, view 2 after a restart', async ({ openApp }) => {
  const { page, bridge } = await openApp({ table: { cmd_check_software_env: { ok: softwareEnv() } } })
  await page.waitForSelector('[data-step-page="1"][data-view="1"]')
  assert.match(await text(page, '[data-setup-info]'), /点击下方「开始检测」后/)
  await bridge.waitForCall('cmd_check_app_update')
  await bridge.clearCalls()
  await page.click('[data-start-inspection]')
  await page.waitForSelector('[data-view="2"]')
  await bridge.waitForCall('cmd_get_hardware_status', 2)
  // Recheck: the full refresh, the software check once more, then a scan that refreshes again.
  const names = (await bridge.calls()).map((c) => c.cmd)
  assert.deepEqual(names, [
    'cmd_get_hardware_status',
    'cmd_check_software_env',
    'cmd_check_software_env',
    'cmd_scan_serial_devices',
    'cmd_get_hardware_status',
    'cmd_check_software_env',
  ])
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), VIEW), '2')

  await page.reload()
  await page.waitForSelector('[data-step-page="1"][data-view="2"]')
  await page.click('[data-back]')
  await page.waitForSelector('[data-view="1"]')
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), VIEW), '1')
})

test('the serial-permission banner shows on Linux only, and its copy mark falls back', async ({ openApp }) => {
  const table = { cmd_get_hardware_status: { ok: hardware({ permission: false }) } }
  const mac = await openApp({ table: { ...table, cmd_get_system_info: system('macos') }, storage: { [VIEW]: '2' } })
  await mac.bridge.waitForCall('cmd_get_hardware_status', 2)
  await mac.page.waitForSelector('[data-system-line]:has-text("Test OS")')
  assert.equal(await mac.page.$('[data-permission-banner]'), null)

  const { page, context } = await openApp({ table, storage: { [VIEW]: '2', borvane_studio_lang_v1: 'en' } })
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin })
  await page.waitForSelector('[data-permission-banner]')
  assert.match(await text(page, '[data-permission-banner]'), /Linux serial permission missing \(run once in terminal\)/)
  await page.click('[data-copy-permission]')
  await page.waitForSelector('[data-copy-permission]:has-text("Copied")')
  assert.equal(
    await page.evaluate(() => navigator.clipboard.readText()),
    'sudo usermod -aG dialout $USER && sudo chmod 666 /dev/ttyACM*',
  )
  await page.waitForSelector('[data-copy-permission]:has-text("Copy")', { timeout: 5000 })
})

test('the Git install command is copied for the system in use', async ({ openApp }) => {
  const env = softwareEnv()
  env.git.git_installed = false
  const { page, context } = await openApp({
    table: { cmd_get_system_info: system('macos'), cmd_check_software_env: { ok: env } },
    storage: { [VIEW]: '2' },
  })
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin })
  await page.waitForSelector('[data-repo-badge]:has-text("未安装 Git")')
  assert.equal(await page.getAttribute('[data-status-banner]', 'data-tone'), 'blue')
  await page.click('[data-copy-git]')
  await page.waitForSelector('[data-copy-git]:has-text("已复制安装命令")')
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'xcode-select --install')
  await page.waitForSelector('[data-copy-git]:has-text("复制 Git 安装命令")', { timeout: 5000 })
})

test('the set-up run starts with its exact command line; runs are disabled while it runs', async ({ openApp }) => {
  const { page, bridge } = await openApp({
    table: { cmd_check_software_env: { ok: softwareEnv({ uv: true, ready: false }) }, pty_spawn: { hold: true } },
    storage: { [VIEW]: '2', borvane_studio_lang_v1: 'en' },
  })
  await page.waitForSelector('[data-python-badge]:has-text("Deps Pending")')
  assert.match(await text(page, '[data-interpreter]'), /Interpreter: \.\/\.venv\/bin\/python/)
  assert.equal(await page.getAttribute('[data-package="pyzmq"]', 'data-installed'), null)
  await page.click('[data-run="setup"]')
  await bridge.waitForCall('pty_spawn')
  const [spawn] = await bridge.calls('pty_spawn')
  assert.equal(spawn.args.command, '/bin/bash')
  assert.equal(spawn.args.cwd, '/home/op/borvane')
  assert.deepEqual(spawn.args.args, [
    '-c',
    'export PATH="$HOME/.local/bin:$HOME/.cargo/bin:$PATH" && cd lerobot_borvane && uv sync --locked --extra all && uv pip install pyzmq feetech-servo-sdk',
  ])
  assert.equal(await page.isDisabled('[data-run="setup"]'), true)
  assert.equal(await page.isDisabled('[data-git-fetch]'), false)
  assert.equal(await page.isDisabled('[data-recheck]'), false)
})

test('identification binds the unplugged arm and the manual fields re-check on every keystroke', async ({
  openApp,
}) => {
  const both = [
    { port: '/dev/ttyACM0', id: 'usb-A' },
    { port: '/dev/ttyACM1', id: 'usb-B' },
  ]
  const { page, bridge } = await openApp({
    table: {
      // Start-up, the page's first scan, the first click, then the left arm out.
      cmd_scan_serial_devices: {
        seq: [{ ok: both }, { ok: both }, { ok: both }, { ok: [{ port: '/dev/ttyACM1', id: 'usb-B' }] }],
      },
    },
    storage: { [VIEW]: '2' },
  })
  await page.waitForSelector('[data-port-count]:has-text("已扫到 2 个串口")')
  await bridge.waitForCall('cmd_check_app_update')
  await page.click('[data-bind]')
  await page.waitForSelector('[data-confirm-bind]')
  assert.match(await text(page, '[data-arm-message]'), /第 1 步：请拔掉【左边主臂】的 USB 线/)
  await page.click('[data-confirm-bind]')
  await page.waitForSelector(
    '[data-arm-message]:has-text("✔ 识别成功：左臂=ttyACM0，右臂=ttyACM1（请把左臂 USB 重新插回）")',
  )
  await page.waitForSelector('[data-bind]')
  assert.match(await text(page, '[data-arm-ports]'), /左: ttyACM0 \/ 右: ttyACM1/)

  await page.click('[data-next]')
  await page.waitForSelector('[data-arm-message]:has-text("左右主控臂尚未就绪")')

  await page.click('[data-manual-toggle]')
  await bridge.clearCalls()
  await page.fill('[data-field="piIp"]', '')
  await page.type('[data-field="piIp"]', '10.0')
  await bridge.waitForCall('cmd_get_hardware_status', 5)
  const ips = (await bridge.calls('cmd_get_hardware_status')).map((c) => c.args.piIp)
  assert.deepEqual(ips, ['', '1', '10', '10.', '10.0'])
  assert.equal((await bridge.calls('cmd_check_software_env')).length, 5)
  assert.equal(await text(page, '[data-robot-ip]'), '10.0')
})

test('the guide opens on the system it was created with, and closes with Escape', async ({ openApp }) => {
  const { page, bridge } = await openApp({ table: { cmd_get_system_info: { hold: true } }, storage: { [VIEW]: '2' } })
  await page.click('[data-open-guide="robot"]')
  await page.waitForSelector('[data-dialog="pi-guide"] [data-guide-instructions="linux"]')
  await page.keyboard.press('Escape')
  await page.waitForSelector('[data-dialog="pi-guide"]', { state: 'detached' })

  await bridge.release('cmd_get_system_info', system('windows'))
  await page.waitForSelector('[data-system-line]:has-text("Test OS")')
  await page.click('[data-manual-toggle]')
  await page.click('[data-open-guide="manual"]')
  await page.waitForSelector('[data-guide-instructions="linux"]')
  await page.click('[data-guide-os="windows"]')
  await page.waitForSelector('[data-guide-instructions="windows"]')
  await page.click('[data-guide-tab="wifi"]')
  await page.click('[data-guide-close]')
  await page.waitForSelector('[data-dialog="pi-guide"]', { state: 'detached' })
  await page.click('[data-open-guide="manual"]')
  await page.waitForSelector('[data-guide-body="wifi"]')
})
