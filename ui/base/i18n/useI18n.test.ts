import { describe, expect, it } from 'vitest'
import { fill, initialLocale, LANG_KEY, lookup, useI18n } from './useI18n'

describe('initial language', () => {
  it.each([
    ['zh', 'en-US', 'zh'],
    ['en', 'zh-CN', 'en'],
    ['fr', 'zh-CN', 'zh'],
    ['fr', 'de-DE', 'en'],
    [null, 'zh-CN', 'zh'],
    [null, 'zh-TW', 'zh'],
    [null, 'ZH', 'zh'],
    [null, 'en-US', 'en'],
    [null, 'de-DE', 'en'],
    [null, '', 'zh'],
    [null, undefined, 'zh'],
  ])('stored %s, preferred %s -> %s', (stored, preferred, expected) => {
    expect(initialLocale(stored, preferred)).toBe(expected)
  })
})

describe('lookup', () => {
  const tables = { zh: { a: '甲', b: '乙' }, en: { a: 'A', b: '' } }
  it.each([
    ['en', 'a', 'A'],
    ['en', 'b', '乙'],
    ['zh', 'a', '甲'],
    ['fr', 'a', '甲'],
    ['en', 'missing.key', 'missing.key'],
  ])('%s %s -> %s', (locale, key, expected) => {
    expect(lookup(locale, key, tables)).toBe(expected)
  })
})

describe('fill', () => {
  it.each([
    ['本地已有 {n} 集', { n: 3 }, '本地已有 3 集'],
    ['{n} episodes exist. Resume: from episode {next}', { n: 3, next: 4 }, '3 episodes exist. Resume: from episode 4'],
    ['「{title}」正在运行', { title: 'a {n} $& b' }, '「a {n} $& b」正在运行'],
    ['Step {step} / {total}', { step: '12K' }, 'Step 12K / {total}'],
    ['no places', undefined, 'no places'],
  ])('%s', (text, params, expected) => {
    expect(fill(text, params)).toBe(expected)
  })
})

describe('useI18n', () => {
  it('shares one language, stores the choice and looks up real keys', () => {
    const a = useI18n()
    const b = useI18n()
    a.setLocale('zh')
    expect(b.t('nav.step1')).toBe('连线体检')
    b.toggleLocale()
    expect(a.locale.value).toBe('en')
    expect(a.isZh.value).toBe(false)
    expect(a.t('nav.step1')).toBe('Hardware Doctor')
    expect(localStorage.getItem(LANG_KEY)).toBe('en')
    expect(a.t('no.such.key')).toBe('no.such.key')
    expect(a.t('teleop.existing', { n: 12 })).toBe('12 episodes exist')
    expect(a.tr({ zh: '左主臂', en: 'Left Arm' })).toBe('Left Arm')
  })
})
