import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import TrainingPipeline from './TrainingPipeline.vue'
import { initialConfig } from '../base/config'
import { systemInfoPlaceholder } from '../base/placeholders'
import { useI18n } from '../base/i18n/useI18n'
import { installHost, removeHost } from '../base/host/testing/hostDouble'
import { TRAIN_PREFS_KEY } from './prefs'
import type { PageRun, RunRequest } from '../base/types'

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

// `local/pick` and `lab/pick` both train into outputs/act_pick: a training
// there starts over the other's checkpoints, so it is asked first, from what
// the folder holds when the start is pressed.
describe('what a training starts over', () => {
  const pick = (id: string) => ({ path: `/ws/outputs/act_pick/checkpoints/last/pretrained_model`, repo_id: id })
  it.each([
    { name: 'an empty folder', saved: [], asks: false },
    { name: 'its own dataset’s checkpoints', saved: [pick('lab/pick')], asks: false },
    { name: 'another dataset’s checkpoints', saved: [pick('local/pick')], asks: true },
    { name: 'checkpoints that do not say', saved: [{ ...pick(''), repo_id: null }], asks: true },
  ])('$name', async ({ saved, asks }) => {
    const host = installHost({ cmd_output_checkpoints: () => saved })
    const wrapper = mount(TrainingPipeline, {
      props: {
        config: {
          ...initialConfig(),
          workspaceDir: '/ws',
          pythonPath: '/py',
          datasetRepoId: 'lab/pick',
          outputDir: 'outputs/act_pick',
        },
        systemInfo: systemInfoPlaceholder(),
        checkpoints: [],
        datasets,
        isRunning: false,
      },
      attachTo: document.body,
    })
    await wrapper.get('[data-train-start]').trigger('click')
    await flushPromises()
    expect(host.argsOf('cmd_output_checkpoints')).toEqual([{ dir: '/ws/outputs/act_pick' }])
    const dialog = document.querySelector('[data-dialog="train-over"]')
    expect(!!dialog).toBe(asks)
    if (asks) {
      expect(wrapper.emitted('run-command')).toBeUndefined()
      expect(dialog!.textContent).toContain('The output folder outputs/act_pick already holds checkpoints trained on')
      document.querySelector<HTMLElement>('[data-dialog="train-over"] [data-confirm-ok]')!.click()
      await flushPromises()
    }
    const run = wrapper.emitted<[RunRequest]>('run-command')![0][0]
    expect(run.args).toContain('--output_dir=outputs/act_pick')
    // The run carries its folder: the shell takes the newest checkpoint from there when it ends.
    expect(run.page).toMatchObject({ mode: 'training', outputFolder: '/ws/outputs/act_pick' })
    wrapper.unmount()
    document.body.innerHTML = ''
  })

  it.each([
    ['nothing chosen: the newest listed', '', '/ws/outputs/act_x/checkpoints/last/pretrained_model'],
    ['the checkpoint chosen on step 5', '/ws/mine/pretrained_model', '/ws/mine/pretrained_model'],
  ])('the weight check loads what step 5 runs, %s', async (_, selectedCheckpoint, loaded) => {
    installHost()
    const wrapper = mount(TrainingPipeline, {
      props: {
        config: { ...initialConfig(), workspaceDir: '/ws', pythonPath: '/py', selectedCheckpoint },
        systemInfo: systemInfoPlaceholder(),
        checkpoints: ['/ws/outputs/act_x/checkpoints/last/pretrained_model'],
        datasets,
        isRunning: false,
      },
    })
    await wrapper.get('[data-verify]').trigger('click')
    await flushPromises()
    expect(wrapper.emitted<[RunRequest]>('run-command')![0][0].args[2]).toBe(loaded)
    wrapper.unmount()
  })
})
