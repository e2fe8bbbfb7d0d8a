import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import TeleopRecord from './TeleopRecord.vue'
import { TELEOP_PREFS_KEY } from './prefs'
import { initialConfig } from '../base/config'
import { useI18n } from '../base/i18n/useI18n'
import { deferred, installHost, removeHost } from '../base/host/testing/hostDouble'
import type { DatasetInfo, RunRequest } from '../base/types'

const ID = 'local/bv2pro_pick_place'
const FIVE: DatasetInfo[] = [{ repo_id: ID, total_episodes: 5 }]
const PYTHON = '/ws/.venv/bin/python'

/** The host as the dataset cache stands: episodes by id. */
function disk(episodes: Record<string, number>) {
  return installHost({
    cmd_dataset_status: ({ repoId }) => ({
      exists: String(repoId) in episodes,
      total_episodes: episodes[String(repoId)] ?? 0,
    }),
  })
}

function page(id: string, datasets: DatasetInfo[], extra: Record<string, unknown> = {}) {
  return mount(TeleopRecord, {
    props: {
      config: { ...initialConfig(), datasetRepoId: id, pythonPath: PYTHON },
      datasets,
      calibrationExists: true,
      isRunning: false,
      ...extra,
    },
    attachTo: document.body,
  })
}

const confirmIn = (dialog: string, button: 'ok' | 'cancel') =>
  document.querySelector<HTMLElement>(`[data-dialog="${dialog}"] [data-confirm-${button}]`)!.click()

beforeEach(() => {
  localStorage.clear()
  useI18n().setLocale('en')
})
afterEach(() => {
  removeHost()
  document.body.innerHTML = ''
})

// Resuming records onto the episodes an id already holds; without them the
// script would look for a dataset that is not there. What decides is the
// dataset on disk at the start, not the workspace list (which misses a dataset
// reached through a second name or kept in a folder the scan passes over, and
// may be older than the disk); what the page says is what it starts.
describe('the resume flag of a recording', () => {
  it.each([
    { name: 'an id with episodes', id: ID, list: FIVE, onDisk: { [ID]: 5 }, resumes: true },
    {
      name: 'a second name of a listed dataset (a link)',
      id: 'lab/alias',
      list: FIVE,
      onDisk: { 'lab/alias': 5 },
      resumes: true,
    },
    {
      name: 'an id the scan passes over (a folder named data)',
      id: 'local/data',
      list: [],
      onDisk: { 'local/data': 5 },
      resumes: true,
    },
    { name: 'a new id with the switch on', id: 'local/brand_new', list: FIVE, onDisk: { [ID]: 5 }, resumes: false },
    { name: 'a listed id whose dataset has left the disk', id: ID, list: FIVE, onDisk: {}, resumes: false },
    {
      name: 'an id with episodes, resume turned off',
      id: ID,
      list: FIVE,
      onDisk: { [ID]: 5 },
      turnOff: true,
      resumes: false,
    },
  ])('$name', async ({ id, list, onDisk, turnOff, resumes }) => {
    const host = disk(onDisk as Record<string, number>)
    localStorage.setItem(TELEOP_PREFS_KEY, JSON.stringify({ resumeExisting: true, viewStep: 2 }))
    const wrapper = page(id, list)
    await flushPromises()
    if (turnOff) {
      await wrapper.get('[data-resume]').trigger('click')
      await flushPromises()
      confirmIn('resume-off', 'ok')
      await flushPromises()
    }
    // What the button says before the start is what the disk holds.
    const label = wrapper.get('[data-record-start]').text()
    expect(label).toBe(resumes ? 'Resume (From Ep 6)' : 'Start Recording')

    await wrapper.get('[data-record-start]').trigger('click')
    await flushPromises()
    const run = wrapper.emitted<[RunRequest]>('run-command')![0][0]
    expect(run.args.includes('--resume=true')).toBe(resumes)
    // Asked at the start, for the id it starts.
    expect(host.argsOf('cmd_dataset_status').at(-1)).toEqual({ repoId: id })
    const note = wrapper.find('[data-console-existing]')
    if (resumes) expect(note.text()).toContain('Resume: from episode 6')
    else if (turnOff) expect(note.text()).toContain('Resume is off: recording starts over')
    else expect(note.exists()).toBe(false)
    wrapper.unmount()
  })

  // Pressed before start-up has read the workspace: the interpreter is not
  // known, and nothing the page knows of the dataset may be trusted yet.
  it('a start before the workspace is known waits, then asks before starting episodes over', async () => {
    const answer = deferred<unknown>()
    const host = installHost({ cmd_dataset_status: () => answer.promise })
    localStorage.setItem(TELEOP_PREFS_KEY, JSON.stringify({ resumeExisting: false, viewStep: 2 }))
    const wrapper = page(ID, [], { workspacePending: true, config: { ...initialConfig(), datasetRepoId: ID } })
    await wrapper.get('[data-record-start]').trigger('click')
    await flushPromises()
    const button = wrapper.get('[data-record-start]')
    expect(button.text()).toBe('Waiting for the workspace...')
    expect(button.attributes('disabled')).toBeDefined()

    // Start-up ends: the interpreter is known now; the page's own look at the disk answers.
    await wrapper.setProps({
      workspacePending: false,
      config: { ...initialConfig(), datasetRepoId: ID, pythonPath: PYTHON },
    })
    answer.resolve({ exists: true, total_episodes: 5 })
    await flushPromises()
    expect(host.argsOf('cmd_dataset_status').length).toBeGreaterThan(0)
    // The switch is off over episodes on disk: nothing starts before the operator says.
    expect(wrapper.emitted('run-command')).toBeUndefined()
    expect(document.querySelector('[data-dialog="start-over"]')?.textContent).toContain(
      `Dataset ${ID} already holds 5 episodes on disk and resume is off`,
    )
    confirmIn('start-over', 'cancel')
    await flushPromises()
    expect(wrapper.get('[data-resume]').attributes('data-state')).toBe('checked')
    expect(wrapper.emitted('run-command')).toBeUndefined()

    await wrapper.get('[data-record-start]').trigger('click')
    await flushPromises()
    const run = wrapper.emitted<[RunRequest]>('run-command')![0][0]
    expect(run.script).toBe(PYTHON)
    expect(run.args.at(-1)).toBe('--resume=true')
    wrapper.unmount()
  })

  it('starts the dataset over once the operator said so at the start', async () => {
    disk({ [ID]: 5 })
    localStorage.setItem(TELEOP_PREFS_KEY, JSON.stringify({ resumeExisting: false, viewStep: 2 }))
    const wrapper = page(ID, [], { workspacePending: true })
    await wrapper.get('[data-record-start]').trigger('click')
    await wrapper.setProps({ workspacePending: false })
    await flushPromises()
    confirmIn('start-over', 'ok')
    await flushPromises()
    const run = wrapper.emitted<[RunRequest]>('run-command')![0][0]
    expect(run.args.includes('--resume=true')).toBe(false)
    wrapper.unmount()
  })
})
