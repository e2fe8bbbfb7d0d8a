// The settings, update, changelog and issue-report dialogs in Chromium, with
// the bridge double standing in for the host.
import assert from 'node:assert/strict'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { test } from './harness.mjs'

// A 2 x 1 PNG (one red, one blue pixel).
const PNG_BASE64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAEElEQVR4nGP4z8DAwMDAAAAM/gH/ZC3n4AAAAABJRU5ErkJggg=='

// Another picture: 1 x 1.
const OTHER_PNG_BASE64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='

const UPDATE = {
  has_update: true,
  current_version: '0.2.1',
  latest_version: '0.3.0',
  notes: '支持新的夹爪\n修复串口重连',
  pub_date: '2026-12-01T08:00:00Z',
  download_url: 'https://releases.test/Borvane_Studio_0.3.0.AppImage',
  platform_key: 'linux-x86_64',
  error: null,
  signature: 'c2lnbmF0dXJl',
}

const progress = (patch) => ({
  downloaded_bytes: 0,
  total_bytes: 0,
  percent: 0,
  status: 'downloading',
  message: null,
  file_path: null,
  ...patch,
})

async function openFeedback(page) {
  await page.click('[data-feedback]')
  await page.waitForSelector('[data-dialog="feedback"]')
  await page.waitForSelector('[data-preview] img')
  return page.getAttribute('[data-preview] img', 'src')
}

test('the report dialog captures the frame without the dialog when it opens', async ({ openApp }) => {
  const { page, bridge } = await openApp()
  await bridge.waitForCall('cmd_check_app_update')
  const shot = await openFeedback(page)
  assert.match(shot, /^data:image\/png;base64,/)

  const picture = await page.evaluate(async (src) => {
    const img = new Image()
    img.src = src
    await img.decode()
    const canvas = document.createElement('canvas')
    canvas.width = img.width
    canvas.height = img.height
    const g = canvas.getContext('2d', { willReadFrequently: true })
    g.drawImage(img, 0, 0)
    const at = (x, y) => Array.from(g.getImageData(x, y, 1, 1).data.slice(0, 3))
    const root = document.getElementById('studio-app-root').getBoundingClientRect()
    // The dialog's title sits over empty page background: in the picture that
    // area must hold no dark pixel of the title's text.
    const title = document.querySelector('[data-dialog="feedback"] h2').getBoundingClientRect()
    const area = g.getImageData(
      Math.round(title.left),
      Math.round(title.top),
      Math.round(title.width),
      Math.round(title.height),
    ).data
    let darkest = 255
    for (let i = 0; i < area.length; i += 4) darkest = Math.min(darkest, area[i], area[i + 1], area[i + 2])
    return {
      size: [img.width, img.height],
      root: [Math.round(root.width), Math.round(root.height)],
      header: at(600, 8),
      darkestUnderTitle: darkest,
    }
  }, shot)
  assert.deepEqual(picture.size, picture.root)
  // The overlay (slate at 30 %) would darken the white header.
  assert.deepEqual(picture.header, [255, 255, 255])
  assert.ok(picture.darkestUnderTitle > 200, JSON.stringify(picture))

  const badge = await page.textContent('[data-screenshot-badge]')
  assert.equal(badge.trim(), '已附带截图')
})

test('pasting text changes nothing; pasting an image replaces the screenshot', async ({ openApp }) => {
  const { page } = await openApp()
  const first = await openFeedback(page)
  const paste = (withImage, image = PNG_BASE64) =>
    page.evaluate(
      ([png, withImage]) => {
        const data = new DataTransfer()
        data.items.add('just text', 'text/plain')
        if (withImage) {
          const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0))
          data.items.add(new File([bytes], 'pasted.png', { type: 'image/png' }))
        }
        window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data }))
      },
      [image, withImage],
    )
  // Every picture the preview shows from here on, in order.
  await page.evaluate(() => {
    window.__shown = []
    new MutationObserver(() => {
      const src = document.querySelector('[data-preview] img')?.getAttribute('src')
      if (src !== window.__shown.at(-1)) window.__shown.push(src)
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] })
  })
  await paste(false)
  await paste(true)
  const pasted = `data:image/png;base64,${PNG_BASE64}`
  await page.waitForFunction((src) => document.querySelector('[data-preview] img')?.getAttribute('src') === src, pasted)
  // The text paste changed nothing before the image paste arrived.
  assert.deepEqual(await page.evaluate(() => window.__shown), [pasted])
  assert.notEqual(first, pasted)

  // While the dialog is closed a paste is not the dialog's: opened again, it
  // shows the last picture until its new capture replaces it, never the paste.
  await page.keyboard.press('Escape')
  await page.waitForSelector('[data-dialog="feedback"]', { state: 'detached' })
  await paste(true, OTHER_PNG_BASE64)
  await page.evaluate(() => (window.__shown = []))
  await page.click('[data-feedback]')
  await page.waitForSelector('[data-dialog="feedback"]')
  await page.waitForFunction((src) => {
    const now = document.querySelector('[data-preview] img')?.getAttribute('src')
    return !!now && now !== src
  }, pasted)
  const shown = await page.evaluate(() => window.__shown)
  assert.ok(!shown.includes(`data:image/png;base64,${OTHER_PNG_BASE64}`), 'the paste while closed was shown')
  assert.match(shown.at(-1), /^data:image\/png;base64,/)
})

test('a removed screenshot can be chosen again from the same file', async ({ openApp }) => {
  const { page, bridge } = await openApp()
  await openFeedback(page)
  const dir = mkdtempSync(join(tmpdir(), 'borvane-dialogs-'))
  try {
    const file = join(dir, 'board.png')
    writeFileSync(file, Buffer.from(PNG_BASE64, 'base64'))
    const expected = `data:image/png;base64,${PNG_BASE64}`
    const shown = () => page.getAttribute('[data-preview] img', 'src')

    await page.setInputFiles('[data-file-input]', file)
    await page.waitForFunction(
      (src) => document.querySelector('[data-preview] img')?.getAttribute('src') === src,
      expected,
    )
    await page.click('[data-remove]')
    await page.waitForSelector('[data-drop-area]')
    assert.equal(await page.$('[data-screenshot-badge]'), null)
    await page.setInputFiles('[data-file-input]', file)
    await page.waitForSelector('[data-preview] img')
    assert.equal(await shown(), expected)

    await page.click('[data-submit]')
    await page.waitForSelector('[data-error-box]')
    const [call] = await bridge.calls('cmd_submit_feedback_report')
    assert.equal(call.args.payload.screenshot_base64, expected)
    // The double has no answer for the command: its refusal is shown as it is.
    assert.equal((await page.textContent('[data-error-box]')).trim(), 'no answer for cmd_submit_feedback_report')
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
})

test('a report sends the shell records and shows its identifier', async ({ openApp }) => {
  const { page, bridge } = await openApp({
    storage: { borvane_studio_lang_v1: 'en' },
    table: {
      cmd_submit_feedback_report: {
        ok: {
          success: true,
          report_id: 'report_20261215_034132_8a5b',
          report_url: 'https://x/d.json',
          screenshot_url: null,
          error: null,
        },
      },
    },
  })
  await bridge.waitForCall('cmd_check_app_update')
  await openFeedback(page)
  await page.fill('[data-contact]', '  op@example.com ')
  await page.click('[data-submit]')
  await page.waitForSelector('[data-success]')
  assert.equal((await page.textContent('[data-report-id]')).trim(), 'report_20261215_034132_8a5b')
  assert.equal((await page.textContent('[data-dismiss]')).trim(), 'Done')

  const [{ args }] = await bridge.calls('cmd_submit_feedback_report')
  const p = args.payload
  assert.equal(p.description, '用户未填写具体描述')
  assert.equal(p.contact, 'op@example.com')
  assert.equal(p.client_version, '0.2.1')
  assert.deepEqual([p.os, p.arch], ['linux', 'x86_64'])
  // The hardware status in the shell's camelCase copy; the software check failed here, so its placeholder goes.
  assert.equal(p.hardware_status.masterArms.leftPort, '/dev/ttyACM0')
  assert.equal(p.system_env.git.status_message, '正在检测代码仓库状态...')
  assert.deepEqual(p.console_errors, [])
})

test('settings: a save stores the copy and runs the hardware check alone', async ({ openApp }) => {
  const { page, bridge } = await openApp()
  await bridge.waitForCall('cmd_check_app_update')
  await page.click('[data-settings]')
  await page.waitForSelector('[data-dialog="settings"]')
  await page.waitForFunction(() => document.querySelector('[data-version]')?.textContent === 'v0.2.1')
  await bridge.clearCalls()

  await page.fill('[data-field="piIp"]', '')
  await page.fill('[data-field="leftMasterPort"]', '/dev/ttyUSB7')
  await page.click('[data-save]')
  await page.waitForSelector('[data-dialog="settings"]', { state: 'detached' })
  await bridge.waitForCall('cmd_get_hardware_status')
  // Any call the save started lands before this one.
  await page.evaluate(() => window.__BORVANE__.invoke('test_sentinel').catch(() => {}))

  const names = (await bridge.calls()).map((c) => c.cmd)
  assert.deepEqual(names, ['cmd_get_hardware_status', 'test_sentinel'])
  const [{ args }] = await bridge.calls('cmd_get_hardware_status')
  assert.deepEqual(args, { piIp: '', leftPort: '/dev/ttyUSB7', rightPort: '/dev/ttyACM1' })
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('borvane_studio_config_v2')))
  assert.equal(stored.piIp, '')
  assert.equal(stored.robotModel, 'borvane2pro')
})

test('settings: a found update closes settings and opens the download; the status line stays', async ({ openApp }) => {
  const { page, bridge } = await openApp({
    table: {
      cmd_check_app_update: {
        seq: [{ ok: { ...UPDATE, has_update: false, latest_version: '0.2.1' } }, { ok: UPDATE }],
      },
      cmd_download_and_install_update: { ok: '/tmp/Borvane_Studio_0.3.0.AppImage' },
      cmd_apply_update_and_restart: { hold: true },
    },
  })
  await bridge.waitForCall('cmd_check_app_update')
  assert.equal(await page.$('[data-dialog="update"]'), null)

  await page.click('[data-settings]')
  await page.click('[data-check-update]')
  await page.waitForSelector('[data-dialog="update"][data-phase="idle"]')
  assert.equal(await page.$('[data-dialog="settings"]'), null)
  assert.equal((await page.textContent('[data-latest]')).trim(), 'v0.3.0')

  await page.click('[data-download]')
  const [start] = await bridge.calls('cmd_download_and_install_update')
  assert.deepEqual(start.args, {
    downloadUrl: UPDATE.download_url,
    filename: null,
    signature: UPDATE.signature,
    version: UPDATE.latest_version,
  })
  await bridge.emit(
    'update-download-progress',
    progress({ downloaded_bytes: 3 * 1048576, total_bytes: 12 * 1048576, percent: 25 }),
  )
  await page.waitForFunction(() => document.querySelector('[data-percent]')?.textContent.trim() === '25%')
  assert.equal((await page.textContent('[data-sizes]')).trim(), '3.0 MB / 12.0 MB')

  // Background: the dialog closes, the settings still know about the update.
  await page.click('[data-dismiss]')
  await page.waitForSelector('[data-dialog="update"]', { state: 'detached' })
  await page.click('[data-settings]')
  await page.waitForSelector('[data-update-status][data-status="has-update"]')
  assert.equal((await page.textContent('[data-update-status]')).trim(), '发现新版本 v0.3.0')
  await page.keyboard.press('Escape')

  await bridge.emit(
    'update-download-progress',
    progress({ status: 'finished', downloaded_bytes: 12, total_bytes: 12, percent: 100, file_path: '/tmp/b.AppImage' }),
  )
  await bridge.waitForCall('cmd_apply_update_and_restart')
  const [restart] = await bridge.calls('cmd_apply_update_and_restart')
  assert.deepEqual(restart.args, { filePath: '/tmp/b.AppImage' })
})

test('the changelog opens over the settings and closes back to them', async ({ openApp }) => {
  const { page, bridge } = await openApp({ storage: { borvane_studio_lang_v1: 'en' } })
  await bridge.waitForCall('cmd_check_app_update')
  await page.click('[data-settings]')
  await page.click('[data-open-changelog]')
  await page.waitForSelector('[data-dialog="changelog"]')
  assert.equal((await page.textContent('[data-current-version]')).trim(), 'Current v0.2.1')
  const entries = await page.$$eval('[data-entry]', (els) =>
    els.map((e) => [e.dataset.entry, e.hasAttribute('data-highlighted'), !!e.querySelector('[data-current-tag]')]),
  )
  assert.deepEqual(entries, [
    ['0.2.1', true, true],
    ['0.2.0', false, false],
    ['0.1.0', false, false],
  ])
  await page.click('[data-dialog="changelog"] [data-close]')
  await page.waitForSelector('[data-dialog="changelog"]', { state: 'detached' })
  assert.ok(await page.$('[data-dialog="settings"]'))
})

test('start-up offers an update quietly, and only when there is one', async ({ openApp }) => {
  const quiet = await openApp({
    table: {
      cmd_check_app_update: {
        ok: { ...UPDATE, has_update: false, latest_version: '', error: '检查更新失败: status code 404' },
      },
    },
  })
  await quiet.bridge.waitForCall('cmd_check_app_update')
  // The answer is taken and drawn by the second frame after the call.
  await quiet.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
  assert.equal(await quiet.page.$('[role="dialog"]'), null)

  const { page, bridge } = await openApp({ table: { cmd_check_app_update: { ok: UPDATE } } })
  await page.waitForSelector('[data-dialog="update"][data-phase="idle"]')
  const [check] = await bridge.calls('cmd_check_app_update')
  assert.deepEqual(check.args, { customUrl: null })
  assert.equal((await page.textContent('[data-notes] p')).trim(), '支持新的夹爪\n修复串口重连')
  assert.equal((await page.textContent('[data-current]')).trim(), '当前版本 v0.2.1')
})
