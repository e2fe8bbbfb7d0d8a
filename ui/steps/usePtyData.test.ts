import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h } from 'vue'
import CalibrationWizard from './CalibrationWizard.vue'
import InferenceRunner from './InferenceRunner.vue'
import TeleopRecord from './TeleopRecord.vue'
import TrainingPipeline from './TrainingPipeline.vue'
import { usePtyData } from './usePtyData'
import { CONNECTING_HINT } from './markers'
import { TELEOP_PREFS_KEY } from './prefs'
import { initialConfig } from '../base/config'
import { useI18n } from '../base/i18n/useI18n'
import { systemInfoPlaceholder } from '../base/placeholders'
import type { RunRequest } from '../base/types'
import { installHost, removeHost, type HostDouble } from '../base/host/testing/hostDouble'

// A script's prompt (input() and the like) has no line end: what the page
// reads next is joined to it, unless that next output belongs to a new run.

let host: HostDouble
beforeEach(() => {
  localStorage.clear()
  // Before a recording or a training the page looks at the disk: nothing there.
  host = installHost({
    cmd_dataset_status: () => ({ exists: false, total_episodes: 0 }),
    cmd_output_checkpoints: () => [],
  })
})
afterEach(() => {
  removeHost()
  document.body.innerHTML = ''
})

describe('usePtyData', () => {
  it('reads a line cut between pieces whole, but not behind a line the last run left unfinished', async () => {
    const read: string[] = []
    let output!: { forget: () => void }
    const Page = defineComponent({
      setup() {
        output = usePtyData((text) => read.push(text))
        return () => h('div')
      },
    })
    const page = mount(Page)
    await flushPromises()
    host.emit('pty-data', 'Move left arm to the middle')
    host.emit('pty-data', ' of its range of motion and press ENTER....')
    expect(read.at(-1)).toBe('Move left arm to the middle of its range of motion and press ENTER....')

    output.forget()
    host.emit('pty-data', 'Connecting...\r\n')
    expect(read.at(-1)).toBe('Connecting...\r\n')

    page.unmount()
    host.emit('pty-data', 'after the page\r\n')
    expect(read.at(-1)).toBe('Connecting...\r\n')
  })
})

interface PageCase {
  name: string
  mount: () => VueWrapper
  /** Starts the page's run; `again` for the second run where the page offers another control. */
  start: string
  again?: string
  /** The first run's last output: a marker with no line end. */
  unfinished: string
  /** What the page shows of its run. */
  shows: (page: VueWrapper) => string | undefined
  /** What it shows of a run that is still connecting. */
  connecting: string
}

const config = initialConfig()
const PAGES: PageCase[] = [
  {
    name: 'calibration',
    mount: () => mount(CalibrationWizard, { props: { config, calibrationExists: false, isRunning: false } }),
    start: '[data-calib-start]',
    again: '[data-restart-run]',
    unfinished: 'Move left arm to the middle of its range of motion and press ENTER....',
    shows: (page) => page.find('[data-hint]').text(),
    connecting: CONNECTING_HINT,
  },
  {
    name: 'recording',
    mount: () => {
      localStorage.setItem(TELEOP_PREFS_KEY, JSON.stringify({ viewStep: 2 }))
      return mount(TeleopRecord, { props: { config, datasets: [], calibrationExists: true, isRunning: false } })
    },
    start: '[data-record-start]',
    unfinished: '\x1b[1m[RECORD]\x1b[0m Ep 3 | 41s',
    shows: (page) => page.find('[data-phase-panel]').attributes('data-phase'),
    connecting: 'INIT',
  },
  {
    name: 'training',
    mount: () =>
      mount(TrainingPipeline, {
        props: { config, systemInfo: systemInfoPlaceholder(), checkpoints: [], datasets: [], isRunning: false },
      }),
    start: '[data-train-start]',
    unfinished: 'INFO step:10K smpl:80K ep:3 epch:0.50 loss:9.1e-04',
    shows: (page) => page.find('[data-train-step]').text(),
    connecting: useI18n().t('train.initializing'),
  },
  {
    name: 'autonomous run',
    mount: () =>
      mount(InferenceRunner, {
        props: { config, checkpoints: ['outputs/act_task/checkpoints/last/pretrained_model'], isRunning: false },
      }),
    start: '[data-rollout-start]',
    unfinished: '[EVAL] Ep 2/10 | 1s',
    shows: (page) => page.find('[data-rollout-status]').attributes('data-phase'),
    connecting: 'INIT',
  },
]

describe('a new run of a step page', () => {
  it.each(PAGES)('$name: its first output is not read behind the last run’s unfinished line', async (c) => {
    const page = c.mount()
    await flushPromises()
    // As the shell does: the run starts, the page is told, then it runs.
    const run = async (control: string) => {
      await page.get(control).trigger('click')
      await flushPromises()
      const requests = page.emitted('run-command') as [RunRequest][]
      requests.at(-1)?.[0].onStart?.()
      await page.setProps({ isRunning: true })
    }
    await run(c.start)
    host.emit('pty-data', c.unfinished)
    await flushPromises()
    expect(c.shows(page), 'the first run’s marker is read').not.toBe(c.connecting)

    // The run is stopped at its prompt, and the page starts the next one.
    await page.setProps({ isRunning: false })
    await run(c.again ?? c.start)
    expect(page.emitted('run-command')).toHaveLength(2)
    host.emit('pty-data', 'Connecting to the leader arms...\r\n')
    await flushPromises()
    expect(c.shows(page)).toBe(c.connecting)
  })
})
