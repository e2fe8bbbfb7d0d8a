// Pictures of the frame for a person to look at: both languages, the terminal
// collapsed, expanded and full screen, and the settings dialog.
// Usage: node e2e/screenshots.mjs OUTPUT_FOLDER
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { launchChromium, openInterface, serveInterface } from './harness.mjs'

const out = process.argv[2]
if (!out) {
  console.error('usage: node e2e/screenshots.mjs OUTPUT_FOLDER')
  process.exit(2)
}
mkdirSync(out, { recursive: true })

const served = await serveInterface()
const browser = await launchChromium()
try {
  for (const lang of ['zh', 'en']) {
    const { page, bridge, context } = await openInterface(browser, served.base, {
      storage: { borvane_studio_lang_v1: lang },
      table: {
        cmd_detect_workspace_env: {
          ok: {
            workspace_dir: '/home/op/borvane',
            lerobot_dir: '/home/op/borvane/lerobot_borvane',
            python_path: '/home/op/borvane/lerobot_borvane/.venv/bin/python',
            detected_ports: ['/dev/ttyACM0', '/dev/ttyACM1'],
            checkpoints: [],
            calibration_exists: true,
            datasets: [{ repo_id: 'local/bv2pro_pick_place', total_episodes: 12 }],
          },
        },
      },
    })
    await bridge.waitForCall('cmd_check_app_update')
    await page.screenshot({ path: join(out, `frame-${lang}-collapsed.png`) })

    await page.click('[data-settings]')
    await page.waitForSelector('[data-dialog="settings"]')
    await page.screenshot({ path: join(out, `settings-${lang}.png`) })
    await page.keyboard.press('Escape')
    await page.waitForSelector('[data-dialog="settings"]', { state: 'detached' })

    await page.click('[data-toggle]')
    await bridge.emit('pty-data', '\x1b[1;34m▶ [录制示范数据]\x1b[0m\r\nepisode 1/10 recording...\r\n')
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)))
    await page.screenshot({ path: join(out, `frame-${lang}-expanded.png`) })

    await page.click('[data-fullscreen]')
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)))
    await page.screenshot({ path: join(out, `frame-${lang}-fullscreen.png`) })
    await context.close()
  }
} finally {
  await browser.close()
  await served.close()
}
console.log('screenshots written to ' + out)
