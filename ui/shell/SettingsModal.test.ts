import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import SettingsModal from './SettingsModal.vue'
import { initialConfig } from '../base/config'
import { installHost, removeHost, type HostDouble } from '../base/host/testing/hostDouble'
import { LANG_KEY, useI18n } from '../base/i18n/useI18n'
import type { Config, UpdateCheckResult } from '../base/types'

const $ = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel)
const click = async (sel: string) => {
  $(sel)!.click()
  await flushPromises()
}
const field = (name: string) => $<HTMLInputElement>(`[data-field="${name}"]`)!
async function type(name: string, value: string) {
  field(name).value = value
  field(name).dispatchEvent(new Event('input'))
  await flushPromises()
}

const UPDATE: UpdateCheckResult = {
  has_update: true,
  current_version: '0.2.1',
  latest_version: '0.3.0',
  notes: '',
  pub_date: '',
  download_url: 'https://releases.test/a.AppImage',
  platform_key: 'linux-x86_64',
  error: null,
  signature: null,
}

describe('SettingsModal', () => {
  let host: HostDouble
  let wrapper: VueWrapper
  const { locale, setLocale } = useI18n()
  const config = (): Config => ({
    ...initialConfig(),
    piIp: '10.0.0.7',
    pythonPath: '/py',
    robotModel: 'other',
    armProfile: '',
  })

  async function open(props: Partial<{ config: Config; isOpen: boolean }> = {}) {
    wrapper = mount(SettingsModal, { props: { config: config(), isOpen: true, ...props }, attachTo: document.body })
    await flushPromises()
  }
  const reopen = async () => {
    await wrapper.setProps({ isOpen: false })
    await wrapper.setProps({ isOpen: true })
    await flushPromises()
  }

  beforeEach(() => {
    setLocale('zh')
    host = installHost({
      cmd_get_app_version: () => ({ version: '0.2.1', name: 'Borvane Studio', os: 'linux', arch: 'x86_64' }),
      cmd_check_app_update: () => UPDATE,
    })
  })
  afterEach(() => {
    wrapper?.unmount()
    removeHost()
  })

  it('saves the edited copy as typed, with the fixed model and profile', async () => {
    await open()
    expect(field('piIp').value).toBe('10.0.0.7')
    await type('piIp', '')
    await type('leftMasterPort', ' /dev/ttyUSB0 ')
    await click('[data-save]')
    expect(wrapper.emitted('save')).toEqual([
      [
        {
          ...config(),
          piIp: '',
          leftMasterPort: ' /dev/ttyUSB0 ',
          robotModel: 'borvane2pro',
          armProfile: 'bv-leader-6dof',
        },
      ],
    ])
    expect(Object.keys(wrapper.emitted()).filter((e) => ['save', 'close'].includes(e))).toEqual(['save', 'close'])
  })

  it('cancel drops the edits but keeps a language chosen meanwhile', async () => {
    await open()
    await type('pythonPath', '/other/python')
    await click('[data-lang="en"]')
    expect(locale.value).toBe('en')
    expect(localStorage.getItem(LANG_KEY)).toBe('en')
    await click('[data-cancel]')
    expect(wrapper.emitted('close')).toHaveLength(1)
    expect(wrapper.emitted('save')).toBeUndefined()
    await reopen()
    expect(locale.value).toBe('en')
    expect(field('pythonPath').value).toBe('/py')
  })

  it('the shell button opens the shell and closes without saving', async () => {
    await open()
    await type('piIp', '1.2.3.4')
    await click('[data-open-shell]')
    expect(wrapper.emitted('open-shell')).toHaveLength(1)
    expect(wrapper.emitted('close')).toHaveLength(1)
    expect(wrapper.emitted('save')).toBeUndefined()
  })

  it('asks for the version on every opening; a found update is offered and its status stays', async () => {
    await open()
    expect($('[data-version]')!.textContent).toBe('v0.2.1')
    await click('[data-check-update]')
    expect(wrapper.emitted('open-update')).toEqual([[UPDATE]])
    await reopen()
    expect(host.names().filter((n) => n === 'cmd_get_app_version')).toHaveLength(2)
    expect($('[data-update-status]')!.dataset.status).toBe('has-update')
    expect($('[data-update-status]')!.textContent!.trim()).toBe('发现新版本 v0.3.0')
    await click('[data-open-changelog]')
    expect(wrapper.emitted('open-changelog')).toHaveLength(1)
  })

  it('a copy taken at opening does not follow later changes of the configuration', async () => {
    await open()
    await wrapper.setProps({ config: { ...config(), pythonPath: '/found/python' } })
    await flushPromises()
    expect(field('pythonPath').value).toBe('/py')
    await reopen()
    expect(field('pythonPath').value).toBe('/found/python')
  })

  it('the network guide closes back to the dialog with the edits intact', async () => {
    await open()
    await type('piIp', '192.168.1.50')
    await click('[data-pi-guide]')
    const dialogs = () => document.querySelectorAll('[role="dialog"]').length
    expect(dialogs()).toBe(2)
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await flushPromises()
    expect(dialogs()).toBe(1)
    expect(wrapper.emitted('close')).toBeUndefined()
    expect(field('piIp').value).toBe('192.168.1.50')
  })
})
