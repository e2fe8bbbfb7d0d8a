// The four workflow pages in Chromium with the stand-in host: the command lines
// they send, the keys, and how they follow the scripts' output.
import assert from 'node:assert/strict'
import { test } from './harness.mjs'

const WS = '/home/op/borvane'
const PY = `${WS}/lerobot_borvane/.venv/bin/python`
const LR = `${WS}/lerobot_borvane`

function workspace(extra = {}) {
  return {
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
const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 50)))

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
  // A marker split between two chunks is missed.
  await bridge.emit('pty-data', '[RECORD] Ep')
  await bridge.emit('pty-data', ' 3 | 40s')
  assert.equal(await text(page, '[data-countdown]'), '剩余 9s')

  await click(page, '[data-key-next]')
  await click(page, '[data-key-rerecord]')
  await click(page, '[data-key-finish]')
  assert.deepEqual(await writes(bridge), ['\x1b[C', 'r', '\x1b'])

  await click(page, '[data-nav-step="4"]')
  await bridge.waitForCall('pty_kill')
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

test('training: the weight check loads the default folder, not the first checkpoint', async ({ openApp }) => {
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
  assert.equal(spawn.args[2], `${WS}/outputs/act_bv2pro_pick_place/checkpoints/050000/pretrained_model`)
})

test('autonomous run: checkpoint choice, phases, keys and the emergency stop', async ({ openApp }) => {
  const last = `${WS}/outputs/act_bv2pro_pick_place/checkpoints/last/pretrained_model`
  const step = `${WS}/outputs/act_bv2pro_pick_place/checkpoints/050000/pretrained_model`
  const { page, bridge } = await open(openApp, { env: { checkpoints: [last, step] } })
  await click(page, '[data-nav-step="5"]')
  // Nothing runs: the stop still reaches the host.
  await click(page, '[data-estop]')
  await bridge.waitForCall('pty_kill')

  assert.equal(await text(page, '[data-current-model]'), '最新保存权重 (last)')
  await click(page, '[data-toggle-list]')
  assert.equal(await page.locator('[data-checkpoint-row]').count(), 2)
  await page.locator('[data-checkpoint-row]').nth(1).click()
  assert.equal(await page.locator('[data-checkpoint-panel]').count(), 0)
  assert.equal(await text(page, '[data-current-model]'), '第 50,000 步权重 (050000)')

  await click(page, '[data-rollout-start]')
  await bridge.waitForCall('pty_spawn')
  const spawn = await lastSpawn(bridge)
  assert.deepEqual(spawn.args.slice(0, 3), [
    `${LR}/examples/borvane/evaluate_bi.py`,
    `--policy.path=${step}`,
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
