import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import TrainingPipeline from './TrainingPipeline.vue'
import { initialConfig } from '../base/config'
import { systemInfoPlaceholder } from '../base/placeholders'
import { useI18n } from '../base/i18n/useI18n'
import { installHost, removeHost } from '../base/host/testing/hostDouble'
import { TRAIN_PREFS_KEY } from './prefs'
import type { PageRun } from '../base/types'

const datasets = [
  { repo_id: 'local/bv2pro_pick_place', total_episodes: 30 },
  { repo_id: 'local/other', total_episodes: 5 },
]

async function page(isRunning: boolean, run: PageRun | null) {
  const wrapper = mount(TrainingPipeline, {
    props: {
      config: { ...initialConfig(), workspaceDir: '/ws', pythonPath: '/py' },
      systemInfo: systemInfoPlaceholder(),
      checkpoints: [],
      datasets,
      isRunning,
      run,
    },
  })
  await wrapper.find('[data-output-toggle]').trigger('click')
  await flushPromises()
  return wrapper
}

beforeEach(() => useI18n().setLocale('en'))
afterEach(() => {
  removeHost()
  localStorage.clear()
})

// A running training (also one taken back after the page was loaded again)
// fixes its total, batch, dataset and output folder: the page must not offer
// to change them, or a click stores settings the run does not use.
describe('the locks of a running training', () => {
  it.each([
    ['its own training', true, { mode: 'training', total: 50000, dataset: 'local/bv2pro_pick_place' }, true],
    ['its weight check', true, { mode: 'check' }, false],
    ['nothing running', false, null, false],
  ] as const)('%s: locked %s', async (_name, isRunning, run, locked) => {
    const wrapper = await page(isRunning, run)
    const presets = wrapper.findAll('[data-steps-preset]')
    expect(presets).toHaveLength(3)
    for (const preset of presets) expect(preset.attributes('disabled') !== undefined).toBe(locked)
    for (const field of ['[data-output-dataset]', '[data-output-dir]']) {
      expect(wrapper.find(field).attributes('disabled') !== undefined).toBe(locked)
    }
    expect(wrapper.find('[data-switch-dataset]').exists()).toBe(!locked)
    wrapper.unmount()
  })

  it('reads its progress against the run’s own total and dataset, not the stored preset', async () => {
    localStorage.setItem(TRAIN_PREFS_KEY, JSON.stringify({ trainingSteps: 100000, batchSize: 16 }))
    const host = installHost()
    const wrapper = await page(true, { mode: 'training', total: 50000, dataset: 'local/other' })
    expect(wrapper.find('[data-train-step]').text()).toBe('Initializing model and loading dataset...')
    host.emit('pty-data', 'INFO step:25000 smpl:200000 loss:0.0385 grdn:12.3\r\n')
    await flushPromises()
    expect(wrapper.find('[data-train-step]').text()).toBe('Training: Step 25000 / 50000')
    expect(wrapper.find('[data-train-bar]').attributes('data-percent')).toBe('50')
    expect(wrapper.find('[data-train-dataset]').text()).toBe('local/other')
    expect(JSON.parse(localStorage.getItem(TRAIN_PREFS_KEY)!)).toMatchObject({ trainingSteps: 100000 })
    wrapper.unmount()
  })
})
