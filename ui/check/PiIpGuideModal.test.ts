import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import PiIpGuideModal from './PiIpGuideModal.vue'
import { useCopyMark } from './copy'

describe('copied mark', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('moves to the newer copy and lasts two seconds from it', async () => {
    const { copied, copy } = useCopyMark(async () => true)
    await copy('nmcli', 'x')
    vi.advanceTimersByTime(1500)
    await copy('ping', 'y')
    expect(copied.value).toBe('ping')
    vi.advanceTimersByTime(1999)
    expect(copied.value).toBe('ping')
    vi.advanceTimersByTime(1)
    expect(copied.value).toBeNull()
  })

  it('shows nothing when the copy failed', async () => {
    const { copied, copy } = useCopyMark(async () => false)
    await copy('ping', 'y')
    expect(copied.value).toBeNull()
  })
})

describe('network guide', () => {
  const writes: string[] = []
  beforeEach(() => {
    writes.length = 0
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: async (text: string) => void writes.push(text) },
    })
  })
  afterEach(() => {
    document.body.innerHTML = ''
  })

  async function open(os?: string) {
    const wrapper = mount(PiIpGuideModal, { props: { isOpen: true, os }, attachTo: document.body })
    await flushPromises()
    return wrapper
  }
  const q = (selector: string) => document.querySelector<HTMLElement>(selector)

  it.each([
    ['linux', 'linux'],
    ['windows', 'windows'],
    [undefined, 'macos'],
    ['freebsd', 'linux'],
  ])('opens on %s with the %s instructions, and keeps them when the input changes', async (os, shown) => {
    const wrapper = await open(os)
    expect(q('[data-guide-instructions]')?.dataset.guideInstructions).toBe(shown)
    await wrapper.setProps({ os: shown === 'windows' ? 'macos' : 'windows' })
    expect(q('[data-guide-instructions]')?.dataset.guideInstructions).toBe(shown)
    wrapper.unmount()
  })

  it('copies the exact commands and marks only the last copied button', async () => {
    const wrapper = await open('linux')
    q('[data-copy="nmcli"]')!.click()
    await flushPromises()
    q('[data-copy="linux_ip"]')!.click()
    await flushPromises()
    expect(writes).toEqual([
      'sudo nmcli con mod "Wired connection 1" ipv4.addresses 192.168.10.2/24 ipv4.method manual && sudo nmcli con up "Wired connection 1"',
      'sudo ip addr add 192.168.10.1/24 dev eth0',
    ])
    expect(q('[data-copy="nmcli"]')!.textContent).toContain('复制命令')
    expect(q('[data-copy="linux_ip"]')!.textContent).toContain('已复制')

    q('[data-guide-tab="wifi"]')!.click()
    await flushPromises()
    q('[data-copy="hostname_cmd"]')!.click()
    await flushPromises()
    expect(writes.at(-1)).toBe('hostname -I')
    wrapper.unmount()
  })

  it('asks to be closed by its button', async () => {
    const wrapper = await open('linux')
    q('[data-guide-close]')!.click()
    expect(wrapper.emitted('close')?.length).toBe(1)
    wrapper.unmount()
  })
})
