import { computed, ref } from 'vue'
import zh from './zh'
import en from './en'
import { pick, type Pair } from './pair'

export type { Pair }
/** Values that fill a text's `{name}` places. */
export type TextParams = Record<string, string | number>

export type Locale = 'zh' | 'en'

export const LANG_KEY = 'borvane_studio_lang_v1'
const TABLES: Record<string, Record<string, string>> = { zh, en }

// The stored choice wins; else the web view's preferred language; else Chinese.
export function initialLocale(stored: string | null | undefined, preferred: string | null | undefined): Locale {
  if (stored === 'zh' || stored === 'en') return stored
  if (preferred) return preferred.toLowerCase().startsWith('zh') ? 'zh' : 'en'
  return 'zh'
}

// The current language's text, else the Chinese text, else the key itself.
export function lookup(locale: string, key: string, tables: Record<string, Record<string, string>> = TABLES): string {
  return (tables[locale] ?? tables.zh)?.[key] || tables.zh?.[key] || key
}

// A place whose value is not given stays as written, so a missing value shows.
export function fill(text: string, params?: TextParams): string {
  if (!params) return text
  return text.replace(/\{(\w+)\}/g, (place, name: string) => (name in params ? String(params[name]) : place))
}

function detect(): Locale {
  let stored: string | null = null
  try {
    stored = localStorage.getItem(LANG_KEY)
  } catch {
    return 'zh'
  }
  try {
    return initialLocale(stored, typeof navigator === 'undefined' ? null : navigator.language)
  } catch {
    return initialLocale(stored, null)
  }
}

const locale = ref<Locale>(detect())
const isZh = computed(() => locale.value === 'zh')

function setLocale(next: Locale) {
  locale.value = next
  try {
    localStorage.setItem(LANG_KEY, next)
  } catch {
    // The language still changes for this run.
  }
}

function toggleLocale() {
  setLocale(locale.value === 'zh' ? 'en' : 'zh')
}

function t(key: string, params?: TextParams): string {
  return fill(lookup(locale.value, key), params)
}

/** A data table's pair in the current language; plain text passes as it is. */
function tr(text: Pair | string): string {
  return typeof text === 'string' ? text : pick(text, isZh.value)
}

export function useI18n() {
  return { locale, isZh, setLocale, toggleLocale, t, tr }
}
