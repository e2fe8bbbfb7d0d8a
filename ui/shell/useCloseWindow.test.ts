import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick, ref } from 'vue'
import { SAVE_WAIT_S, useCloseWindow, type CloseQuestion } from './useCloseWindow'
import CloseWindowDialog from './CloseWindowDialog.vue'
import { useI18n } from '../base/i18n/useI18n'

/** A recording (or a training) that runs, and what the close did to it, in order. */
function running(kind: CloseQuestion['kind'] = 'recording') {
  const isRunning = ref(true)
  const done: string[] = []
  const closing = useCloseWindow({
    isRunning,
    longWork: () => (isRunning.value ? kind : null),
    title: () => '录制数据 (local/x)',
    sendKey: async (text) => void done.push(`key ${JSON.stringify(text)}`),
    stop: async () => {
      done.push('stop')
      isRunning.value = false
    },
    close: async () => void done.push('close'),
    cancelStart: () => {},
  })
  return { isRunning, done, ...closing }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  vi.useRealTimers()
  document.body.replaceChildren()
})

describe('closing the window during a recording, saving first', () => {
  it('sends the finish key, counts down and closes once the recorder has ended', async () => {
    const close = running()
    await close.requested()
    await close.answer('save')
    expect(close.done).toEqual(['key "\\u001b"'])
    expect(close.question.value?.saving).toEqual({ secondsLeft: SAVE_WAIT_S })
    await vi.advanceTimersByTimeAsync(3000)
    expect(close.question.value?.saving).toEqual({ secondsLeft: SAVE_WAIT_S - 3 })
    // Still waiting: a second request of the window changes nothing.
    await close.requested()
    expect(close.done).toEqual(['key "\\u001b"'])
    close.isRunning.value = false
    await flushPromises()
    expect(close.done).toEqual(['key "\\u001b"', 'close'])
    expect(close.question.value).toBeNull()
  })

  it('closes after the bound, stopping what is left of the recorder', async () => {
    const close = running()
    await close.requested()
    await close.answer('save')
    await vi.advanceTimersByTimeAsync((SAVE_WAIT_S - 1) * 1000)
    expect(close.done).toEqual(['key "\\u001b"'])
    await vi.advanceTimersByTimeAsync(1000)
    expect(close.done).toEqual(['key "\\u001b"', 'stop', 'close'])
  })

  it('keeps the window when told to while waiting; the recorder goes on to its end', async () => {
    const close = running()
    await close.requested()
    await close.answer('save')
    await close.answer('keep')
    close.isRunning.value = false
    await vi.advanceTimersByTimeAsync(SAVE_WAIT_S * 1000)
    expect(close.done).toEqual(['key "\\u001b"'])
    expect(close.question.value).toBeNull()
  })

  it('closes at once when the recording ended while the question was open', async () => {
    const close = running()
    await close.requested()
    close.isRunning.value = false
    await close.answer('save')
    expect(close.done).toEqual(['close'])
  })
})

describe('the close question', () => {
  beforeEach(() => vi.useRealTimers())

  it.each([
    ['recording', 'en', ["Keep Recording, Don't Close", 'Stop Without Saving and Close', 'Save Episode, Then Close']],
    ['recording', 'zh', ['继续录制，不关闭窗口', '不保存，停止录制并关闭', '保存这一集后关闭']],
    ['training', 'en', ["Keep Training, Don't Close", 'Stop Training and Close']],
    ['training', 'zh', ['继续训练，不关闭窗口', '停止训练并关闭']],
  ] as const)(
    'of a %s in %s names each answer for what it does, and says the window closes',
    async (kind, lang, answers) => {
      useI18n().setLocale(lang)
      const wrapper = mount(CloseWindowDialog, {
        props: { question: { kind, title: 'T', saving: null } },
        attachTo: document.body,
      })
      await nextTick()
      const dialog = document.querySelector('[data-dialog="close-window"]')!
      const buttons = [...dialog.querySelectorAll('[data-dialog="close-window"] > div button')].map((b) =>
        b.textContent?.trim(),
      )
      expect(buttons).toEqual(answers)
      expect(dialog.querySelector('[data-close-text]')!.textContent).toMatch(
        lang === 'en' ? /the window is about to close/ : /窗口将会关闭/,
      )
      // Its × keeps the window too, and says so.
      const x = dialog.querySelector<HTMLButtonElement>('[data-dialog-close]')!
      expect(x.title).toBe(answers[0])
      x.click()
      await nextTick()
      expect(wrapper.emitted('answer')).toEqual([['keep']])
      wrapper.unmount()
    },
  )
})
