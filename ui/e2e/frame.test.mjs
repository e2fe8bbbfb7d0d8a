import assert from 'node:assert/strict'
import { componentUid, defaultTable, emitFrom, test } from './harness.mjs'

// Polls `done` until it holds, failing with `why()` after a generous deadline.
async function waitUntil(done, why, timeout = 15000) {
  const deadline = Date.now() + timeout
  while (!done()) {
    assert.ok(Date.now() < deadline, why())
    await new Promise((r) => setTimeout(r, 20))
  }
}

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
  const answer = defaultTable().cmd_check_app_update
  // The start-up check answers; the one the settings button starts stays open.
  const { page, bridge } = await openApp({ table: { cmd_check_app_update: { seq: [answer, { hold: true }] } } })
  await bridge.waitForCall('cmd_check_app_update')
  await page.click('[data-settings]')
  await page.click('[data-check-update]')
  await page.waitForSelector('[data-check-update]:disabled')
  const look = await page.$eval('[data-check-update]', (b) => [
    getComputedStyle(b).opacity,
    getComputedStyle(b).pointerEvents,
  ])
  assert.deepEqual(look, ['0.45', 'none'])
  await page.click('[data-check-update]', { force: true })
  // Any call the click started lands before this one.
  await page.evaluate(() => window.__BORVANE__.invoke('test_sentinel').catch(() => {}))
  assert.deepEqual(
    (await bridge.calls()).map((c) => c.cmd).filter((cmd) => cmd === 'cmd_check_app_update' || cmd === 'test_sentinel'),
    ['cmd_check_app_update', 'cmd_check_app_update', 'test_sentinel'],
  )
  assert.ok(await bridge.release('cmd_check_app_update', answer))
  await page.waitForSelector('[data-check-update]:enabled')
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
  await waitUntil(
    () => lines.some((l) => l.includes('Failed to load system info and workspace')),
    () => lines.join('\n'),
  )
  assert.equal(await page.$('[data-nav-step][data-done]'), null)
})

test('navigation: done marks, restored and stored progress', async ({ openApp }) => {
  const { page, bridge } = await openApp({
    storage: { borvane_studio_progress_v2: JSON.stringify({ currentStep: 7, completedStages: [1, 2] }) },
    table: {
      cmd_detect_workspace_env: {
        ok: {
          workspace_dir: '/w',
          lerobot_dir: '/w/lerobot_borvane',
          python_path: 'python3',
          detected_ports: [],
          checkpoints: ['/w/outputs/c'],
          calibration_exists: false,
          datasets: [],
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
