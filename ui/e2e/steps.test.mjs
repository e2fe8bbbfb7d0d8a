// The four workflow pages in Chromium with the stand-in host: the command lines
// they send, the keys, and how they follow the scripts' output.
import assert from 'node:assert/strict'
import { test } from './harness.mjs'

const WS = '/home/op/borvane'
const PY = `${WS}/lerobot_borvane/.venv/bin/python`
const LR = `${WS}/lerobot_borvane`

// The leader arms are there: runs that drive them may start.
const ARMS = {
  pi_ip: '192.168.10.2',
  pi_reachable: false,
  zmq_port_5555_open: false,
  zmq_port_5556_open: false,
  master_arms: { left_port: '', right_port: '', left_connected: true, right_connected: true },
  cameras: [],
  permission_ok: true,
  permission_hint: null,
}

// Two arms found on `ports`; the hardware check echoes the ports it was asked about, as the host does.
function arms(ports = ['/dev/ttyACM0', '/dev/ttyACM1']) {
  return {
    cmd_get_hardware_status: {
      ok: { ...ARMS, master_arms: { ...ARMS.master_arms, left_port: ports[0], right_port: ports[1] } },
    },
    cmd_scan_serial_devices: { ok: ports.map((port) => ({ port, id: null })) },
  }
}

function workspace(extra = {}) {
  return {
    ...arms(extra.detected_ports),
    cmd_detect_workspace_env: {
      ok: {
        workspace_dir: WS,
        lerobot_dir: LR,
        python_path: PY,
        detected_ports: ['/dev/ttyACM0', '/dev/ttyACM1'],
        checkpoints: [],
        calibration_exists: false,
        datasets: [],
        ...extra,
      },
    },
  }
}

async function open(openApp, { env = {}, storage = {}, lang = 'zh' } = {}) {
  const app = await openApp({ table: workspace(env), storage: { borvane_studio_lang_v1: lang, ...storage } })
  await app.bridge.waitForCall('cmd_check_app_update')
  return app
}

// The pages keep their hidden views mounted: act on what is on screen.
const shown = (page, css) => page.locator(`${css}:visible`).first()
const text = (page, css) => shown(page, css).innerText()
const click = (page, css) => shown(page, css).click()
const lastSpawn = async (bridge) => (await bridge.calls('pty_spawn')).at(-1).args
const writes = async (bridge) => (await bridge.calls('pty_write')).map((c) => c.args.data)
// Waits out `timeout` ms for a state that must not come; true if it came.
const comes = (page, fn, timeout) =>
  page.waitForFunction(fn, null, { timeout }).then(
    () => true,
    (e) => {
      if (e.name !== 'TimeoutError') throw e
      return false
    },
  )

// Opens the recording console and starts a recording; answers once the run is spawned.
async function startRecording(page, bridge) {
  await click(page, '[data-nav-step="3"]')
  await click(page, '[data-to-console]')
  await click(page, '[data-record-start]')
  await bridge.waitForCall('pty_spawn')
}

test('calibration wizard: run, hints, confirms, follow test after the run ends', async ({ openApp }) => {
  const { page, bridge } = await open(openApp)
  await click(page, '[data-nav-step="2"]')
  await click(page, '[data-calib-start]')
  await bridge.waitForCall('pty_spawn')
  const spawn = await lastSpawn(bridge)
  assert.equal(spawn.command, PY)
  assert.equal(spawn.cwd, WS)
  assert.deepEqual(spawn.args, [
    `${LR}/examples/borvane/calibrate_bi.py`,
    '--teleop.id=so101_leader_bi',
    '--teleop.arm_profile=bv-leader-6dof',
    '--teleop.left_port=/dev/ttyACM0',
    '--teleop.right_port=/dev/ttyACM1',
    '--force',
  ])
  assert.equal(await text(page, '[data-hint]'), '⏳ 正在连接主控臂串口...')
  await bridge.emit('pty-data', 'Move left arm to the \x1b[1mmiddle\x1b[0m of its range of motion and press ENTER....')
  assert.equal(await text(page, '[data-hint]'), '电机已就绪：请将机械臂摆成 90° 直角后点击下方按钮')
  // A typed-ahead confirm: the prompt and the range recording in one piece, the latter last.
  await bridge.emit(
    'pty-data',
    '\r\nMove all joints sequentially through their entire ranges of motion.\r\nRecording positions. Press ENTER',
  )
  assert.equal(await text(page, '[data-hint]'), '正在实时记录角度：请把每个关节来回掰动一遍后点击下方按钮')
  await bridge.emit('pty-data', ' to stop...\r\n\r\nMove right arm to the middle of its range of motion and pr')
  assert.equal(await text(page, '[data-hint]'), '电机已就绪：请将机械臂摆成 90° 直角后点击下方按钮')
  assert.equal(await page.locator('[data-mid-photo][data-mirrored]').count(), 0)

  await click(page, '[data-confirm]')
  assert.match(await text(page, '[data-phase-title]'), /来回转动【左主臂】/)
  assert.equal(await page.locator('[data-sweep-drawing]').count(), 1)
  await click(page, '[data-confirm]')
  assert.equal(await page.locator('[data-mid-photo][data-mirrored]').count(), 1)
  await click(page, '[data-confirm]')
  await click(page, '[data-confirm]')
  assert.deepEqual(await writes(bridge), ['\r', '\r', '\r', '\r'])

  // Fourth confirm: follow test while the script is still saving.
  const start = page.locator('[data-follow-start]')
  assert.equal(await start.isDisabled(), true)
  assert.match(await start.innerText(), /正在保存校准\.\.\./)
  await bridge.emit('pty-exit', { exit_code: 0, session_id: 1 })
  await page.waitForFunction(() => !document.querySelector('[data-follow-start]').disabled)
  assert.match(await start.innerText(), /开启跟随测试/)

  await click(page, '[data-no-robot]')
  await click(page, '[data-preview-toggle]')
  assert.match(await text(page, '[data-preview-text]'), / --no_robot$/)
  await start.click()
  await bridge.waitForCall('pty_spawn', 2)
  const follow = await lastSpawn(bridge)
  assert.equal(follow.args[0], `${LR}/examples/borvane/teleoperate_bi.py`)
  assert.equal(follow.args.at(-1), '--no_robot')
  // Output during the follow test never touches the calibration hint.
  await page.waitForSelector('[data-follow-stop]')
  await click(page, '[data-follow-stop]')
  await bridge.waitForCall('pty_kill')
})

test('calibration wizard: skip during a run stops it; a dead run disables confirm', async ({ openApp }) => {
  const { page, bridge } = await open(openApp, { env: { calibration_exists: true }, lang: 'en' })
  await click(page, '[data-nav-step="2"]')
  assert.match(await text(page, '[data-calib-skip]'), /✔ Existing Calibration Found/)
  assert.doesNotMatch(await text(page, '[data-calib-start]'), /Required First Time/)
  await click(page, '[data-calib-start]')
  await bridge.emit('pty-exit', { exit_code: 1, session_id: 1 })
  await page.waitForSelector('[data-stopped-notice]')
  assert.equal(await page.locator('[data-confirm]').isDisabled(), true)
  assert.equal(await page.locator('[data-hint]').count(), 0)
  await click(page, '[data-restart-run]')
  await bridge.waitForCall('pty_spawn', 2)
  await click(page, '[data-skip]')
  await bridge.waitForCall('pty_kill')
  await page.waitForSelector('[data-step-page="2"][data-view="3"]')
})

test('recording console: markers, keys, resume, and leaving the step stops the run', async ({ openApp }) => {
  const { page, bridge } = await open(openApp, {
    env: { datasets: [{ repo_id: 'local/old_set', total_episodes: 30 }] },
  })
  await click(page, '[data-nav-step="3"]')
  assert.match(await text(page, '[data-dataset-badge]'), /新数据集/)
  await click(page, '[data-dataset-chip]')
  assert.match(await text(page, '[data-dataset-badge]'), /本地已有 30 集/)
  assert.equal(await page.getAttribute('[data-resume]', 'data-state'), 'checked')
  await page.fill('[data-custom-episodes]', '12')
  assert.equal(await page.locator('[data-episodes-preset][data-active]').count(), 0)
  await click(page, '[data-to-console]')
  assert.match(await text(page, '[data-record-start]'), /继续录制 \(第 31 集起\)/)
  await click(page, '[data-record-start]')
  await bridge.waitForCall('pty_spawn')
  const spawn = await lastSpawn(bridge)
  assert.equal(spawn.args[1], '--dataset.repo_id=local/old_set')
  assert.equal(spawn.args[3], '--dataset.num_episodes=12')
  assert.equal(spawn.args.at(-1), '--resume=true')

  assert.equal(await page.getAttribute('[data-phase-panel]', 'data-phase'), 'INIT')
  await bridge.emit('pty-data', '\x1b[1;34m[RECORD]\x1b[0m Ep 1 | 44s\r\n')
  assert.match(await text(page, '[data-phase-headline]'), /正在录制 • 第 1 \/ 12 集/)
  assert.equal(await text(page, '[data-countdown]'), '剩余 44s')
  await bridge.emit('pty-data', '\x1b[33m[RESET] Ep \x1b[1m2\x1b[0m | 9s')
  assert.equal(await page.getAttribute('[data-phase-panel]', 'data-phase'), 'RESET')
  assert.equal(await text(page, '[data-countdown]'), '剩余 9s')
  assert.match(await text(page, '[data-key-next]'), /摆好了，开始下一集/)
  // A marker split between two pieces is read whole.
  await bridge.emit('pty-data', '\r\n[RECORD] Ep')
  assert.equal(await text(page, '[data-countdown]'), '剩余 9s')
  await bridge.emit('pty-data', ' 3 | 40s')
  assert.equal(await text(page, '[data-countdown]'), '剩余 40s')

  await click(page, '[data-key-next]')
  await click(page, '[data-key-rerecord]')
  await click(page, '[data-key-finish]')
  assert.deepEqual(await writes(bridge), ['\x1b[C', 'r', '\x1b'])

  // Leaving the step ends the recording, but only once the user agreed.
  await click(page, '[data-nav-step="4"]')
  await page.waitForSelector('[data-dialog="stop-long-work"]')
  assert.match(await text(page, '[data-confirm-text]'), /「录制数据 \(local\/old_set\)」正在运行/)
  await click(page, '[data-confirm-ok]')
  await bridge.waitForCall('pty_kill')
  await page.waitForSelector('[data-step-page="4"]')
  await click(page, '[data-nav-step="3"]')
  await page.waitForSelector('[data-record-start]')
})

test('recording preferences: a stored console view opens directly and a stored 0 is ignored', async ({ openApp }) => {
  const { page, bridge } = await open(openApp, {
    storage: { borvane_studio_teleop_prefs_v1: JSON.stringify({ viewStep: 2, episodeTimeS: 0, numEpisodes: 50 }) },
  })
  await click(page, '[data-nav-step="3"]')
  await page.waitForSelector('[data-step-page="3"][data-view="2"]')
  await click(page, '[data-replay-start]')
  await bridge.waitForCall('pty_spawn')
  assert.equal((await lastSpawn(bridge)).args[0], `${LR}/examples/borvane/replay_bi.py`)
  assert.match(await text(page, '[data-console-badge]'), /回放中/)
  await click(page, '[data-replay-stop]')
  await bridge.waitForCall('pty_kill')
  await click(page, '[data-preview-toggle]')
  const line = await text(page, '[data-preview-text]')
  assert.match(line, /--dataset\.num_episodes=50 --dataset\.episode_time_s=45 /)
  assert.match(line, /--dataset\.single_task="Pick up the target block and place it into the basket"/)
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('borvane_studio_teleop_prefs_v1')))
  assert.equal(stored.viewStep, 2)
})

test('training: progress and loss from the output, keeps running off its step', async ({ openApp }) => {
  const { page, bridge } = await open(openApp, { lang: 'en' })
  await click(page, '[data-nav-step="4"]')
  assert.equal(await page.locator('[data-weights-notice]').count(), 0)
  await click(page, '[data-steps-preset="100000"]')
  await click(page, '[data-train-start]')
  await bridge.waitForCall('pty_spawn')
  const spawn = await lastSpawn(bridge)
  assert.deepEqual(spawn.args.slice(0, 2), ['-m', 'lerobot.scripts.lerobot_train'])
  assert.ok(spawn.args.includes('--steps=100000') && spawn.args.includes('--batch_size=16'))
  assert.equal(await page.getAttribute('[data-train-bar]', 'data-percent'), '2')
  assert.match(await text(page, '[data-train-step]'), /Initializing model/)
  await bridge.emit('pty-data', 'INFO \x1b[1mstep:\x1b[0m 50000 smpl:400K loss=0.0431 grdn:1.2\r\n')
  assert.equal(await text(page, '[data-train-step]'), 'Training: Step 50000 / 100000')
  assert.equal(await text(page, '[data-train-loss]'), 'Loss: 0.0431')
  assert.equal(await page.getAttribute('[data-train-bar]', 'data-percent'), '50')

  await click(page, '[data-nav-step="5"]')
  await bridge.emit('pty-data', 'step: 75000 loss: 0.02')
  await click(page, '[data-nav-step="4"]')
  assert.equal(await page.getAttribute('[data-train-bar]', 'data-percent'), '75')
  // Leaving the page and coming back stopped nothing.
  assert.equal((await bridge.calls('pty_kill')).length, 0)
  await click(page, '[data-train-stop]')
  await bridge.waitForCall('pty_kill')
})

test('training: the weight check loads the model step 5 runs, never a folder nothing was saved in', async ({
  openApp,
}) => {
  const listed = `${WS}/outputs/act_bv2pro_pick_place/checkpoints/last/pretrained_model`
  const { page, bridge } = await open(openApp, { env: { checkpoints: [listed] } })
  // The start-up rule picked the listed checkpoint; clear it through step 5's path field.
  await click(page, '[data-nav-step="5"]')
  await click(page, '[data-toggle-list]')
  await page.fill('[data-checkpoint-path]', '')
  await click(page, '[data-nav-step="4"]')
  await click(page, '[data-verify]')
  await bridge.waitForCall('pty_spawn')
  const spawn = await lastSpawn(bridge)
  assert.equal(spawn.args[0], '-c')
  assert.equal(spawn.args[2], listed)
})

// The rollout step with two trained models listed: the last save and step 50000's.
const LAST_MODEL = `${WS}/outputs/act_bv2pro_pick_place/checkpoints/last/pretrained_model`
const STEP_MODEL = `${WS}/outputs/act_bv2pro_pick_place/checkpoints/050000/pretrained_model`
async function openRollout(openApp) {
  const app = await open(openApp, { env: { checkpoints: [LAST_MODEL, STEP_MODEL] } })
  await click(app.page, '[data-nav-step="5"]')
  return app
}

test('autonomous run: checkpoint choice, phases, keys and the emergency stop', async ({ openApp }) => {
  const { page, bridge } = await openRollout(openApp)
  // Nothing runs: the stop still reaches the host.
  await click(page, '[data-estop]')
  await bridge.waitForCall('pty_kill')

  assert.equal(await text(page, '[data-current-model]'), 'act_bv2pro_pick_place · 最新保存权重 (last)')
  await click(page, '[data-toggle-list]')
  assert.equal(await page.locator('[data-checkpoint-row]').count(), 2)
  await page.locator('[data-checkpoint-row]').nth(1).click()
  assert.equal(await page.locator('[data-checkpoint-panel]').count(), 0)
  assert.equal(await text(page, '[data-current-model]'), 'act_bv2pro_pick_place · 第 50,000 步权重 (050000)')

  await click(page, '[data-rollout-start]')
  await bridge.waitForCall('pty_spawn')
  const spawn = await lastSpawn(bridge)
  assert.deepEqual(spawn.args.slice(0, 3), [
    `${LR}/examples/borvane/evaluate_bi.py`,
    `--policy.path=${STEP_MODEL}`,
    '--dataset.repo_id=local/eval_bv2pro_pick_place',
  ])
  assert.equal(await page.getAttribute('[data-rollout-status]', 'data-phase'), 'INIT')
  await bridge.emit('pty-data', '[RESET] Prepare evaluation episode 3/10: 8s\r\n\x1b[32m[EVAL]\x1b[0m Ep 2/10 | 37s')
  assert.match(await text(page, '[data-rollout-status]'), /AI 正在自主执行 • 第 2 \/ 10 回合/)
  assert.equal(await text(page, '[data-countdown]'), '剩余 37s')
  await bridge.emit('pty-data', '[RESET] Prepare evaluation episode 3/10: 8s')
  assert.match(await text(page, '[data-rollout-status]'), /准备第 3 回合/)
  await click(page, '[data-key-next]')
  await click(page, '[data-key-finish]')
  assert.deepEqual(await writes(bridge), ['\x1b[C', '\x1b'])
  await click(page, '[data-estop]')
  await bridge.waitForCall('pty_kill', 2)
  await page.waitForSelector('[data-rollout-start]')
})

test('command preview: follows edits while open and keeps its state across steps', async ({ openApp }) => {
  const { page } = await open(openApp, { lang: 'en' })
  await click(page, '[data-nav-step="3"]')
  await click(page, '[data-to-console]')
  await click(page, '[data-preview-toggle]')
  assert.match(await text(page, '[data-preview-toggle]'), /收起底层执行命令/)
  await click(page, '[data-back]')
  await page.fill('[data-repo-id]', 'me/new_task')
  await click(page, '[data-to-console]')
  assert.match(await text(page, '[data-preview-text]'), /--dataset\.repo_id=me\/new_task /)
  await click(page, '[data-nav-step="4"]')
  await click(page, '[data-nav-step="3"]')
  assert.equal(await page.locator('[data-preview-text]').count(), 1)
  await click(page, '[data-preview-copy]')
  // The label changes once the clipboard has taken the text.
  await shown(page, '[data-preview-copy]:has-text("已复制")').waitFor()
  // The output folder followed the dataset id.
  await click(page, '[data-nav-step="4"]')
  await click(page, '[data-preview-toggle]')
  assert.match(await text(page, '[data-preview-text]'), /--output_dir=outputs\/act_new_task /)
})

// ---- every run a page starts, whole, through the page's own wiring ----

test('every page run carries its whole argument list, each value from its own field', async ({ openApp }) => {
  const first = `${WS}/outputs/act_cup_stack_run/checkpoints/last/pretrained_model`
  const second = `${WS}/outputs/act_cup_stack_run/checkpoints/002500/pretrained_model`
  const { page, bridge } = await open(openApp, {
    env: {
      detected_ports: ['/dev/ttyUSB_L', '/dev/ttyUSB_R'],
      checkpoints: [first, second],
      datasets: [{ repo_id: 'lab/cup_stack', total_episodes: 5 }],
    },
    storage: {
      borvane_studio_config_v2: JSON.stringify({
        piIp: '10.9.8.7',
        datasetRepoId: 'lab/cup_stack',
        taskDescription: 'Stack the red cup',
        outputDir: 'outputs/act_cup_stack_run',
      }),
      borvane_studio_teleop_prefs_v1: JSON.stringify({ numEpisodes: 10, episodeTimeS: 33, resetTimeS: 7 }),
      borvane_studio_train_prefs_v1: JSON.stringify({ trainingSteps: 20000, batchSize: 4, saveFreq: 2500 }),
      borvane_studio_infer_prefs_v1: JSON.stringify({ evalEpisodes: 4, evalTimeS: 25 }),
    },
  })
  // The robot's address and the leader arms, as every run that drives them names them.
  const ROBOT = ['--robot.remote_ip=10.9.8.7', '--robot.robot_model=borvane2pro']
  const LEADERS = [
    '--teleop.arm_profile=bv-leader-6dof',
    '--teleop.left_port=/dev/ttyUSB_L',
    '--teleop.right_port=/dev/ttyUSB_R',
  ]
  let runs = 0
  async function nextRun(title) {
    runs += 1
    await bridge.waitForCall('pty_spawn', runs)
    const spawn = await lastSpawn(bridge)
    assert.equal(spawn.command, PY, title)
    assert.equal(spawn.cwd, WS, title)
    return spawn.args
  }
  async function endRun() {
    await bridge.emit('pty-exit', { exit_code: 0, session_id: runs })
    await page.waitForFunction(() => !document.querySelector('[data-running-title]'))
  }
  // Clicks through to a run, checks its whole argument list and ends it.
  async function run(title, clicks, argv) {
    for (const css of clicks) await click(page, css)
    assert.deepEqual(await nextRun(title), argv)
    await endRun()
  }

  await run(
    'calibration',
    ['[data-nav-step="2"]', '[data-calib-start]'],
    [`${LR}/examples/borvane/calibrate_bi.py`, '--teleop.id=so101_leader_bi', ...LEADERS, '--force'],
  )
  await run(
    'follow test',
    ['[data-skip]', '[data-no-robot]', '[data-follow-start]'],
    [`${LR}/examples/borvane/teleoperate_bi.py`, ...ROBOT, ...LEADERS, '--no_robot'],
  )

  await run(
    'recording',
    ['[data-nav-step="3"]', '[data-to-console]', '[data-record-start]'],
    [
      `${LR}/examples/borvane/record_bi.py`,
      '--dataset.repo_id=lab/cup_stack',
      '--dataset.single_task=Stack the red cup',
      '--dataset.num_episodes=10',
      '--dataset.episode_time_s=33',
      '--dataset.reset_time_s=7',
      '--dataset.fps=30',
      ...ROBOT,
      ...LEADERS,
      '--dataset.push_to_hub=false',
      '--resume=true',
    ],
  )
  await run(
    'replay',
    ['[data-replay-start]'],
    [`${LR}/examples/borvane/replay_bi.py`, '--dataset.repo_id=lab/cup_stack', '--dataset.episode=0', ...ROBOT],
  )

  await run(
    'training',
    ['[data-nav-step="4"]', '[data-train-start]'],
    [
      '-m',
      'lerobot.scripts.lerobot_train',
      '--dataset.repo_id=lab/cup_stack',
      '--policy.type=act',
      '--output_dir=outputs/act_cup_stack_run',
      '--job_name=act_bv2pro',
      '--policy.device=cuda',
      '--steps=20000',
      '--batch_size=4',
      '--save_freq=2500',
      '--policy.push_to_hub=false',
    ],
  )
  await click(page, '[data-verify]')
  const check = await nextRun('weight check')
  assert.equal(check.length, 3)
  assert.equal(check[0], '-c')
  assert.match(check[1], /path = sys\.argv\[1\]/)
  assert.equal(check[2], first)
  await endRun()

  await click(page, '[data-nav-step="5"]')
  await click(page, '[data-toggle-list]')
  await page.locator('[data-checkpoint-row]').nth(1).click()
  await click(page, '[data-rollout-start]')
  assert.deepEqual(await nextRun('rollout'), [
    `${LR}/examples/borvane/evaluate_bi.py`,
    `--policy.path=${second}`,
    '--dataset.repo_id=lab/eval_cup_stack',
    '--dataset.single_task=Stack the red cup',
    '--eval.n_episodes=4',
    '--eval.episode_time_s=25',
    ...ROBOT,
    '--dataset.push_to_hub=false',
  ])
})

// ---- a recording never starts over an existing dataset by accident ----

for (const when of ['before', 'after']) {
  test(`resume: switched on for a dataset with episodes listed ${when} the page was created`, async ({ openApp }) => {
    const listed = workspace({ datasets: [{ repo_id: 'local/bv2pro_pick_place', total_episodes: 30 }] })
    const storage = {
      borvane_studio_lang_v1: 'en',
      borvane_studio_teleop_prefs_v1: JSON.stringify({ resumeExisting: false, viewStep: 2 }),
    }
    if (when === 'before') storage.borvane_studio_progress_v2 = JSON.stringify({ currentStep: 3, completedStages: [] })
    // The page of step 3 opens at once; the workspace answer comes later.
    const table = when === 'before' ? { ...arms(), cmd_detect_workspace_env: { hold: true } } : listed
    const { page, bridge } = await openApp({ table, storage })
    if (when === 'before') {
      await page.waitForSelector('[data-step-page="3"]')
      assert.match(await text(page, '[data-record-start]'), /Start Recording/)
      await bridge.waitForCall('cmd_detect_workspace_env')
      await bridge.release('cmd_detect_workspace_env', listed.cmd_detect_workspace_env)
    } else {
      await bridge.waitForCall('cmd_check_app_update')
      await click(page, '[data-nav-step="3"]')
    }
    await page.waitForFunction(() =>
      /Resume \(From Ep 31\)/.test(document.querySelector('[data-record-start]')?.innerText),
    )
    assert.match(await text(page, '[data-console-existing]'), /30 episodes exist\. Resume: from episode 31/)
    await click(page, '[data-record-start]')
    await bridge.waitForCall('pty_spawn')
    assert.equal((await lastSpawn(bridge)).args.at(-1), '--resume=true')
  })
}

test('resume: switched on once a finished recording has created episodes', async ({ openApp }) => {
  const fresh = workspace().cmd_detect_workspace_env.ok
  const { page, bridge } = await openApp({
    table: {
      ...arms(),
      cmd_detect_workspace_env: {
        seq: [
          { ok: fresh },
          { ok: { ...fresh, datasets: [{ repo_id: 'local/bv2pro_pick_place', total_episodes: 2 }] } },
        ],
      },
    },
    storage: {
      borvane_studio_lang_v1: 'zh',
      borvane_studio_progress_v2: JSON.stringify({ currentStep: 3, completedStages: [] }),
    },
  })
  await bridge.waitForCall('cmd_check_app_update')
  await click(page, '[data-to-console]')
  await click(page, '[data-record-start]')
  await bridge.waitForCall('pty_spawn')
  assert.notEqual((await lastSpawn(bridge)).args.at(-1), '--resume=true')
  await bridge.emit('pty-exit', { exit_code: 0, session_id: 1 })
  await page.waitForFunction(() =>
    /继续录制 \(第 3 集起\)/.test(document.querySelector('[data-record-start]')?.innerText),
  )
  await click(page, '[data-record-start]')
  await bridge.waitForCall('pty_spawn', 2)
  assert.equal((await lastSpawn(bridge)).args.at(-1), '--resume=true')
})

test('resume: turning it off over existing episodes is asked first', async ({ openApp }) => {
  const { page, bridge } = await open(openApp, {
    env: { datasets: [{ repo_id: 'local/bv2pro_pick_place', total_episodes: 30 }] },
  })
  await click(page, '[data-nav-step="3"]')
  assert.equal(await page.getAttribute('[data-resume]', 'data-state'), 'checked')
  await click(page, '[data-resume]')
  await page.waitForSelector('[data-dialog="resume-off"]')
  assert.match(await text(page, '[data-confirm-text]'), /本地已有 30 集/)
  await click(page, '[data-confirm-cancel]')
  await page.waitForSelector('[data-dialog="resume-off"]', { state: 'detached' })
  assert.equal(await page.getAttribute('[data-resume]', 'data-state'), 'checked')

  await click(page, '[data-resume]')
  await click(page, '[data-confirm-ok]')
  await page.waitForSelector('[data-dialog="resume-off"]', { state: 'detached' })
  assert.equal(await page.getAttribute('[data-resume]', 'data-state'), 'unchecked')
  await click(page, '[data-to-console]')
  assert.match(await text(page, '[data-console-existing]'), /本地已有 30 集，未开启续录/)
  await click(page, '[data-record-start]')
  await bridge.waitForCall('pty_spawn')
  assert.equal((await lastSpawn(bridge)).args.includes('--resume=true'), false)
})

// ---- long work ends only when the user says so ----

test('a recording: step change, next and back to settings ask first; the answer is kept', async ({ openApp }) => {
  const { page, bridge } = await open(openApp, { lang: 'en' })
  await startRecording(page, bridge)

  for (const leave of ['[data-nav-step="2"]', '[data-step-page="3"] [data-next]']) {
    await click(page, leave)
    await page.waitForSelector('[data-dialog="stop-long-work"]')
    assert.match(await text(page, '[data-dialog="stop-long-work"]'), /Stop the running recording\?/)
    assert.match(await text(page, '[data-confirm-text]'), /"录制数据 \(local\/bv2pro_pick_place\)" is running/)
    await click(page, '[data-confirm-cancel]')
    await page.waitForSelector('[data-dialog="stop-long-work"]', { state: 'detached' })
    await page.waitForSelector('[data-step-page="3"] [data-phase-panel]')
  }
  await click(page, '[data-step-page="3"] [data-back]')
  await page.waitForSelector('[data-dialog="stop-recording"]')
  await page.keyboard.press('Escape')
  await page.waitForSelector('[data-dialog="stop-recording"]', { state: 'detached' })
  await page.waitForSelector('[data-phase-panel]')
  assert.equal((await bridge.calls('pty_kill')).length, 0)
  assert.deepEqual(await writes(bridge), [])

  await click(page, '[data-step-page="3"] [data-back]')
  await click(page, '[data-confirm-ok]')
  await bridge.waitForCall('pty_kill')
  await page.waitForSelector('[data-step-page="3"][data-view="1"]')
})

test('a training: another start asks first; the stop buttons and the E-Stop never ask', async ({ openApp }) => {
  // An earlier training's model, so that the rollout has one to start.
  const { page, bridge } = await open(openApp, { env: { checkpoints: [LAST_MODEL] } })
  await click(page, '[data-nav-step="4"]')
  await click(page, '[data-train-start]')
  await bridge.waitForCall('pty_spawn')
  // Training goes on while other steps are shown; starting the rollout would end it.
  await click(page, '[data-nav-step="5"]')
  assert.equal(await page.locator('[data-dialog="stop-long-work"]').count(), 0)
  await click(page, '[data-rollout-start]')
  await page.waitForSelector('[data-dialog="stop-long-work"]')
  assert.match(await text(page, '[data-dialog="stop-long-work"]'), /停止正在进行的训练？/)
  assert.match(await text(page, '[data-confirm-text]'), /「训练模型 \(50000 步\)」正在运行/)
  await click(page, '[data-confirm-cancel]')
  await page.waitForSelector('[data-dialog="stop-long-work"]', { state: 'detached' })
  assert.equal((await bridge.calls('pty_spawn')).length, 1)

  await click(page, '[data-rollout-start]')
  await click(page, '[data-confirm-ok]')
  await bridge.waitForCall('pty_spawn', 2)
  assert.equal((await lastSpawn(bridge)).args[0], `${LR}/examples/borvane/evaluate_bi.py`)
  await click(page, '[data-estop]')
  await bridge.waitForCall('pty_kill')

  // The explicit stop and the E-Stop end a training at once.
  await click(page, '[data-nav-step="4"]')
  await click(page, '[data-train-start]')
  await bridge.waitForCall('pty_spawn', 3)
  await click(page, '[data-train-stop]')
  await bridge.waitForCall('pty_kill', 2)
  await click(page, '[data-train-start]')
  await bridge.waitForCall('pty_spawn', 4)
  await click(page, '[data-nav-step="5"]')
  await click(page, '[data-estop]')
  await bridge.waitForCall('pty_kill', 3)
  assert.equal(await page.locator('[data-dialog="stop-long-work"]').count(), 0)
})

test('kept long work: the calibration page stays as it was, with no stopped notice', async ({ openApp }) => {
  const { page, bridge } = await open(openApp, { lang: 'en' })
  await click(page, '[data-nav-step="4"]')
  await click(page, '[data-train-start]')
  await bridge.waitForCall('pty_spawn')
  await click(page, '[data-nav-step="2"]')
  await click(page, '[data-calib-start]')
  await page.waitForSelector('[data-dialog="stop-long-work"]')
  await click(page, '[data-confirm-cancel]')
  await page.waitForSelector('[data-dialog="stop-long-work"]', { state: 'detached' })
  assert.equal(await page.getAttribute('[data-step-page="2"]', 'data-view'), '1')
  assert.equal(await page.locator('[data-stopped-notice]:visible').count(), 0)
  assert.equal((await bridge.calls('pty_spawn')).length, 1)

  // Told to stop the training, the wizard opens with the calibration.
  await click(page, '[data-calib-start]')
  await click(page, '[data-confirm-ok]')
  await bridge.waitForCall('pty_spawn', 2)
  await page.waitForSelector('[data-step-page="2"][data-view="2"]')
  await shown(page, '[data-hint]').waitFor()
})

test('a rollout whose checkpoint is gone says so and starts nothing', async ({ openApp }) => {
  const model = `${WS}/outputs/act_bv2pro_pick_place/checkpoints/last/pretrained_model`
  const { page, bridge } = await openApp({
    table: { ...workspace({ checkpoints: [model] }), cmd_checkpoint_exists: { seq: [{ ok: false }, { ok: true }] } },
    storage: { borvane_studio_lang_v1: 'en' },
  })
  await bridge.waitForCall('cmd_check_app_update')
  await click(page, '[data-nav-step="5"]')
  await click(page, '[data-rollout-start]')
  await page.waitForSelector('[data-run-refusal]')
  assert.equal(
    await text(page, '[data-run-refusal-reason]'),
    `The selected checkpoint is not on disk or not completely saved (no config.json): ${model}. Choose another one with "Switch Checkpoint"`,
  )
  assert.equal(await page.locator('[data-back-to-check]').count(), 0)
  assert.equal((await bridge.calls('pty_spawn')).length, 0)
  assert.deepEqual(
    (await bridge.calls('cmd_checkpoint_exists')).map((c) => c.args),
    [{ path: model }],
  )
  await click(page, '[data-rollout-start]')
  await bridge.waitForCall('pty_spawn')
  await page.waitForSelector('[data-run-refusal]', { state: 'detached' })
})

test('autonomous run: what the page says of its model before a start', async ({ openApp }) => {
  const OLD = `${WS}/outputs/act_old_task/checkpoints/last/pretrained_model`
  const NEVER = `${WS}/outputs/act_new_task/checkpoints/050000/pretrained_model`
  const storage = (selectedCheckpoint = '') => ({
    borvane_studio_lang_v1: 'en',
    borvane_studio_config_v2: JSON.stringify({
      datasetRepoId: 'local/new_task',
      outputDir: 'outputs/act_new_task',
      selectedCheckpoint,
    }),
  })
  async function rollout(checkpoints, selected) {
    const app = await openApp({
      table: { ...workspace({ checkpoints }), cmd_checkpoint_exists: { ok: false } },
      storage: storage(selected),
    })
    await app.bridge.waitForCall('cmd_check_app_update')
    await click(app.page, '[data-nav-step="5"]')
    return app
  }

  // An earlier run's model while the operator trains into another folder.
  let { page, bridge } = await rollout([OLD])
  assert.equal(await text(page, '[data-current-model]'), 'act_old_task · 最新保存权重 (last)')
  assert.equal(
    await text(page, '[data-model-note="outside"]'),
    'The chosen model is not in the current output folder outputs/act_new_task: it comes from act_old_task. To run the model just trained, use "Switch Checkpoint".',
  )
  await click(page, '[data-lang-toggle]')
  assert.match(
    await text(page, '[data-model-note="outside"]'),
    /所选模型不在当前输出目录 outputs\/act_new_task 中，它来自 act_old_task/,
  )

  // Nothing on disk: no model is offered, a start says why and runs nothing.
  for (const selected of ['', NEVER]) {
    ;({ page, bridge } = await rollout([], selected))
    await page.waitForSelector('[data-current-model][data-no-model]')
    assert.equal(await text(page, '[data-current-model]'), 'No trained model yet')
    assert.match(await text(page, '[data-model-note="none"]'), /No trained checkpoint is on disk/)
    assert.equal(await page.locator('[data-model-note="outside"]').count(), 0)
    await click(page, '[data-rollout-start]')
    await page.waitForSelector('[data-run-refusal]')
    assert.match(
      await text(page, '[data-run-refusal-reason]'),
      selected ? /not on disk or not completely saved \(no config\.json\)/ : /There is no model to run/,
    )
    assert.equal((await bridge.calls('pty_spawn')).length, 0)
  }
})

// ---- one double-click does one thing ----

test('double-clicks: the control that replaces the clicked one ignores the second click', async ({ openApp }) => {
  const { page, bridge } = await open(openApp)
  await click(page, '[data-nav-step="2"]')
  await shown(page, '[data-calib-start]').dblclick()
  await bridge.waitForCall('pty_spawn')
  assert.deepEqual(await writes(bridge), [])
  assert.match(await text(page, '[data-phase-title]'), /将【左主臂】摆成 90° 直角/)

  await bridge.emit('pty-exit', { exit_code: 1, session_id: 1 })
  await page.waitForSelector('[data-restart-run]')
  await shown(page, '[data-restart-run]').dblclick()
  await bridge.waitForCall('pty_spawn', 2)
  assert.deepEqual(await writes(bridge), [])
  assert.match(await text(page, '[data-phase-title]'), /将【左主臂】摆成 90° 直角/)
  await bridge.emit('pty-exit', { exit_code: 1, session_id: 2 })

  await click(page, '[data-skip]')
  await shown(page, '[data-follow-start]').dblclick()
  await bridge.waitForCall('pty_spawn', 3)
  assert.equal(await page.getAttribute('[data-no-robot]', 'data-state'), 'unchecked')
  assert.equal((await lastSpawn(bridge)).args.includes('--no_robot'), false)

  await click(page, '[data-follow-stop]')
  await bridge.waitForCall('pty_kill')
  await click(page, '[data-nav-step="4"]')
  await shown(page, '[data-train-start]').dblclick()
  await bridge.waitForCall('pty_spawn', 4)
  await page.waitForSelector('[data-train-stop]')
  assert.equal((await bridge.calls('pty_kill')).length, 1)
})

// ---- keys go where the operator is ----

test('keys: Escape closes a dialog during a run and never reaches the script', async ({ openApp }) => {
  const { page, bridge } = await open(openApp)
  await startRecording(page, bridge)
  for (const [button, dialog] of [
    ['[data-settings]', 'settings'],
    ['[data-feedback]', 'feedback'],
  ]) {
    await click(page, button)
    await page.waitForSelector(`[data-dialog="${dialog}"]`)
    await page.keyboard.press('Escape')
    await page.waitForSelector(`[data-dialog="${dialog}"]`, { state: 'detached' })
  }
  assert.deepEqual(await writes(bridge), [])
  // With no dialog open the same key finishes the recording.
  await page.keyboard.press('Escape')
  await bridge.waitForCall('pty_write')
  assert.deepEqual(await writes(bridge), ['\x1b'])
})

// ---- readings as printed ----

test('training readings: exponent losses, abbreviated steps and the latest line of a chunk', async ({ openApp }) => {
  const { page, bridge } = await open(openApp, { lang: 'en' })
  await click(page, '[data-nav-step="4"]')
  await click(page, '[data-train-start]')
  await bridge.waitForCall('pty_spawn')
  await bridge.emit('pty-data', 'step:10K smpl:80K loss:9.1e-04\r\nstep:12K smpl:96K loss:4.3e-05\r\n')
  assert.equal(await text(page, '[data-train-step]'), 'Training: Step 12K / 50000')
  assert.equal(await text(page, '[data-train-loss]'), 'Loss: 4.3e-05')
  assert.equal(await page.getAttribute('[data-train-bar]', 'data-percent'), '24')
})

test('recording readings: a burst of countdown lines shows the latest', async ({ openApp }) => {
  const { page, bridge } = await open(openApp)
  await startRecording(page, bridge)
  await bridge.emit(
    'pty-data',
    '[RECORD] Ep 2 | 3s\r\n[RECORD] Ep 2 | 2s\r\n\x1b[38:2::255:0:0m[RESET]\x1b[0m Ep 2 | 10s\r\n',
  )
  assert.equal(await page.getAttribute('[data-phase-panel]', 'data-phase'), 'RESET')
  assert.equal(await text(page, '[data-countdown]'), '剩余 10s')
})

// ---- the episode count, the preview and the copy mark ----

test('custom episode count: whole numbers from 1 only, and the count used is shown', async ({ openApp }) => {
  const { page } = await open(openApp)
  await click(page, '[data-nav-step="3"]')
  for (const [typed, used, custom] of [
    ['-3', 30, false],
    ['0', 30, false],
    ['12.5', 30, false],
    ['12', 12, true],
  ]) {
    await page.fill('[data-custom-episodes]', typed)
    assert.equal(await text(page, '[data-episodes-used]'), `本次将录制 ${used} 集`, typed)
    assert.equal(await page.locator('[data-episodes-preset="30"][data-active]').count(), custom ? 0 : 1, typed)
    const classes = (await page.getAttribute('[data-custom-episodes]', 'class')).split(/\s+/)
    assert.equal(classes.includes('border-blue-500'), custom, typed)
  }
  // Left with a count it would not take, the field shows what is used: nothing, so the preset.
  await page.fill('[data-custom-episodes]', '-3')
  await page.locator('[data-custom-episodes]').blur()
  assert.equal(await page.inputValue('[data-custom-episodes]'), '')
  await click(page, '[data-to-console]')
  await click(page, '[data-preview-toggle]')
  assert.match(await text(page, '[data-preview-text]'), / --dataset\.num_episodes=30 /)
})

test('command preview: a shell line with quoted arguments; the run gets the raw argument', async ({ openApp }) => {
  const { page, bridge } = await open(openApp)
  await click(page, '[data-nav-step="3"]')
  await page.fill('[data-task]', 'say "hi" $(id)')
  await click(page, '[data-to-console]')
  await click(page, '[data-preview-toggle]')
  assert.match(await text(page, '[data-preview-text]'), / --dataset\.single_task='say "hi" \$\(id\)' /)
  await click(page, '[data-record-start]')
  await bridge.waitForCall('pty_spawn')
  assert.equal((await lastSpawn(bridge)).args[2], '--dataset.single_task=say "hi" $(id)')
})

test('command preview: the copied mark shows only after a copy that happened', async ({ openApp }) => {
  const { page } = await open(openApp)
  await click(page, '[data-nav-step="4"]')
  await click(page, '[data-preview-toggle]')
  await page.evaluate(() => {
    window.__refused = 0
    navigator.clipboard.writeText = () => Promise.reject(new Error('refused'))
    // The selection copy is the copy's last try: once it has refused, the copy is over.
    document.execCommand = () => (window.__refused++, false)
  })
  await click(page, '[data-preview-copy]')
  await page.waitForFunction(() => window.__refused === 1)
  const mark = () => /已复制/.test(document.querySelector('[data-preview-copy]').innerText)
  assert.equal(await comes(page, mark, 500), false, 'a refused copy shows the copied mark')
  assert.match(await text(page, '[data-preview-copy]'), /^\s*复制\s*$/)
  await page.evaluate(() => {
    window.__copied = []
    navigator.clipboard.writeText = (t) => (window.__copied.push(t), Promise.resolve())
  })
  await click(page, '[data-preview-copy]')
  await page.waitForFunction(() => /已复制/.test(document.querySelector('[data-preview-copy]').innerText))
  assert.match(await page.evaluate(() => window.__copied[0]), /lerobot\.scripts\.lerobot_train/)
})

// ---- the rollout's model is fixed while it runs ----

test('autonomous run: the checkpoint list and path field are locked while the run is alive', async ({ openApp }) => {
  const { page, bridge } = await openRollout(openApp)
  await click(page, '[data-toggle-list]')
  await click(page, '[data-rollout-start]')
  await bridge.waitForCall('pty_spawn')
  assert.equal(await page.locator('[data-checkpoint-row]').nth(1).isDisabled(), true)
  assert.equal(await page.locator('[data-checkpoint-path]').isDisabled(), true)
  await page.locator('[data-checkpoint-row]').nth(1).click({ force: true })
  assert.equal(await text(page, '[data-current-model]'), 'act_bv2pro_pick_place · 最新保存权重 (last)')
  await click(page, '[data-estop]')
  await page.waitForSelector('[data-rollout-start]')
  assert.equal(await page.locator('[data-checkpoint-path]').isDisabled(), false)
})

// ---- the frame at the narrowest window, and the settings caption ----

for (const lang of ['en', 'zh']) {
  test(`header at 960 pixels in ${lang}: nothing clipped or squeezed`, async ({ openApp }) => {
    const { page, bridge } = await openApp({
      storage: { borvane_studio_lang_v1: lang },
      viewport: { width: 960, height: 640 },
    })
    await bridge.waitForCall('cmd_check_app_update')
    const m = await page.evaluate(() => {
      const box = (css) => document.querySelector(css).getBoundingClientRect()
      const header = document.querySelector('header')
      return {
        overflow: header.scrollWidth - header.clientWidth,
        logo: box('header img').width,
        title: box('[data-app-title]').width,
        titleClipped:
          document.querySelector('[data-app-title]').scrollHeight >
          document.querySelector('[data-app-title]').clientHeight + 1,
        settingsRight: box('[data-settings]').right,
        navRight: box('header nav').right,
        langLeft: box('[data-lang-toggle]').left,
        steps: [...document.querySelectorAll('[data-nav-step]')].map((b) => b.getBoundingClientRect().right),
      }
    })
    assert.equal(m.overflow, 0)
    assert.ok(m.logo >= 90, `wordmark ${m.logo}`)
    assert.ok(m.title >= 80 && !m.titleClipped, `title ${m.title}`)
    assert.ok(m.settingsRight <= 960, `settings ends at ${m.settingsRight}`)
    assert.ok(Math.max(...m.steps) <= m.navRight && m.navRight <= m.langLeft, JSON.stringify(m))
  })
}

test('settings: the address caption focuses its field; only the link opens the guide', async ({ openApp }) => {
  const { page } = await open(openApp)
  await page.click('[data-settings]')
  await page.waitForSelector('[data-dialog="settings"]')
  await page.locator('label[for="settings-pi-ip"]').click({ position: { x: 4, y: 4 } })
  assert.equal(await page.locator('[data-dialog="pi-guide"]').count(), 0)
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-field')), 'piIp')
  await page.click('[data-pi-guide]')
  await page.waitForSelector('[data-dialog="pi-guide"]')
})

test('dialog overlay: slate at 30 % with a 4-pixel blur', async ({ openApp }) => {
  const { page } = await open(openApp)
  await page.click('[data-settings]')
  await page.waitForSelector('[data-dialog="settings"]')
  const filter = await page.evaluate(() => {
    const overlay = [...document.querySelectorAll('body > *, [data-reka-portal] *, div')].find((e) =>
      e.className?.includes?.('backdrop-blur'),
    )
    return getComputedStyle(overlay).backdropFilter
  })
  assert.equal(filter, 'blur(4px)')
})
