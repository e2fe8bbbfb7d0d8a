import { reactive, watch } from 'vue'
import { readStored, writeStored } from '../base/config'

/** A page's preferences: restored once when the page is created, written back on every change. */
export function usePrefs<T extends object>(key: string, restore: (text: string | null) => T): T {
  const prefs = reactive(restore(readStored(key))) as T
  watch(prefs, () => writeStored(key, { ...prefs }), { deep: true })
  return prefs
}
