import assert from 'node:assert/strict'
import { test } from './harness.mjs'

test('a host error answer reaches the page as its plain text', async ({ openApp }) => {
  const { page, bridge } = await openApp({ table: { cmd_open_file_folder: { err: '路径不存在: /nonexistent' } } })
  await page.waitForSelector('#probe-answer:has-text("路径不存在")')
  assert.equal(await page.textContent('#probe-answer'), '路径不存在: /nonexistent')
  await bridge.emit('pty-data', 'hello from host')
  await page.waitForSelector('#probe-output:has-text("hello from host")')
})
