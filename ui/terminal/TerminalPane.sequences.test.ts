// Every sequence the widget would loop or allocate by, with the largest
// counts a program can print, through the real panel and widget: later
// output still shows, at once.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import TerminalPane from './TerminalPane.vue'
import { installHost, removeHost } from '../base/host/testing/hostDouble'
import type { TerminalApi } from './api'

const SIZED = ['b', '@', ' @', ' A', 'P', 'X', 'I', 'Z', "'}", "'~", 'L', 'M', 'S', 'T']
const COUNTS = ['2147483647', '2147483648', '4294967296']

describe('the panel under sized sequences', () => {
  let wrapper: VueWrapper
  let api: TerminalApi
  beforeAll(async () => {
    installHost({ pty_write: () => null, pty_resize: () => null })
    wrapper = mount(TerminalPane, { props: { isRunning: false, activeCommandTitle: '' }, attachTo: document.body })
    await flushPromises()
    api = wrapper.vm as unknown as TerminalApi
  })
  afterAll(() => {
    wrapper.unmount()
    removeHost()
  })

  const cases = SIZED.flatMap((final) => COUNTS.map((count) => [JSON.stringify(final), count, final] as const))
  it.each(cases)('CSI %s with %s, then more output', async (_, count, final) => {
    const mark = `after ${final} ${count}`
    api.write(`中y\x1b[${count}${final}\r\n${mark}\r\n`)
    await vi.waitFor(() => expect(api.getTerminalLogs()).toContain(mark), { timeout: 1000, interval: 10 })
  })
})
