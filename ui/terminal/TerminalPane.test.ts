import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import TerminalPane from './TerminalPane.vue'
import { installHost, removeHost } from '../base/host/testing/hostDouble'
import type { OutputPump } from './outputPump'
import type { TerminalApi } from './api'

afterEach(() => removeHost())

// Writes through the panel, then waits until the widget has parsed all of it.
async function write(wrapper: { vm: unknown }, text: string) {
  ;(wrapper.vm as TerminalApi).write(text)
  const state = (wrapper.vm as { $: { setupState: { pump: OutputPump } } }).$.setupState
  await vi.waitFor(() => expect(state.pump.waiting).toBe(0))
}

describe('TerminalPane', () => {
  it('exports the log from the widget buffer', async () => {
    const host = installHost({ pty_write: () => null, pty_resize: () => null })
    const wrapper = mount(TerminalPane, {
      props: { isRunning: false, activeCommandTitle: '' },
      attachTo: document.body,
    })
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
    const wrapper = mount(TerminalPane, {
      props: { isRunning: false, activeCommandTitle: '' },
      attachTo: document.body,
    })
    await flushPromises()
    const api = wrapper.vm as unknown as TerminalApi
    // Blanks fall on the rows' last columns too; they belong to the line.
    const long = 'export HF_TOKEN=hf_' + 'abcd '.repeat(80) + 'tail'
    await write(wrapper, `before\r\n${long}\r\nafter\r\n`)
    expect(api.getTerminalLogs()).toBe(`before\n${long}\nafter`)
    wrapper.unmount()
  })
})

// The fit add-on measures the page, which the test document does not lay out:
// a stand-in sizes the widget to `fitted` and counts its fits.
const fitting = vi.hoisted(() => ({ size: { rows: 20, cols: 90 }, fits: 0 }))
vi.mock('@xterm/addon-fit', () => ({
  FitAddon: class {
    private term?: { resize(cols: number, rows: number): void }
    activate(term: { resize(cols: number, rows: number): void }) {
      this.term = term
    }
    dispose() {}
    fit() {
      fitting.fits++
      this.term?.resize(fitting.size.cols, fitting.size.rows)
    }
  },
}))

describe('TerminalPane sizing', () => {
  it('reports its size only when the terminal size changes', async () => {
    installHost()
    fitting.size = { rows: 20, cols: 90 }
    const wrapper = mount(TerminalPane, {
      props: { isRunning: false, activeCommandTitle: '' },
      attachTo: document.body,
    })
    await flushPromises()
    const api = wrapper.vm as unknown as TerminalApi
    const reported = () => (wrapper.emitted('resize') ?? []).map(([rows, cols]) => ({ rows, cols }))
    // Each re-fit fits twice (after the render tick and once more later).
    const refit = async (click: string) => {
      const before = fitting.fits
      await wrapper.find(click).trigger('click')
      await vi.waitFor(() => expect(fitting.fits).toBeGreaterThanOrEqual(before + 2))
    }
    await refit('[data-toggle]')
    expect(reported()).toEqual([{ rows: 20, cols: 90 }])
    await refit('[data-fullscreen]')
    await refit('[data-fullscreen]')
    expect(reported()).toHaveLength(1)

    fitting.size = { rows: 30, cols: 100 }
    await refit('[data-fullscreen]')
    expect(reported()).toEqual([
      { rows: 20, cols: 90 },
      { rows: 30, cols: 100 },
    ])

    // A new session opened at the size getDimensions gave: 24 rows for a
    // widget of 8, so the next fit must bring it down to 8.
    fitting.size = { rows: 8, cols: 120 }
    await refit('[data-fullscreen]')
    expect(api.getDimensions()).toEqual({ rows: 24, cols: 120 })
    await refit('[data-fullscreen]')
    expect(reported().slice(2)).toEqual([
      { rows: 8, cols: 120 },
      { rows: 8, cols: 120 },
    ])
    wrapper.unmount()
  })
})

describe('TerminalPane output', () => {
  it('writes every piece in order and holds the host while the widget is behind', async () => {
    const host = installHost({ pty_resize: () => null })
    const wrapper = mount(TerminalPane, {
      props: { isRunning: false, activeCommandTitle: '' },
      attachTo: document.body,
    })
    await flushPromises()
    const api = wrapper.vm as unknown as TerminalApi
    const holds: unknown[] = []
    for (let i = 1; i <= 100; i++) holds.push(...host.emit('pty-data', `${`line ${i}`.padEnd(4000, '.')}\r\n`))
    const pending = holds.filter((h) => h instanceof Promise)
    expect(holds[0]).toBeUndefined()
    expect(pending.length).toBeGreaterThan(0)
    // Released once the widget has caught up.
    await Promise.all(pending)
    host.emit('pty-data', 'END')
    await vi.waitFor(() => expect(api.getTerminalLogs().endsWith('END')).toBe(true))
    const starts = api
      .getTerminalLogs()
      .split('\n')
      .filter((l) => l.startsWith('line '))
      .map((l) => Number(/^line (\d+)/.exec(l)![1]))
    expect(starts).toEqual(starts.map((_, i) => starts[0] + i))
    expect(starts.at(-1)).toBe(100)
    wrapper.unmount()
  })

  it('releases a held host when the panel goes away', async () => {
    const host = installHost({ pty_resize: () => null })
    const wrapper = mount(TerminalPane, {
      props: { isRunning: false, activeCommandTitle: '' },
      attachTo: document.body,
    })
    await flushPromises()
    const [hold] = host.emit('pty-data', 'x'.repeat(400 * 1024))
    expect(hold).toBeInstanceOf(Promise)
    wrapper.unmount()
    await hold
  })
})

describe('TerminalPane when the host left output out', () => {
  it('says where and how much, in the current language, in line with the output', async () => {
    const { useI18n } = await import('../base/i18n/useI18n')
    const { setLocale } = useI18n()
    const host = installHost({ pty_write: () => null, pty_resize: () => null })
    const wrapper = mount(TerminalPane, { props: { isRunning: true, activeCommandTitle: '' }, attachTo: document.body })
    await flushPromises()
    const api = wrapper.vm as unknown as TerminalApi
    setLocale('en')
    host.emit('pty-data', 'first line\r\npart')
    host.emit('pty-data-left-out', { bytes: 12_345_678 })
    host.emit('pty-data', 'last line\r\n')
    setLocale('zh')
    host.emit('pty-data-left-out', { bytes: 512 })
    await vi.waitFor(() =>
      expect(api.getTerminalLogs()).toBe(
        'first line\npart\n… the panel fell behind: 12.3 MB of output left out here …\nlast line\n\n' +
          '…… 界面未能及时显示，此处省略了 512 B 输出 ……',
      ),
    )
    wrapper.unmount()
  })
})
