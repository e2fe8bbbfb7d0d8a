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

  it('cover every key group with its full set of keys', () => {
    const groups: Record<string, number> = {}
    for (const key of Object.keys(zh)) groups[key.split('.')[0]] = (groups[key.split('.')[0]] ?? 0) + 1
    // hw. holds the two labels the settings dialog looks up beyond the shared set.
    expect(groups).toEqual({
      nav: 8, common: 27, hw: 49, calib: 30, teleop: 17, train: 13, infer: 9,
      terminal: 8, settings: 12, feedback: 13, update: 14, changelog: 2,
    })
  })
})
