import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import TerminalPane from './TerminalPane.vue'
import { installHost, removeHost } from '../shell/testing/hostDouble'
import type { Terminal } from '@xterm/xterm'
import type { TerminalApi } from './api'

afterEach(() => removeHost())

// Writes through the panel, then waits for the widget's callback for an empty
// write queued behind it: xterm parses in order, so all of `text` is in.
function write(wrapper: { vm: unknown }, text: string) {
  ;(wrapper.vm as TerminalApi).write(text)
  const widget = (wrapper.vm as { $: { setupState: { term: Terminal } } }).$.setupState.term
  return new Promise<void>((resolve) => widget.write('', resolve))
}

describe('TerminalPane', () => {
  it('exports the log from the widget buffer', async () => {
    const host = installHost({ pty_write: () => null, pty_resize: () => null })
    const wrapper = mount(TerminalPane, { props: { isRunning: false, activeCommandTitle: '' }, attachTo: document.body })
    await flushPromises()
    const api = wrapper.vm as unknown as TerminalApi
    expect(api.getTerminalLogs()).toBe('')
    await write(wrapper, Array.from({ length: 800 }, (_, i) => `row ${i + 1}`).join('\n'))
    await write(wrapper, '\n\n\n')
    const lines = api.getTerminalLogs().split('\n')
    // The widget keeps 1000 lines of scroll-back plus the screen; the export keeps 500.
    expect(lines).toHaveLength(500)
    expect(lines[499]).toBe('row 800')
    expect(host.names()).toEqual([])
    wrapper.unmount()
  })

  it('exports a line the terminal wrapped over several rows as one line', async () => {
    installHost({ pty_write: () => null, pty_resize: () => null })
    const wrapper = mount(TerminalPane, { props: { isRunning: false, activeCommandTitle: '' }, attachTo: document.body })
    await flushPromises()
    const api = wrapper.vm as unknown as TerminalApi
    // Blanks fall on the rows' last columns too; they belong to the line.
    const long = 'export HF_TOKEN=hf_' + 'abcd '.repeat(80) + 'tail'
    await write(wrapper, `before\r\n${long}\r\nafter\r\n`)
    expect(api.getTerminalLogs()).toBe(`before\n${long}\nafter`)
    wrapper.unmount()
  })
})
