import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import HardwareDoctor from './HardwareDoctor.vue'
import { initialConfig } from '../base/config'
import { hardwarePlaceholder, softwarePlaceholder, systemInfoPlaceholder } from '../base/placeholders'
import { useI18n } from '../base/i18n/useI18n'
import { VIEW_STEP_KEY } from './rules'

// The clone address this build was given, set per test.
const build = vi.hoisted(() => ({ cloneUrl: '' }))
vi.mock('../base/buildSettings', () => ({
  get REPOSITORY_CLONE_URL() {
    return build.cloneUrl
  },
  UV_INSTALLER_HOST: 'astral.sh',
}))

function board(
  flags: { isChecking?: boolean; isCheckingEnv?: boolean; isRunning?: boolean; repoExists?: boolean } = {},
) {
  const env = softwarePlaceholder()
  env.git.repo_exists = flags.repoExists ?? true
  env.git.commits_behind = 2
  return mount(HardwareDoctor, {
    props: {
      systemInfo: systemInfoPlaceholder(),
      hardwareStatus: hardwarePlaceholder(),
      softwareEnv: env,
      config: initialConfig(),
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
