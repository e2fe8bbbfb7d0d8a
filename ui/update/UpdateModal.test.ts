import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import UpdateModal from './UpdateModal.vue'
import { installHost, removeHost, type HostDouble } from '../base/host/testing/hostDouble'
import { useI18n } from '../base/i18n/useI18n'
import type { UpdateCheckResult } from '../base/types'
import type { DownloadProgress } from './updateDownload'
import { checkResult } from './testing'

const updateInfo = (patch: Partial<UpdateCheckResult> = {}) =>
  checkResult({
    has_update: true,
    latest_version: '0.3.0',
    notes: '修复若干问题\n新增功能',
    pub_date: '2026-12-01T08:00:00Z',
    download_url: 'https://releases.test/Borvane_Studio_0.3.0.AppImage',
    signature: 'c2ln',
    ...patch,
  })

function progress(patch: Partial<DownloadProgress>): DownloadProgress {
  return {
    downloaded_bytes: 0,
    total_bytes: 0,
    percent: 0,
    status: 'downloading',
    message: null,
    file_path: null,
    ...patch,
  }
}

const dialog = () => document.querySelector<HTMLElement>('[data-dialog="update"]')
const phase = () => dialog()?.dataset.phase
const text = (sel: string) => document.querySelector(sel)?.textContent?.trim() ?? ''
const click = async (sel: string) => {
  document.querySelector<HTMLElement>(sel)!.click()
  await flushPromises()
}

describe('UpdateModal', () => {
  let host: HostDouble
  let wrapper: VueWrapper
  const { setLocale } = useI18n()

  async function open(info: UpdateCheckResult | null = updateInfo()) {
    wrapper = mount(UpdateModal, { props: { isOpen: true, updateInfo: info }, attachTo: document.body })
    await flushPromises()
  }

  beforeEach(() => {
    vi.useFakeTimers()
    setLocale('zh')
    host = installHost({
      cmd_download_and_install_update: () => '/tmp/Borvane_Studio_0.3.0.AppImage',
      cmd_apply_update_and_restart: () => null,
    })
  })
  afterEach(() => {
    wrapper?.unmount()
    removeHost()
    vi.useRealTimers()
  })

  it('follows a download from the notes to the restart', async () => {
    await open()
    expect(phase()).toBe('idle')
    expect(text('[data-latest]')).toBe('v0.3.0')
    expect(text('[data-pub-date]')).toBe('2026-12-01')

    await click('[data-download]')
    expect(host.argsOf('cmd_download_and_install_update')).toEqual([
      {
        downloadUrl: 'https://releases.test/Borvane_Studio_0.3.0.AppImage',
        filename: null,
        signature: 'c2ln',
        version: '0.3.0',
      },
    ])
    expect(phase()).toBe('downloading')
    expect(text('[data-status-message]')).toBe('正在准备下载环境...')

    // No percentage and no known size.
    host.emit('update-download-progress', progress({ downloaded_bytes: 1536, percent: null }))
    await flushPromises()
    expect(text('[data-percent]')).toBe('0%')
    expect(text('[data-sizes]')).toBe('1.5 KB / 未知')
    expect(text('[data-status-message]')).toBe('正在下载最新版本...')

    host.emit(
      'update-download-progress',
      progress({ downloaded_bytes: 524288, total_bytes: 1048576, percent: 49.6, message: '正在下载更新包... (49.6%)' }),
    )
    await flushPromises()
    expect(text('[data-percent]')).toBe('50%')
    expect(text('[data-sizes]')).toBe('512.0 KB / 1.0 MB')

    host.emit(
      'update-download-progress',
      progress({
        status: 'finished',
        downloaded_bytes: 1048576,
        total_bytes: 1048576,
        percent: 100,
        file_path: '/tmp/x/Borvane.AppImage',
      }),
    )
    await flushPromises()
    expect(phase()).toBe('finished')
    expect(text('[data-countdown]')).toBe('将在 3 秒后自动重启生效')
    expect(text('[data-restart]')).toBe('立即重启 (3s)')

    await vi.advanceTimersByTimeAsync(2000)
    expect(text('[data-countdown]')).toBe('将在 1 秒后自动重启生效')
    expect(host.names()).not.toContain('cmd_apply_update_and_restart')
    await vi.advanceTimersByTimeAsync(1000)
    expect(host.argsOf('cmd_apply_update_and_restart')).toEqual([{ filePath: '/tmp/x/Borvane.AppImage' }])
  })

  it('Later in the finished phase stops the countdown; the restart button still works', async () => {
    await open()
    await click('[data-download]')
    host.emit('update-download-progress', progress({ status: 'finished', percent: 100 }))
    await flushPromises()
    await click('[data-dismiss]')
    expect(wrapper.emitted('close')).toHaveLength(1)

    await vi.advanceTimersByTimeAsync(10000)
    expect(host.names()).not.toContain('cmd_apply_update_and_restart')
    expect(text('[data-click-to-restart]')).toBe('点击下方按钮立即重启应用')
    expect(text('[data-restart]')).toBe('立即重启')

    await click('[data-restart]')
    // The path the host answered when the download started.
    expect(host.argsOf('cmd_apply_update_and_restart')).toEqual([{ filePath: '/tmp/Borvane_Studio_0.3.0.AppImage' }])
  })

  it('Background closes the dialog; the finished download restarts 3 seconds later with it closed', async () => {
    await open()
    await click('[data-download]')
    expect(text('[data-dismiss]')).toBe('后台下载')
    await click('[data-dismiss]')
    expect(wrapper.emitted('close')).toHaveLength(1)
    await wrapper.setProps({ isOpen: false })
    await flushPromises()
    expect(dialog()).toBeNull()

    host.emit('update-download-progress', progress({ status: 'finished', percent: 100, file_path: '/tmp/img' }))
    await vi.advanceTimersByTimeAsync(2999)
    expect(host.names()).not.toContain('cmd_apply_update_and_restart')
    await vi.advanceTimersByTimeAsync(1)
    expect(host.argsOf('cmd_apply_update_and_restart')).toEqual([{ filePath: '/tmp/img' }])
  })

  it('a finished download waits for the running program; its end starts the countdown, a new run stops it', async () => {
    wrapper = mount(UpdateModal, {
      props: { isOpen: false, updateInfo: updateInfo(), runAlive: true, runTitle: '训练模型 (50000 步)' },
      attachTo: document.body,
    })
    await flushPromises()
    host.emit('update-download-progress', progress({ status: 'finished', percent: 100, file_path: '/tmp/img' }))
    await vi.advanceTimersByTimeAsync(10000)
    expect(host.names()).not.toContain('cmd_apply_update_and_restart')
    await wrapper.setProps({ isOpen: true })
    await flushPromises()
    expect(text('[data-restart-after-run]')).toBe('「训练模型 (50000 步)」正在运行，它结束后应用将自动重启生效')
    expect(text('[data-restart]')).toBe('立即重启')

    await wrapper.setProps({ runAlive: false, runTitle: '' })
    await vi.advanceTimersByTimeAsync(1000)
    expect(text('[data-countdown]')).toBe('将在 2 秒后自动重启生效')
    // A run started during the countdown is not ended by it either.
    await wrapper.setProps({ runAlive: true, runTitle: 'sh' })
    await vi.advanceTimersByTimeAsync(10000)
    expect(host.names()).not.toContain('cmd_apply_update_and_restart')
    await wrapper.setProps({ runAlive: false, runTitle: '' })
    await vi.advanceTimersByTimeAsync(3000)
    expect(host.argsOf('cmd_apply_update_and_restart')).toEqual([{ filePath: '/tmp/img' }])
  })

  it.each([
    [true, 1],
    [false, 0],
  ])('restart now with a program running ends it first when the user agrees (%s)', async (agreed, restarts) => {
    const endRun = vi.fn(() => Promise.resolve(agreed))
    wrapper = mount(UpdateModal, {
      props: { isOpen: true, updateInfo: updateInfo(), runAlive: true, runTitle: 'rec', endRun },
      attachTo: document.body,
    })
    await flushPromises()
    host.emit('update-download-progress', progress({ status: 'finished', percent: 100 }))
    await flushPromises()
    await click('[data-restart]')
    expect(endRun).toHaveBeenCalledTimes(1)
    expect(host.names().filter((n) => n === 'cmd_apply_update_and_restart')).toHaveLength(restarts)
    // Kept: still waiting for the run's end.
    if (!agreed) expect(text('[data-restart-after-run]')).not.toBe('')
  })

  it('Later while waiting for the run: its end restarts nothing', async () => {
    wrapper = mount(UpdateModal, {
      props: { isOpen: true, updateInfo: updateInfo(), runAlive: true, runTitle: 'rec' },
      attachTo: document.body,
    })
    await flushPromises()
    host.emit('update-download-progress', progress({ status: 'finished', percent: 100 }))
    await flushPromises()
    await click('[data-dismiss]')
    await wrapper.setProps({ runAlive: false, runTitle: '' })
    await vi.advanceTimersByTimeAsync(10000)
    expect(host.names()).not.toContain('cmd_apply_update_and_restart')
  })

  it('reopening during a download shows the progress; reopening after an error shows the notes again', async () => {
    await open()
    await click('[data-download]')
    host.emit('update-download-progress', progress({ downloaded_bytes: 10, total_bytes: 100, percent: 10 }))
    await wrapper.setProps({ isOpen: false })
    await wrapper.setProps({ isOpen: true })
    await flushPromises()
    expect(phase()).toBe('downloading')
    expect(text('[data-percent]')).toBe('10%')

    host.emit('update-download-progress', progress({ status: 'error', message: '下载连接失败: 404' }))
    await flushPromises()
    expect(phase()).toBe('error')
    expect(text('[data-error-text]')).toBe('下载连接失败: 404')
    await wrapper.setProps({ isOpen: false })
    await wrapper.setProps({ isOpen: true })
    await flushPromises()
    expect(phase()).toBe('idle')
  })

  it.each([
    [
      'no download address: no host call',
      updateInfo({ download_url: null }),
      null,
      '未能获取当前操作系统的有效下载链接',
      0,
    ],
    ['a refused start shows the refusal', updateInfo(), '参数错误', '参数错误', 1],
    ['an empty refusal has a fallback', updateInfo(), '', '启动下载进程失败', 1],
  ])('%s', async (_name, info, refusal, message, calls) => {
    if (refusal !== null)
      host.handlers.cmd_download_and_install_update = () => {
        throw refusal
      }
    await open(info)
    await click('[data-download]')
    expect(phase()).toBe('error')
    expect(text('[data-error-text]')).toBe(message)
    expect(host.argsOf('cmd_download_and_install_update')).toHaveLength(calls)
    expect(text('[data-retry]')).toBe('重试')
  })

  it('shows the unknown size, the default notes and the latest word in English', async () => {
    setLocale('en')
    await open(updateInfo({ notes: '', latest_version: '', pub_date: '' }))
    expect(text('[data-latest]')).toBe('latest')
    expect(text('[data-notes] p')).toBe('• Performance and stability enhancements')
    expect(document.querySelector('[data-pub-date]')).toBeNull()
    await click('[data-download]')
    host.emit('update-download-progress', progress({ downloaded_bytes: 0, total_bytes: 0, percent: 0 }))
    await flushPromises()
    expect(text('[data-sizes]')).toBe('0 B / Unknown')
    host.emit('update-download-progress', progress({ status: 'finished', percent: 100 }))
    await flushPromises()
    expect(text('[data-countdown]')).toBe('Restarting in 3 s...')
  })

  it('a refused restart leaves the finished phase and says why', async () => {
    host.handlers.cmd_apply_update_and_restart = () => {
      throw 'spawn failed'
    }
    await open()
    await click('[data-download]')
    host.emit('update-download-progress', progress({ status: 'finished', percent: 100 }))
    await flushPromises()
    await click('[data-restart]')
    expect(phase()).toBe('finished')
    expect(text('[data-restart-error]')).toBe('重启应用失败: spawn failed')
  })

  it('stops listening and counting when removed', async () => {
    await open()
    await click('[data-download]')
    host.emit('update-download-progress', progress({ status: 'finished', percent: 100 }))
    wrapper.unmount()
    // A listener left behind would start the countdown again.
    host.emit('update-download-progress', progress({ status: 'finished', percent: 100 }))
    await vi.advanceTimersByTimeAsync(10000)
    expect(host.names()).not.toContain('cmd_apply_update_and_restart')
  })

  it('releases a listener that arrives after it was removed', async () => {
    wrapper = mount(UpdateModal, { props: { isOpen: true, updateInfo: updateInfo() }, attachTo: document.body })
    wrapper.unmount()
    await flushPromises()
    host.emit('update-download-progress', progress({ status: 'finished', percent: 100 }))
    await vi.advanceTimersByTimeAsync(10000)
    expect(host.names()).not.toContain('cmd_apply_update_and_restart')
  })
})
