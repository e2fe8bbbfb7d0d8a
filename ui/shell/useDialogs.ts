// The dialogs over the pages, and what they open with: the update offer, the
// running version, the text a report starts from.
import { reactive, ref } from 'vue'
import type { UpdateCheckResult } from '../base/types'
import { checkUpdateQuietly as quietUpdateCheck } from '../update/updateCheck'

export function useDialogs() {
  const dialogs = reactive({ showSettings: false, showUpdate: false, showFeedback: false, showChangelog: false })
  const appVersion = ref('0.1.0')
  const updateInfo = ref<UpdateCheckResult | null>(null)
  const feedbackContext = ref('')

  function checkUpdateQuietly() {
    return quietUpdateCheck(
      (version) => (appVersion.value = version),
      (result) => {
        updateInfo.value = result
        dialogs.showUpdate = true
      },
    )
  }

  function openFeedback(text?: string) {
    feedbackContext.value = text ?? ''
    dialogs.showFeedback = true
  }

  return { dialogs, appVersion, updateInfo, feedbackContext, checkUpdateQuietly, openFeedback }
}
