import assert from 'node:assert/strict'
import { test } from './harness.mjs'

// Visible text of the terminal widget, one string per row.
async function screenRows(page) {
  return page.$$eval('[data-terminal] .xterm-rows > div', (rows) =>
    rows.map((r) => r.textContent.replace(/\u00a0/g, ' ').trimEnd()),
  )
}

async function waitForRow(page, text) {
  await page.waitForFunction(
    (text) =>
      [...document.querySelectorAll('[data-terminal] .xterm-rows > div')].some((r) =>
        r.textContent.replace(/\u00a0/g, ' ').includes(text),
      ),
    text,
  )
}

const state = (page) => page.getAttribute('[data-terminal-pane]', 'data-state')

test('pty-exit 0 prints Done and collapses; 2 prints the failure line and expands', async ({ openApp }) => {
  const { page, bridge } = await openApp({ storage: { borvane_studio_lang_v1: 'en' } })
  await page.click('[data-toggle]')
  assert.equal(await state(page), 'expanded')
  await bridge.emit('pty-data', 'working\r\n')
  await bridge.emit('pty-exit', { exit_code: 0, session_id: 1 })
  await page.waitForFunction(() => document.querySelector('[data-terminal-pane]').dataset.state === 'collapsed')
  await page.click('[data-toggle]')
  await waitForRow(page, '✔ [Done]')

  await page.click('[data-fullscreen]')
  await page.click('[data-toggle]')
  assert.equal(await state(page), 'collapsed')
  await bridge.emit('pty-exit', { exit_code: 2, session_id: 2 })
  await waitForRow(page, '⚠ [Process exited (2)]')
  assert.equal(await state(page), 'expanded')
})

test('a missing exit code counts as success; a user stop then 137 prints the stopped line', async ({ openApp }) => {
  const { page, bridge } = await openApp({ storage: { borvane_studio_lang_v1: 'zh' } })
  await page.click('[data-settings]')
  await page.click('[data-open-shell]')
  await page.waitForSelector('[data-stop]')
  assert.equal(await page.textContent('[data-running-title]'), '系统终端 (/bin/bash)')
  await page.click('[data-stop]')
  await page.waitForSelector('[data-stop]', { state: 'detached' })
  assert.equal(await state(page), 'collapsed')
  assert.equal((await bridge.calls('pty_kill')).length, 1)
  await bridge.emit('pty-exit', { exit_code: 137, session_id: 1 })
  await page.click('[data-toggle]')
  await waitForRow(page, '✔ [已停止]')
  const rows = await screenRows(page)
  assert.ok(
    rows.some((r) => r.includes('■ [进程已终止]')),
    rows.join('\n'),
  )
  assert.ok(!rows.some((r) => r.includes('进程异常退出')), rows.join('\n'))

  // The flag was cleared: the next end is reported as a normal one.
  await bridge.emit('pty-exit', {})
  await waitForRow(page, '✔ [执行完毕]')
})

test('a start failure shows the blue title line and the red line, and the panel stays open', async ({ openApp }) => {
  const { page, bridge } = await openApp({
    table: { pty_spawn: { err: "Failed to spawn command '/bin/bash': No such file or directory" } },
  })
  await page.click('[data-settings]')
  await page.click('[data-open-shell]')
  await waitForRow(page, '✘ 启动进程失败: Failed to spawn command')
  await waitForRow(page, '▶ [系统终端 (/bin/bash)]')
  assert.equal(await state(page), 'expanded')
  assert.equal(await page.$('[data-stop]'), null)
  const spawn = (await bridge.calls('pty_spawn'))[0].args
  assert.deepEqual(
    { ...spawn, rows: 0, cols: 0 },
    {
      command: '/bin/bash',
      args: [],
      cwd: '/home/op/borvane',
      rows: 0,
      cols: 0,
      // The shell ends as a terminal's shell ends (see pty_spawn).
      interactive: true,
      run: '{"title":"系统终端 (/bin/bash)","stage":null,"protect":null,"page":null}',
    },
  )
  assert.ok(spawn.rows >= 10 && spawn.cols >= 40)
})

test('no resize is sent while the fitted widget is under 5 rows or 20 columns', async ({ openApp }) => {
  const { page, bridge } = await openApp()
  await page.click('[data-toggle]')
  await bridge.waitForCall('pty_resize')
  const area = '[data-terminal]'
  const resizes = async () => (await bridge.calls('pty_resize')).map((c) => c.args)

  // Each too small size is followed by a usable one of another size: its
  // resize is the sentinel, and nothing may have been sent before it.
  for (const [small, usable] of [
    ['height:40px;flex:none', 'height:260px;flex:none'],
    ['width:120px;flex:none;height:300px', 'height:200px;flex:none'],
  ]) {
    const before = (await resizes()).length
    await page.$eval(area, (el, css) => (el.parentElement.style.cssText = css), small)
    // The widget is fitted to the small size in the next frame, before it is drawn.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
    await page.$eval(area, (el, css) => (el.parentElement.style.cssText = css), usable)
    await bridge.waitForCall('pty_resize', before + 1)
    const sent = (await resizes()).slice(before)
    assert.ok(
      sent.every((r) => r.rows >= 5 && r.cols >= 20),
      JSON.stringify(sent),
    )
  }
  for (const r of await resizes()) assert.ok(r.rows >= 5 && r.cols >= 20)

  const sent = (await resizes()).length
  await page.$eval(area, (el) => (el.parentElement.style.cssText = ''))
  await bridge.waitForCall('pty_resize', sent + 1)
})

test('typed keys go to the child through pty_write', async ({ openApp }) => {
  const { page, bridge } = await openApp()
  await page.click('[data-toggle]')
  await page.click('[data-terminal]')
  await page.keyboard.type('ls')
  await page.keyboard.press('Enter')
  await bridge.waitForCall('pty_write', 3)
  assert.deepEqual(
    (await bridge.calls('pty_write')).map((c) => c.args.data),
    ['l', 's', '\r'],
  )
})

// Rows drawn while the panel folds (the end line of a run comes with the fold)
// were measured hidden, as zero wide, and came out letter-spaced ("[D o ne]").
test('output drawn as the panel folds shows unspaced once it opens again', async ({ openApp }) => {
  const { page, bridge } = await openApp({ storage: { borvane_studio_lang_v1: 'zh' } })
  await page.click('[data-toggle]')
  await bridge.emit('pty-data', 'Verify weights 验证模型权重\r\n')
  await bridge.emit('pty-exit', { exit_code: 0, session_id: 1 })
  await page.waitForFunction(() => document.querySelector('[data-terminal-pane]').dataset.state === 'collapsed')
  await page.click('[data-toggle]')
  await waitForRow(page, '✔ [执行完毕]')
  const spaced = () =>
    [...document.querySelectorAll('[data-terminal] .xterm-rows span')]
      .filter((s) => parseFloat(getComputedStyle(s).letterSpacing) >= 3)
      .map((s) => `${s.textContent} ${getComputedStyle(s).letterSpacing}`)
  await page.waitForFunction(`(${spaced})().length === 0`, null, { timeout: 3000 }).catch(() => {})
  assert.deepEqual(await page.evaluate(spaced), [])
})
