import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { toPng } from 'html-to-image'
import FeedbackModal from './FeedbackModal.vue'
import { CAPTURE_OPTIONS } from './feedbackForm'
import { deferred, installHost, removeHost, type HostDouble } from '../base/host/testing/hostDouble'
import { hardwarePlaceholder, softwarePlaceholder, systemInfoPlaceholder } from '../base/placeholders'
import { useI18n } from '../base/i18n/useI18n'

vi.mock('html-to-image', () => ({ toPng: vi.fn() }))
const render = vi.mocked(toPng)

const SHOT_1 = 'data:image/png;base64,AAAA'
const SHOT_2 = 'data:image/png;base64,BBBB'
const OK = {
  success: true,
  report_id: 'report_20261215_034132_8a5b',
  report_url: 'https://b.e/x',
  screenshot_url: null,
  error: null,
}

const $ = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel)
const text = (sel: string) => $(sel)?.textContent?.trim() ?? ''
const click = async (sel: string) => {
  $(sel)!.click()
  await flushPromises()
}
async function type(sel: string, value: string) {
  const field = $<HTMLInputElement>(sel)!
  field.value = value
  field.dispatchEvent(new Event('input'))
  await flushPromises()
}

describe('FeedbackModal', () => {
  let host: HostDouble
  let wrapper: VueWrapper
  const { setLocale } = useI18n()

  async function mountDialog(props: Record<string, unknown> = {}) {
    const root = document.createElement('div')
    root.id = 'studio-app-root'
    document.body.append(root)
    wrapper = mount(FeedbackModal, {
      props: {
        isOpen: false,
        appVersion: '0.2.1',
        systemInfo: systemInfoPlaceholder(),
        softwareEnv: softwarePlaceholder(),
        hardwareState: hardwarePlaceholder(),
        initialContext: '',
        terminalLogs: '',
        ...props,
      },
      attachTo: root,
    })
    await flushPromises()
  }
  const setOpen = async (isOpen: boolean, props: Record<string, unknown> = {}) => {
    await wrapper.setProps({ isOpen, ...props })
    await flushPromises()
  }

  beforeEach(() => {
    setLocale('zh')
    render.mockReset()
    render.mockResolvedValue(SHOT_1)
    host = installHost({ cmd_submit_feedback_report: () => OK })
  })
  afterEach(() => {
    wrapper?.unmount()
    removeHost()
    document.body.innerHTML = ''
  })

  it('captures the frame on opening and attaches what it knows', async () => {
    await mountDialog({ terminalLogs: '' })
    expect(render).not.toHaveBeenCalled()
    // The second drawing is the picture: the first one may lack the images.
    render.mockResolvedValueOnce('data:image/png;base64,FIRST')
    await setOpen(true)
    expect(render).toHaveBeenCalledTimes(2)
    const [node, options] = render.mock.calls[1]
    expect(node.id).toBe('studio-app-root')
    expect(options).toBe(CAPTURE_OPTIONS)
    expect(options).toMatchObject({ quality: 0.85, pixelRatio: 1, backgroundColor: '#ffffff' })
    expect($<HTMLImageElement>('[data-preview] img')!.src).toBe(SHOT_1)
    expect(text('[data-screenshot-badge]')).toBe('已附带截图')
    expect(text('[data-logs]')).toBe('终端日志 (1 行)')
    expect(text('[data-system]')).toBe('linux-x86_64')
    expect(text('[data-capture]')).toBe('重新截取')
  })

  it('the filter leaves out dialogs and the layers moved to the end of the document', () => {
    const keep = CAPTURE_OPTIONS.filter
    const inPage = document.createElement('div')
    const dialog = document.createElement('div')
    dialog.setAttribute('role', 'dialog')
    const layer = document.createElement('div')
    const app = document.createElement('div')
    app.id = 'app'
    app.append(inPage)
    document.body.append(app, layer)
    expect([keep(inPage), keep(app), keep(dialog), keep(layer)]).toEqual([true, true, false, false])
  })

  it('a failed capture on a later opening keeps the first screenshot', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await mountDialog()
    await setOpen(true)
    await setOpen(false)
    render.mockRejectedValue(new Error('canvas tainted'))
    await setOpen(true)
    expect(warn).toHaveBeenCalledWith('Screenshot capture fallback:', expect.any(Error))
    expect($<HTMLImageElement>('[data-preview] img')!.src).toBe(SHOT_1)
    // A renderer answer that is no image is not taken either.
    render.mockResolvedValue('data:,')
    await click('[data-capture]')
    expect($<HTMLImageElement>('[data-preview] img')!.src).toBe(SHOT_1)
    render.mockResolvedValue(SHOT_2)
    await click('[data-capture]')
    expect($<HTMLImageElement>('[data-preview] img')!.src).toBe(SHOT_2)
  })

  it('keeps the contact across openings and starts the description afresh', async () => {
    await mountDialog()
    await setOpen(true)
    await type('[data-description]', '打不开')
    await type('[data-contact]', 'wx: op')
    await setOpen(false)
    await setOpen(true, { initialContext: '标定失败' })
    expect($<HTMLTextAreaElement>('[data-description]')!.value).toBe('[异常上下文]: 标定失败\n')
    expect($<HTMLInputElement>('[data-contact]')!.value).toBe('wx: op')
  })

  it('sends one report at a time, also across closing and reopening', async () => {
    const answer = deferred<typeof OK>()
    host.handlers.cmd_submit_feedback_report = () => answer.promise
    await mountDialog({ terminalLogs: 'a\nb' })
    await setOpen(true)
    await click('[data-remove]')
    await click('[data-submit]')
    expect(text('[data-submit]')).toBe('提交中...')
    await setOpen(false)
    await setOpen(true)
    expect($<HTMLButtonElement>('[data-submit]')!.disabled).toBe(true)
    $<HTMLButtonElement>('[data-submit]')!.disabled = false
    await click('[data-submit]')
    expect(host.argsOf('cmd_submit_feedback_report')).toHaveLength(1)
    expect(host.argsOf('cmd_submit_feedback_report')[0].payload).toMatchObject({
      description: '用户未填写具体描述',
      contact: null,
      terminal_logs: 'a\nb',
      screenshot_base64: null,
    })

    answer.resolve(OK)
    await flushPromises()
    expect(text('[data-report-id]')).toBe('report_20261215_034132_8a5b')
    expect(text('[data-dismiss]')).toBe('完成')
    expect($('[data-submit]')).toBeNull()
  })

  it.each([
    [
      'a failed upload',
      () => ({ ...OK, success: false, report_url: null, error: '上传报障数据失败: OSS 返回非 200 响应: 403' }),
      '上传报障数据失败: OSS 返回非 200 响应: 403',
    ],
    ['a failure without text', () => ({ ...OK, success: false, error: null }), '提交报障失败，请检查网络'],
    [
      'a refused call',
      () => {
        throw 'invalid args `payload`'
      },
      'invalid args `payload`',
    ],
    [
      'a refusal without text',
      () => {
        throw ''
      },
      '网络异常，无法连接',
    ],
  ])('%s shows the error box and keeps the form', async (_name, handler, message) => {
    host.handlers.cmd_submit_feedback_report = handler
    await mountDialog()
    await setOpen(true)
    await type('[data-description]', '描述')
    await click('[data-submit]')
    expect(text('[data-error-box]')).toBe(message)
    expect($<HTMLTextAreaElement>('[data-description]')!.value).toBe('描述')
    expect($<HTMLButtonElement>('[data-submit]')!.disabled).toBe(false)
    // Reopening clears the error.
    await setOpen(false)
    await setOpen(true)
    expect($('[data-error-box]')).toBeNull()
  })

  it('copies exactly the identifier and marks it for two seconds', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined)
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    vi.useFakeTimers()
    try {
      await mountDialog()
      await setOpen(true)
      await click('[data-submit]')
      await click('[data-copy-id]')
      expect(writeText).toHaveBeenCalledWith('report_20261215_034132_8a5b')
      expect($('[data-copied]')).not.toBeNull()
      await vi.advanceTimersByTimeAsync(2000)
      expect($('[data-copied]')).toBeNull()

      writeText.mockRejectedValueOnce(new Error('denied'))
      await click('[data-copy-id]')
      expect($('[data-copied]')).toBeNull()
    } finally {
      vi.useRealTimers()
    }
  })
})
