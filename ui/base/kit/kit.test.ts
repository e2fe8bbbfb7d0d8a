import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { Button, Input, Progress, cn, fieldValue, indicatorShift } from '.'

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
})
