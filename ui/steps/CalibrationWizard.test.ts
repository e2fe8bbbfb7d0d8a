import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { KeepAlive, defineComponent, h, reactive, ref } from 'vue'
import CalibrationWizard from './CalibrationWizard.vue'
import { CALIBRATION_PHASES } from './calibrationPhases'
import { initialConfig } from '../base/config'
import { useI18n } from '../base/i18n/useI18n'
import { forgetKept, holdOutput, releaseOutput } from '../base/host/sessionOutput'
import { installHost, removeHost } from '../base/host/testing/hostDouble'
import type { RunEnd, RunRequest } from '../base/types'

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

// What the stand-in and the real script print, prompt by prompt.
const PROMPT = {
  leftMiddle: 'Move left arm to the middle of its range of motion and press ENTER....\r\n',
  range:
    'Move all joints sequentially through their entire ranges of motion.\r\nRecording positions. Press ENTER to stop...\r\n' +
    'NAME            |  range_min |  POS |  range_max\r\nshoulder_pan    |       1024 | 2048 |       3072\r\n',
  rightMiddle: 'Move right arm to the middle of its range of motion and press ENTER....\r\n',
  saved: 'Calibration saved to /home/op/.cache/huggingface/lerobot/calibration\r\n',
}
const CONNECTING = 'Connecting to leader arms on /dev/ttyACM0 and /dev/ttyACM1...\r\n'

/**
 * The wizard of a page loaded again while its calibration ran on: the shell
 * says the run is the page's (taken back), then hands over the output the
 * host kept, `fromStart` or only its newest part.
 */
async function takenBack(kept: string, fromStart: boolean) {
  useI18n().setLocale('zh')
  const host = installHost()
  await holdOutput()
  const keys: string[] = []
  const props = reactive({
    config: initialConfig(),
    calibrationExists: false,
    isRunning: true,
    run: { mode: 'calibrate' } as { mode: string } | null,
    runEnd: null as RunEnd | null,
    'onSend-key': (text: string) => keys.push(text),
  })
  const Shell = defineComponent({ setup: () => () => h(KeepAlive, null, [h(CalibrationWizard, props)]) })
  wrapper = mount(Shell, { attachTo: document.body })
  await flushPromises()
  releaseOutput(kept, { fromStart })
  await flushPromises()
  return {
    keys,
    props,
    view: () => wrapper!.find('[data-step-page="2"]').attributes('data-view'),
    phase: () => wrapper!.find('[data-phase-title]').text(),
    confirm: () => wrapper!.find('[data-confirm]'),
    unknown: () => wrapper!.find('[data-phase-unknown]'),
    more: async (text: string) => {
      host.emit('pty-data', text)
      await flushPromises()
    },
  }
}

describe('a calibration taken back after the page was lost', () => {
  afterEach(() => {
    forgetKept()
    removeHost()
  })

  // [case, the output kept, whether it holds the run from its first line, the phase shown or null: no confirm]
  it.each([
    ['still connecting', CONNECTING, true, 1],
    ['at its first prompt', CONNECTING + PROMPT.leftMiddle, true, 1],
    ['two phases confirmed', CONNECTING + PROMPT.leftMiddle + PROMPT.range + PROMPT.rightMiddle, true, 3],
    ['at its last prompt', CONNECTING + PROMPT.leftMiddle + PROMPT.range + PROMPT.rightMiddle + PROMPT.range, true, 4],
    ['kept only in part', PROMPT.range + PROMPT.rightMiddle, false, null],
    ['kept only in part, though it looks like a start', CONNECTING + PROMPT.leftMiddle, false, null],
    ['prompts in an order the phases do not have', CONNECTING + PROMPT.range, true, null],
  ])('%s: its phase is worked out from the output', async (_, kept, fromStart, expected) => {
    const page = await takenBack(kept, fromStart)
    expect(page.view()).toBe('2')
    if (expected === null) {
      expect(page.confirm().exists()).toBe(false)
      expect(page.unknown().exists()).toBe(true)
      // No phase's pose or arm is shown as the one to do.
      expect(wrapper!.find('[data-phase-title]').exists()).toBe(false)
      expect(wrapper!.findAll('[data-chip]').map((c) => c.classes().includes('bg-blue-50'))).not.toContain(true)
      // Enter sends nothing: the page takes the key and does not pass it on.
      const key = enter(document.body, false, true)
      await flushPromises()
      expect([page.keys, key.defaultPrevented]).toEqual([[], true])
    } else {
      expect(page.phase()).toBe(CALIBRATION_PHASES[expected - 1].title.zh)
      expect(page.confirm().text()).toBe(CALIBRATION_PHASES[expected - 1].confirm.zh)
      expect(page.unknown().exists()).toBe(false)
    }
  })

  it('follows a prompt that comes after it was taken back: a confirm the lost page had sent', async () => {
    const page = await takenBack(CONNECTING + PROMPT.leftMiddle + PROMPT.range, true)
    expect(page.phase()).toBe(CALIBRATION_PHASES[1].title.zh)
    await page.more(PROMPT.rightMiddle)
    expect(page.phase()).toBe(CALIBRATION_PHASES[2].title.zh)
  })

  it.each([
    ['the phase known', true],
    ['the phase not known', false],
  ])(
    'with %s, a script that saved and ended with 0 shows the saved state, never the stopped notice',
    async (_, whole) => {
      const page = await takenBack(CONNECTING + PROMPT.leftMiddle + PROMPT.range + PROMPT.rightMiddle, whole)
      await page.more(PROMPT.range + PROMPT.saved)
      expect(page.view()).toBe('3')
      page.props.isRunning = false
      page.props.run = null
      page.props.runEnd = { code: 0, stopped: false }
      await flushPromises()
      expect(page.view()).toBe('3')
      expect(wrapper!.find('[data-calib-saved]').exists()).toBe(true)
    },
  )

  it('a script that ended without its saved line leaves the stopped notice', async () => {
    const page = await takenBack(CONNECTING + PROMPT.leftMiddle, true)
    page.props.isRunning = false
    page.props.run = null
    page.props.runEnd = { code: 1, stopped: false }
    await flushPromises()
    expect(page.view()).toBe('2')
    expect(wrapper!.find('[data-stopped-notice]').exists()).toBe(true)
    expect(wrapper!.find('[data-calib-saved]').exists()).toBe(false)
  })
})
