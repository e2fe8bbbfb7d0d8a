import { readdirSync, readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import zh from './zh'
import en from './en'

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', '..')
const SKIP = new Set(['node_modules', 'dist', 'e2e', 'bench', 'i18n'])

// The interface's own sources, tests left out: what the screen can show.
function sources(dir = ui): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name)
    if (entry.isDirectory()) return SKIP.has(entry.name) ? [] : sources(path)
    return /\.(ts|vue)$/.test(entry.name) && !entry.name.includes('.test.') ? [readFileSync(path, 'utf8')] : []
  })
}

// English texts that are Chinese on purpose: the language button offers Chinese in Chinese.
const CHINESE_IN_ENGLISH = ['app.langToggle', 'app.langToggleTip']
// Han, kana, hangul and the full-width punctuation that comes with them.
const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\u3000-\u303f\uff00-\uffef]/u

const places = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort()

describe('text tables', () => {
  const code = sources().join('\n')

  it('hold the same keys in both languages, none of them empty', () => {
    expect(Object.keys(en).sort()).toEqual(Object.keys(zh).sort())
    for (const table of [zh, en]) {
      expect(Object.entries(table).filter(([, text]) => !text.trim())).toEqual([])
    }
  })

  it('give a text the same places in both languages', () => {
    expect(Object.keys(zh).filter((key) => places(zh[key]).join() !== places(en[key]).join())).toEqual([])
  })

  it('keep Chinese out of the English table but where it is meant', () => {
    expect(Object.keys(en).filter((key) => CJK.test(en[key]) !== CHINESE_IN_ENGLISH.includes(key))).toEqual([])
  })

  it('hold only keys the interface names', () => {
    expect(Object.keys(zh).filter((key) => !code.includes(`'${key}'`))).toEqual([])
  })

  it('hold every key the interface looks up', () => {
    const looked = [...code.matchAll(/\bt\('([\w.]+)'/g)].map((m) => m[1])
    expect(looked.length).toBeGreaterThan(0)
    expect([...new Set(looked)].filter((key) => !(key in zh))).toEqual([])
  })
})
