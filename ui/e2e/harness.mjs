// Drives the built interface (ui/dist) in Debian's Chromium with a stand-in for
// the host bridge. Test files in this folder (*.test.mjs, run by Playwright
// Test with playwright.config.mjs) take `test` from here: its `openApp` fixture
// opens the interface in a fresh browser context, closed after the test.
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { existsSync } from 'node:fs'
import { extname, join, normalize, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium, test as base } from '@playwright/test'

const here = dirname(fileURLToPath(import.meta.url))
export const DIST = join(here, '..', 'dist')
const DOUBLE = join(here, 'bridge-double.js')

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.ico': 'image/vnd.microsoft.icon',
}

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

// Answers a fresh interface's start-up as a plausible Linux machine would.
// Tests override single commands through openApp({ table }).
export function defaultTable() {
  return {
    cmd_get_system_info: {
      ok: {
        os: 'linux',
        os_name: 'Debian GNU/Linux 12',
        arch: 'x86_64',
        in_dialout_group: true,
        default_shell: '/bin/bash',
      },
    },
    cmd_detect_workspace_env: {
      ok: {
        workspace_dir: '/home/op/borvane',
        lerobot_dir: '/home/op/borvane/lerobot_borvane',
        python_path: '/home/op/borvane/lerobot_borvane/.venv/bin/python',
        detected_ports: [],
        checkpoints: [],
        calibration_exists: false,
        datasets: [],
      },
    },
    cmd_get_hardware_status: {
      ok: {
        pi_ip: '192.168.10.2',
        pi_reachable: false,
        zmq_port_5555_open: false,
        zmq_port_5556_open: false,
        master_arms: {
          left_port: '/dev/ttyACM0',
          right_port: '/dev/ttyACM1',
          left_connected: false,
          right_connected: false,
        },
        cameras: [],
        permission_ok: true,
        permission_hint: null,
      },
    },
    cmd_check_software_env: { err: 'no software check in this test' },
    cmd_get_app_version: { ok: { version: '0.2.1', name: 'Borvane Studio', os: 'linux', arch: 'x86_64' } },
    cmd_check_app_update: {
      ok: {
        has_update: false,
        current_version: '0.2.1',
        latest_version: '0.2.1',
        notes: '',
        pub_date: null,
        download_url: null,
        platform_key: 'linux-x86_64',
        error: null,
        signature: null,
      },
    },
    cmd_scan_serial_ports: { ok: [] },
    cmd_scan_serial_devices: { ok: [] },
    cmd_checkpoint_exists: { ok: true },
    cmd_output_checkpoints: { ok: [] },
    cmd_open_file_folder: { err: '路径不存在: /nonexistent' },
    pty_spawn: { ok: null },
    pty_write: { ok: null },
    pty_resize: { ok: null },
    pty_kill: { ok: null },
    pty_is_running: { ok: false },
    pty_current_run: { ok: null },
  }
}

function serve() {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname))
    const file = join(DIST, path === '/' ? 'index.html' : path)
    if (!file.startsWith(DIST) || !existsSync(file)) {
      res.writeHead(404).end()
      return
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] || 'application/octet-stream' })
    res.end(await readFile(file))
  })
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)))
}

export const CHROMIUM = '/usr/bin/chromium'

// Serves ui/dist on loopback; answers its base address and a close function.
export async function serveInterface() {
  if (!existsSync(join(DIST, 'index.html'))) throw new Error('ui/dist is missing: run npm run build first')
  const server = await serve()
  const base = `http://127.0.0.1:${server.address().port}/`
  return { base, close: () => new Promise((r) => server.close(r)) }
}

// Opens the interface in a fresh context of `browser`. Options: table (bridge
// answers merged over defaultTable()), noHost (no bridge at all), storage
// (localStorage entries present before the first load), locale, viewport.
export async function openInterface(browser, base, opts = {}) {
  const context = await browser.newContext({
    locale: opts.locale ?? 'zh-CN',
    viewport: opts.viewport ?? { width: 1200, height: 820 },
  })
  const table = { ...defaultTable(), ...(opts.table || {}) }
  await context.addInitScript(
    ([storage, table, noHost]) => {
      if (!sessionStorage.getItem('__seeded')) {
        sessionStorage.setItem('__seeded', '1')
        for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v)
      }
      if (!noHost) window.__BRIDGE_TABLE__ = table
    },
    [opts.storage || {}, table, !!opts.noHost],
  )
  if (!opts.noHost) await context.addInitScript(await readFile(DOUBLE, 'utf8'))
  const page = await context.newPage()
  const consoleLines = []
  page.on('console', (m) => consoleLines.push(m.text()))
  page.on('pageerror', (e) => consoleLines.push('pageerror: ' + e.message))
  await page.goto(base)
  await page.waitForSelector('#studio-app-root')
  return { page, context, console: consoleLines, bridge: bridgeOf(page) }
}

// Chromium as the tests launch it, for scripts that run outside the test runner.
export function launchChromium() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS })
}

export const test = base.extend({
  // One server for all tests of a worker; `browser` is Playwright's own, launched
  // as playwright.config.mjs says.
  interfaceBase: [
    async ({}, use) => {
      const served = await serveInterface()
      await use(served.base)
      await served.close()
    },
    { scope: 'worker' },
  ],
  openApp: async ({ browser, interfaceBase }, use, testInfo) => {
    const opened = []
    await use(async (opts) => {
      const app = await openInterface(browser, interfaceBase, opts)
      opened.push(app)
      return app
    })
    if (testInfo.status !== testInfo.expectedStatus) {
      for (const app of opened) {
        if (app.console.length)
          await testInfo.attach('console', { body: app.console.slice(-15).join('\n'), contentType: 'text/plain' })
      }
    }
    for (const app of opened) await app.context.close().catch(() => {})
  },
})

// Finds a mounted component by name in the page's component tree (pages are
// reached this way whatever they draw). Returns its uid, or null.
const FIND_COMPONENT = `(name) => {
  const walkVNode = (v) => {
    if (!v) return null
    if (v.component) return walk(v.component)
    if (Array.isArray(v.children)) for (const c of v.children) {
      const found = walkVNode(c)
      if (found) return found
    }
    return null
  }
  const walk = (inst) => ((inst.type.__name || inst.type.name) === name ? inst : walkVNode(inst.subTree))
  return walk(document.querySelector('#app')._vnode.component)
}`

export function componentUid(page, component) {
  return page.evaluate(([find, name]) => (0, eval)(find)(name)?.uid ?? null, [FIND_COMPONENT, component])
}

// Emits a page's event as the page itself would. Answers 'ok' or why not.
export function emitFrom(page, component, event, payload) {
  return page.evaluate(
    ([find, name, event, payload]) => {
      const found = (0, eval)(find)(name)
      if (!found) return 'no ' + name
      found.emit(event, payload)
      return 'ok'
    },
    [FIND_COMPONENT, component, event, payload],
  )
}

function bridgeOf(page) {
  return {
    calls: (cmd) => page.evaluate((cmd) => window.__bridgeDouble.calls.filter((c) => !cmd || c.cmd === cmd), cmd),
    emit: (event, payload) => page.evaluate(([e, p]) => window.__bridgeDouble.emit(e, p), [event, payload]),
    release: (cmd, entry) => page.evaluate(([c, e]) => window.__bridgeDouble.release(c, e), [cmd, entry]),
    waitForCall: (cmd, count = 1) =>
      page.waitForFunction(
        ([c, n]) => window.__bridgeDouble.calls.filter((x) => x.cmd === c).length >= n,
        [cmd, count],
      ),
    clearCalls: () => page.evaluate(() => window.__bridgeDouble.calls.splice(0)),
  }
}
