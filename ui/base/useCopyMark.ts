// Copy buttons: the text goes to the clipboard and the button shows a copied
// mark for two seconds; a newer copy takes the mark over and restarts the time.
import { getCurrentInstance, onBeforeUnmount, ref } from 'vue'
import { copyText } from './clipboard'

export const COPIED_MARK_MS = 2000

export function useCopyMark<K extends string = string>(write: (text: string) => Promise<boolean> = copyText) {
  const copied = ref<K | null>(null)
  let timer: ReturnType<typeof setTimeout> | undefined

  async function copy(key: K, text: string) {
    if (!(await write(text))) return
    copied.value = key
    clearTimeout(timer)
    timer = setTimeout(() => {
      copied.value = null
    }, COPIED_MARK_MS)
  }

  function clear() {
    clearTimeout(timer)
    copied.value = null
  }

  if (getCurrentInstance()) onBeforeUnmount(() => clearTimeout(timer))
  return { copied, copy, clear }
}

export type CopyMark = ReturnType<typeof useCopyMark<string>>
