import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import HardwareDoctor from './HardwareDoctor.vue'
import { initialConfig } from '../shell/config'
import { hardwarePlaceholder, softwarePlaceholder, systemInfoPlaceholder } from '../shell/placeholders'
import { VIEW_STEP_KEY } from './rules'

function board(flags: { isChecking?: boolean; isCheckingEnv?: boolean; isRunning?: boolean } = {}) {
  const env = softwarePlaceholder()
  env.git.repo_exists = true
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
})
