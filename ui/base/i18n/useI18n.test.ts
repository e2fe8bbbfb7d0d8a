import { describe, expect, it } from 'vitest'
import { initialLocale, LANG_KEY, lookup, useI18n } from './useI18n'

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
  })
})
