// Copy buttons: the text goes to the clipboard and the button shows a copied
// mark for two seconds; a newer copy takes the mark over and restarts the time.
import { getCurrentInstance, onBeforeUnmount, ref } from 'vue'

export const COPIED_MARK_MS = 2000

/** Writes text to the clipboard; false when neither the clipboard nor the copy command works. */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text)
      return true
    }
  } catch {
    // Some web views refuse the asynchronous clipboard; try the copy command.
  }
  try {
    const area = document.createElement('textarea')
    area.value = text
    area.setAttribute('readonly', '')
    area.style.position = 'fixed'
    area.style.opacity = '0'
    document.body.appendChild(area)
    area.select()
    const done = document.execCommand('copy')
    area.remove()
    return done
  } catch {
    return false
  }
}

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

  if (getCurrentInstance()) onBeforeUnmount(() => clearTimeout(timer))
  return { copied, copy }
}
