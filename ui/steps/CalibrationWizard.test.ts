import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { KeepAlive, defineComponent, h, ref } from 'vue'
import CalibrationWizard from './CalibrationWizard.vue'
import { initialConfig } from '../base/config'
import type { RunRequest } from '../base/types'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.unstubAllGlobals()
})

/** The wizard as the shell shows it (kept alive), with its calibration started and believed running. */
async function runningWizard() {
  const running = ref(false)
  const keys: string[] = []
  const runs: RunRequest[] = []
  const Shell = defineComponent({
    setup: () => () =>
      h(KeepAlive, null, [
        h(CalibrationWizard, {
          config: initialConfig(),
          calibrationExists: false,
          isRunning: running.value,
          'onSend-key': (text: string) => keys.push(text),
          'onRun-command': (request: RunRequest) => {
            runs.push(request)
            running.value = true
            request.onStart?.()
          },
        }),
      ]),
  })
  wrapper = mount(Shell, { attachTo: document.body })
  await flushPromises()
  ;(wrapper.find('[data-calib-start]').element as HTMLElement).click()
  await flushPromises()
  const phase = () => wrapper!.find('[data-phase-title]').text()
  return { keys, runs, phase }
}

function enter(target: Element, repeat = false, trusted = false) {
  const event = new KeyboardEvent('keydown', { key: 'Enter', repeat, bubbles: true, cancelable: true })
  if (trusted) Object.defineProperty(event, 'isTrusted', { value: true })
  target.dispatchEvent(event)
  return event
}

describe('Enter on the calibration page', () => {
  it('confirms one phase a press: the auto-repeat of a held Enter confirms nothing', async () => {
    const { keys, phase } = await runningWizard()
    const first = phase()
    enter(document.body)
    await flushPromises()
    const second = phase()
    expect([keys, second === first]).toEqual([['\r'], false])

    // Held down: the repeats are swallowed, neither sent nor confirming.
    const repeats = [enter(document.body, true), enter(document.body, true)]
    await flushPromises()
    expect(keys).toEqual(['\r'])
    expect(phase()).toBe(second)
    expect(repeats.map((e) => e.defaultPrevented)).toEqual([true, true])
  })

  it('is the confirm, not a second press, on the button the pointer pressed last', async () => {
    const { keys, runs, phase } = await runningWizard()
    const restart = wrapper!.find('[data-restart]').element as HTMLButtonElement
    restart.click()
    await flushPromises()
    expect(runs).toHaveLength(2)
    const before = phase()
    restart.focus()
    const event = enter(restart)
    await flushPromises()
    // The key's default (pressing the focused button) is taken from it.
    expect(event.defaultPrevented).toBe(true)
    expect(runs).toHaveLength(2)
    expect(keys).toEqual(['\r'])
    expect(phase()).not.toBe(before)
  })

  it("holds back the operator's Enter while the confirm button settles, unless the button itself has the focus", async () => {
    // Nothing reports the button seen: it is settling all along.
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        observe() {}
        disconnect() {}
      },
    )
    const { keys, phase } = await runningWizard()
    const first = phase()
    enter(document.body, false, true)
    await flushPromises()
    expect([keys, phase()]).toEqual([[], first])

    const confirm = wrapper!.find('[data-confirm]').element as HTMLButtonElement
    confirm.focus()
    enter(confirm, false, true)
    await flushPromises()
    expect(keys).toEqual(['\r'])
    expect(phase()).not.toBe(first)
  })
})
