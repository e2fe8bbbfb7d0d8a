import { describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, h } from 'vue'
import { useCopyMark } from '../useCopyMark'
import {
  Button,
  ChoiceChip,
  CopyButton,
  Field,
  Input,
  Progress,
  RunPair,
  StepFooter,
  cn,
  fieldValue,
  indicatorShift,
} from '.'

describe('kit', () => {
  it('lets the caller class win over the component styling', () => {
    expect(cn('h-10 px-4 text-sm', 'h-14 px-2')).toBe('text-sm h-14 px-2')
    const button = mount(Button, { props: { size: 'lg', class: 'h-6 bg-rose-50' }, slots: { default: 'Go' } })
    const classes = button.classes()
    expect(classes).toContain('h-6')
    expect(classes).not.toContain('h-12')
    expect(classes).toContain('bg-rose-50')
    expect(classes).not.toContain('bg-blue-600')
    expect(button.attributes('type')).toBe('button')
  })

  it('a disabled button does not emit clicks', async () => {
    let clicks = 0
    const button = mount(Button, { props: { disabled: true, onClick: () => clicks++ }, slots: { default: 'Go' } })
    await button.trigger('click')
    expect(clicks).toBe(0)
    expect(button.classes()).toContain('disabled:opacity-45')
  })

  it.each([
    ['', 'number', 0],
    ['  ', 'number', 0],
    ['12.5', 'number', 12.5],
    ['abc', 'number', NaN],
    ['', 'text', ''],
    ['12', 'text', '12'],
  ])('field text %j of type %s emits %j', (text, type, value) => {
    expect(fieldValue(text, type)).toEqual(value)
  })

  it('an emptied number field emits 0', async () => {
    const input = mount(Input, { props: { type: 'number', modelValue: 5 } })
    await input.find('input').setValue('')
    expect(input.emitted('update:modelValue')).toEqual([[0]])
  })

  it.each([
    [undefined, 'translateX(-100%)'],
    [null, 'translateX(-100%)'],
    [0, 'translateX(-100%)'],
    [50, 'translateX(-50%)'],
    [100, 'translateX(-0%)'],
  ])('progress %j shifts the bar by %s', (value, shift) => {
    expect(indicatorShift(value)).toBe(shift)
  })

  it('progress reads its value as a percentage whatever max says', () => {
    const bar = mount(Progress, { props: { modelValue: 50, max: 10 } })
    expect(bar.find('[style]').attributes('style')).toContain('translateX(-50%)')
  })

  it.each([true, false])('a choice chip active %s carries the mark and the blue frame only when active', (active) => {
    const chip = mount(ChoiceChip, { props: { active }, slots: { default: '30s' } })
    expect(chip.attributes('data-active')).toBe(active ? '' : undefined)
    expect(chip.classes().includes('border-blue-500')).toBe(active)
    expect(chip.attributes('type')).toBe('button')
  })

  it('a field shows its caption, its control and the hint', () => {
    const field = mount(Field, {
      props: { label: 'Repo ID', hint: 'Saved to ~/x' },
      slots: { default: '<input data-x />' },
    })
    expect(field.find('label').text()).toBe('Repo ID')
    expect(field.find('[data-x]').exists()).toBe(true)
    expect(field.find('p').text()).toBe('Saved to ~/x')
  })

  // The stop never takes the start's place: both are drawn in their own cells
  // whatever runs, and only the one that acts carries its name.
  it.each([
    [false, false, ['start'], [false, true]],
    [true, false, ['stop'], [true, false]],
    [false, true, ['start'], [true, true]],
  ])('a start and stop pair, running %s, start held %s', async (running, startDisabled, named, disabled) => {
    const pair = mount(RunPair, {
      props: { running, startDisabled, startName: 'go', stopName: 'halt' },
      slots: { start: 'Go', stop: 'Halt' },
    })
    const buttons = pair.findAll('button')
    expect(buttons.map((b) => b.text())).toEqual(['Go', 'Halt'])
    expect(buttons.map((b) => b.element.disabled)).toEqual(disabled)
    expect(buttons[0].classes()).toContain('col-span-2')
    expect(buttons[1].attributes('data-stop-control')).toBe('')
    const names = [pair.find('[data-go]').exists() && 'start', pair.find('[data-halt]').exists() && 'stop']
    expect(names.filter(Boolean)).toEqual(named)
    if (!running && !startDisabled) {
      await buttons[0].trigger('click')
      expect(pair.emitted('start')).toHaveLength(1)
    }
  })

  it('the step footer names its buttons and reports which was pressed', async () => {
    const footer = mount(StepFooter, { props: { prev: 'Back', next: 'Next', prevName: 'back' } })
    await footer.find('[data-back]').trigger('click')
    await footer.find('[data-next]').trigger('click')
    expect(Object.keys(footer.emitted())).toEqual(expect.arrayContaining(['prev', 'next']))
    expect(
      mount(StepFooter, { props: { prev: 'Back' } })
        .find('[data-next]')
        .exists(),
    ).toBe(false)
  })

  it('copy buttons sharing a mark show it on the last one copied, for two seconds', async () => {
    vi.useFakeTimers()
    try {
      const written: string[] = []
      const Pair = defineComponent(() => {
        const mark = useCopyMark(async (text) => (written.push(text), true))
        return () =>
          ['a', 'b'].map((key) =>
            h(CopyButton, {
              key,
              mark,
              markKey: key,
              text: `cmd ${key}`,
              label: 'Copy',
              copiedLabel: 'Copied',
              'data-k': key,
            }),
          )
      })
      const pair = mount(Pair)
      const label = (key: string) => pair.find(`[data-k="${key}"]`).text()
      await pair.find('[data-k="a"]').trigger('click')
      await flushPromises()
      expect([label('a'), label('b')]).toEqual(['Copied', 'Copy'])
      await pair.find('[data-k="b"]').trigger('click')
      await flushPromises()
      expect([label('a'), label('b')]).toEqual(['Copy', 'Copied'])
      expect(pair.find('[data-k="b"] [data-copied]').exists()).toBe(true)
      vi.advanceTimersByTime(2000)
      await flushPromises()
      expect([label('a'), label('b')]).toEqual(['Copy', 'Copy'])
      expect(written).toEqual(['cmd a', 'cmd b'])
    } finally {
      vi.useRealTimers()
    }
  })

  it('a copy button without a mark keeps its own; a failed copy shows nothing', async () => {
    const writeText = vi.fn().mockRejectedValueOnce(new Error('refused')).mockResolvedValue(undefined)
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    document.execCommand = () => false
    const button = mount(CopyButton, { props: { text: 'x', label: 'Copy', copiedLabel: 'Copied' } })
    await button.trigger('click')
    await flushPromises()
    expect(button.text()).toBe('Copy')
    await button.trigger('click')
    await flushPromises()
    expect(button.text()).toBe('Copied')
    expect(writeText).toHaveBeenCalledWith('x')
  })
})
