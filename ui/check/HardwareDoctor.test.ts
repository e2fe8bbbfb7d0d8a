import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import HardwareDoctor from './HardwareDoctor.vue'
import { initialConfig } from '../base/config'
import { hardwarePlaceholder, softwarePlaceholder, systemInfoPlaceholder } from '../base/placeholders'
import { useI18n } from '../base/i18n/useI18n'
import { VIEW_STEP_KEY } from './rules'
import { installHost, removeHost } from '../base/host/testing/hostDouble'
import { forgetSessionNames } from './adapterNames'
import type { Config } from '../base/types'

// The clone address this build was given, set per test.
const build = vi.hoisted(() => ({ cloneUrl: '' }))
vi.mock('../base/buildSettings', () => ({
  get REPOSITORY_CLONE_URL() {
    return build.cloneUrl
  },
  UV_INSTALLER_HOST: 'astral.sh',
}))

function board(
  flags: {
    isChecking?: boolean
    isCheckingEnv?: boolean
    isRunning?: boolean
    repoExists?: boolean
    config?: Partial<Config>
  } = {},
) {
  const env = softwarePlaceholder()
  env.git.repo_exists = flags.repoExists ?? true
  env.git.commits_behind = 2
  return mount(HardwareDoctor, {
    props: {
      systemInfo: systemInfoPlaceholder(),
      hardwareStatus: hardwarePlaceholder(),
      softwareEnv: env,
      config: { ...initialConfig(), ...flags.config },
      isChecking: flags.isChecking ?? false,
      isCheckingEnv: flags.isCheckingEnv ?? false,
      isRunning: flags.isRunning ?? false,
    },
  })
}

describe('connection-check board', () => {
  beforeEach(() => localStorage.setItem(VIEW_STEP_KEY, '2'))
  afterEach(() => localStorage.clear())

  it('asks for a refresh after its first scan, even without a host', async () => {
    const wrapper = board()
    await flushPromises()
    expect(wrapper.emitted('refresh')).toHaveLength(1)
    expect(wrapper.emitted('update:config')).toBeUndefined()
  })

  it.each([
    [{}, { recheck: false, fetch: false, update: false, uv: false }],
    [{ isChecking: true }, { recheck: true, fetch: false, update: false, uv: false }],
    [{ isCheckingEnv: true }, { recheck: true, fetch: true, update: false, uv: false }],
    [{ isRunning: true }, { recheck: false, fetch: false, update: true, uv: true }],
  ])('with %j the buttons are disabled as %j', (flags, disabled) => {
    const wrapper = board(flags)
    const isDisabled = (selector: string) => wrapper.get(selector).attributes('disabled') !== undefined
    expect({
      recheck: isDisabled('[data-recheck]'),
      fetch: isDisabled('[data-git-fetch]'),
      update: isDisabled('[data-run="update"]'),
      uv: isDisabled('[data-run="install-uv"]'),
    }).toEqual(disabled)
  })

  it.each([
    ['zh', 'https://git.example.test/lerobot_borvane.git', false, '一键拉取代码仓库'],
    ['en', 'https://git.example.test/lerobot_borvane.git', false, 'Clone Repository'],
    ['zh', '', true, '此版本未配置代码仓库地址'],
    ['en', '', true, 'No repository address in this build'],
  ] as const)(
    'in %s with clone address "%s" the clone button is disabled: %s',
    async (locale, url, disabled, label) => {
      build.cloneUrl = url
      useI18n().setLocale(locale)
      const wrapper = board({ repoExists: false })
      const button = wrapper.get('[data-run="clone"]')
      expect(button.text()).toBe(label)
      expect(button.attributes('disabled') !== undefined).toBe(disabled)
      await button.trigger('click')
      const runs = wrapper.emitted('run-command') ?? []
      expect(runs.map(([request]) => (request as { args: string[] }).args[1])).toEqual(
        disabled ? [] : [`git clone ${url}`],
      )
    },
  )
})

describe('the leader-arm card with adapters that cannot be told apart by name', () => {
  beforeEach(() => {
    localStorage.setItem(VIEW_STEP_KEY, '2')
    forgetSessionNames()
  })
  afterEach(() => {
    localStorage.clear()
    removeHost()
  })

  it.each([
    ['zh', '确认对调', '无法凭名字区分', '拔插过'],
    ['en', 'Confirm Swap', 'cannot be told apart by name', 'were plugged in again'],
  ] as const)(
    'in %s asks to identify the arms again and swaps them only once confirmed',
    async (locale, confirm, note, asked) => {
      useI18n().setLocale(locale)
      // Both arms bound by their devices; both plugged in again since.
      installHost({
        cmd_scan_serial_devices: () => [
          { port: '/dev/ttyACM0', id: null, plug: '3' },
          { port: '/dev/ttyACM1', id: null, plug: '4' },
        ],
      })
      const wrapper = board({
        config: {
          leftMasterPort: '/dev/ttyACM1',
          rightMasterPort: '/dev/ttyACM0',
          leftMasterPlug: '2',
          rightMasterPlug: '1',
        },
      })
      await flushPromises()
      expect(wrapper.get('[data-arms-card]').attributes('data-binding-lost')).toBe('')
      expect(wrapper.get('[data-arm-message]').text()).toContain(asked)
      expect(wrapper.get('[data-arms-note]').text()).toContain(note)

      await wrapper.get('[data-swap]').trigger('click')
      expect(wrapper.emitted('update:config')).toBeUndefined()
      const button = wrapper.get('[data-confirm-swap]')
      expect(button.text()).toBe(confirm)
      await button.trigger('click')
      await flushPromises()
      const [[bound]] = wrapper.emitted('update:config') as [[Config]]
      expect(bound).toMatchObject({
        leftMasterPort: '/dev/ttyACM0',
        leftMasterPlug: '3',
        rightMasterPort: '/dev/ttyACM1',
        rightMasterPlug: '4',
      })
      expect(wrapper.find('[data-confirm-swap]').exists()).toBe(false)
      expect(wrapper.get('[data-arms-card]').attributes('data-binding-lost')).toBeUndefined()
    },
  )
})
