import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import TeleopRecord from './TeleopRecord.vue'
import { TELEOP_PREFS_KEY } from './prefs'
import { initialConfig } from '../base/config'
import { useI18n } from '../base/i18n/useI18n'
import type { DatasetInfo, RunRequest } from '../base/types'

const ID = 'local/bv2pro_pick_place'
const FIVE: DatasetInfo[] = [{ repo_id: ID, total_episodes: 5 }]

beforeEach(() => {
  localStorage.clear()
  useI18n().setLocale('en')
})
afterEach(() => {
  document.body.innerHTML = ''
})

// Resuming records onto the episodes an id already holds; without them the
// script would look for a dataset that is not there. The page offers it only
// where there is something to resume, and what it says is what it starts.
describe('the resume flag of a recording', () => {
  it.each([
    { name: 'an id with episodes', datasets: FIVE, id: ID, resumes: true },
    { name: 'a new id with the switch on', datasets: FIVE, id: 'local/brand_new', resumes: false },
    { name: 'an id with episodes, resume turned off', datasets: FIVE, id: ID, turnOff: true, resumes: false },
    // The switch was left off; the episodes found later turn it on.
    { name: 'the list arriving after the page', datasets: FIVE, id: ID, late: true, resumes: true },
  ])('$name', async ({ datasets, id, turnOff, late, resumes }) => {
    localStorage.setItem(TELEOP_PREFS_KEY, JSON.stringify({ resumeExisting: !late, viewStep: 2 }))
    const page = mount(TeleopRecord, {
      props: {
        config: { ...initialConfig(), datasetRepoId: id },
        datasets: late ? [] : datasets,
        calibrationExists: true,
        isRunning: false,
      },
      attachTo: document.body,
    })
    if (late) await page.setProps({ datasets })
    if (turnOff) {
      await page.get('[data-resume]').trigger('click')
      await flushPromises()
      document.querySelector<HTMLElement>('[data-dialog="resume-off"] [data-confirm-ok]')!.click()
      await flushPromises()
    }

    await page.get('[data-record-start]').trigger('click')
    const run = page.emitted<[RunRequest]>('run-command')![0][0]
    expect(run.args.includes('--resume=true')).toBe(resumes)
    // And the page said so.
    const label = page.get('[data-record-start]').text()
    expect(label).toBe(resumes ? 'Resume (From Ep 6)' : 'Start Recording')
    const note = page.find('[data-console-existing]')
    if (resumes) expect(note.text()).toContain('Resume: from episode 6')
    else if (id === ID) expect(note.text()).toContain('Resume is off: recording starts over')
    else expect(note.exists()).toBe(false)
  })
})
