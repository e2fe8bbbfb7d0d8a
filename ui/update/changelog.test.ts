import { describe, expect, it } from 'vitest'
import { timeline } from './changelog'

const marks = (items: ReturnType<typeof timeline>) =>
  items.map((i) => [i.entry.version, i.isCurrent, i.highlighted, i.joined])

describe('changelog timeline', () => {
  it('marks the running version and the latest release', () => {
    expect(marks(timeline('0.2.0', true))).toEqual([
      ['0.2.1', false, true, true],
      ['0.2.0', true, true, true],
      ['0.1.0', false, false, false],
    ])
    // A version the history does not know still keeps the latest one blue.
    expect(marks(timeline('0.1.0', true)).map(([v, , h]) => [v, h])).toEqual([
      ['0.2.1', true],
      ['0.2.0', false],
      ['0.1.0', true],
    ])
  })

  it('shows the English highlights in English unless an entry has none', () => {
    const entries = [
      { version: '1', date: 'd', highlights: ['中'], highlightsEn: ['en'] },
      { version: '2', date: 'd', highlights: ['只有中文'] },
    ]
    expect(timeline('1', false, entries).map((i) => i.lines)).toEqual([['en'], ['只有中文']])
    expect(timeline('1', true, entries).map((i) => i.lines)).toEqual([['中'], ['只有中文']])
  })
})
