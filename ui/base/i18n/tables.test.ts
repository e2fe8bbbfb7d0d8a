import { describe, expect, it } from 'vitest'
import zh from './zh'
import en from './en'

describe('text tables', () => {
  it('hold the same keys in both languages, none of them empty', () => {
    expect(Object.keys(en).sort()).toEqual(Object.keys(zh).sort())
    for (const table of [zh, en]) {
      expect(Object.entries(table).filter(([, text]) => !text.trim())).toEqual([])
    }
  })
})
