import assert from 'node:assert/strict'
import { componentUid, emitFrom, test } from './harness.mjs'

test('Escape closes a dialog through its owner, which can open it again', async ({ openApp }) => {
  const { page } = await openApp()
  for (const [button, dialog] of [
    ['[data-settings]', 'settings'],
    ['[data-feedback]', 'feedback'],
  ]) {
    for (let round = 0; round < 2; round++) {
      await page.click(button)
      await page.waitForSelector(`[data-dialog="${dialog}"]`)
      await page.keyboard.press('Escape')
      await page.waitForSelector(`[data-dialog="${dialog}"]`, { state: 'detached' })
    }
  }
})

test('a disabled kit button is faded and ignores clicks', async ({ openApp }) => {
  const { page, bridge } = await openApp()
  await bridge.waitForCall('cmd_check_app_update')
  const checks = (await bridge.calls('cmd_get_hardware_status')).length
  await page.click('[data-settings]')
  await page.fill('[data-field="piIp"]', '10.1.1.1')
  await page.$eval('[data-save]', (b) => (b.disabled = true))
  const look = await page.$eval('[data-save]', (b) => [getComputedStyle(b).opacity, getComputedStyle(b).pointerEvents])
  assert.deepEqual(look, ['0.45', 'none'])
  await page.click('[data-save]', { force: true })
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)))
  assert.ok(await page.$('[data-dialog="settings"]'), 'dialog stays open')
  assert.equal((await bridge.calls('cmd_get_hardware_status')).length, checks)
})

test('frame text cannot be selected; fields can be edited and selected', async ({ openApp }) => {
  const { page } = await openApp()
  await page.click('[data-app-title]', { clickCount: 3 })
  assert.equal(await page.evaluate(() => window.getSelection().toString()), '')
  assert.equal(await page.$eval('#studio-app-root', (el) => getComputedStyle(el).userSelect), 'none')

  await page.click('[data-settings]')
  const field = '[data-field="pythonPath"]'
  await page.fill(field, '/opt/py')
  await page.type(field, '3')
  assert.equal(await page.inputValue(field), '/opt/py3')
  await page.click(field, { clickCount: 3 })
  assert.equal(await page.$eval(field, (el) => el.value.slice(el.selectionStart, el.selectionEnd)), '/opt/py3')
})

test('without a host the frame still draws and keeps its placeholders', async ({ openApp }) => {
  const { page, console: lines } = await openApp({ noHost: true })
  await page.waitForFunction(() => document.querySelectorAll('[data-nav-step]').length === 5)
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)))
  assert.ok(lines.some((l) => l.includes('Failed to load system info and workspace')), lines.join('\n'))
  assert.equal(await page.$('[data-nav-step][data-done]'), null)
})

test('navigation: done marks, restored and stored progress', async ({ openApp }) => {
  const { page, bridge } = await openApp({
    storage: { borvane_studio_progress_v2: JSON.stringify({ currentStep: 7, completedStages: [1, 2] }) },
    table: {
      cmd_detect_workspace_env: {
        ok: {
          workspace_dir: '/w', lerobot_dir: '/w/lerobot_borvane', python_path: 'python3', detected_ports: [],
          checkpoints: ['/w/outputs/c'], calibration_exists: false, datasets: [],
        },
      },
    },
  })
  await bridge.waitForCall('cmd_check_app_update')
  await page.waitForSelector('[data-nav-step="1"].font-bold')
  const done = await page.$$eval('[data-nav-step][data-done]', (els) => els.map((e) => e.dataset.navStep))
  assert.deepEqual(done, ['4'])
  await page.click('[data-nav-step="3"]')
  await page.waitForSelector('[data-nav-step="3"].font-bold')
  const progress = JSON.parse(await page.evaluate(() => localStorage.getItem('borvane_studio_progress_v2')))
  assert.deepEqual(progress, { currentStep: 3, completedStages: [2, 4] })
  assert.equal(await emitFrom(page, 'TeleopRecord', 'next-stage'), 'ok')
  await page.waitForSelector('[data-nav-step="4"].font-bold')
  assert.deepEqual(
    JSON.parse(await page.evaluate(() => localStorage.getItem('borvane_studio_progress_v2'))).completedStages,
    [2, 4, 3],
  )
})

test('a visited step page is kept alive across step changes', async ({ openApp }) => {
  const { page } = await openApp()
  await page.click('[data-nav-step="3"]')
  await page.waitForSelector('[data-nav-step="3"].font-bold')
  const first = await componentUid(page, 'TeleopRecord')
  assert.notEqual(first, null)
  await page.click('[data-nav-step="4"]')
  await page.waitForSelector('[data-nav-step="4"].font-bold')
  assert.equal(await componentUid(page, 'TeleopRecord'), null)
  await page.click('[data-nav-step="3"]')
  await page.waitForSelector('[data-nav-step="3"].font-bold')
  assert.equal(await componentUid(page, 'TeleopRecord'), first)
})
