// The two update checks of the interface: the quiet one at the end of
// start-up and the settings dialog's version row with its manual check.
import { reactive } from 'vue'
import { errorText, invoke as hostInvoke } from '../base/host/bridge'
import type { AppVersionInfo, UpdateCheckResult } from '../base/types'

type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>

export const INITIAL_VERSION = '0.1.0'

/**
 * Asks for the version, then checks for an update and offers it when there is
 * one. Every failure stays silent; a refused version call skips the check.
 */
export async function checkUpdateQuietly(
  onVersion: (version: string) => void,
  onUpdate: (result: UpdateCheckResult) => void,
  invoke: Invoke = hostInvoke,
) {
  try {
    const info = await invoke<AppVersionInfo>('cmd_get_app_version')
    if (info?.version) onVersion(info.version)
    const result = await invoke<UpdateCheckResult>('cmd_check_app_update', { customUrl: null })
    if (result?.has_update) onUpdate(result)
  } catch {
    // A quiet check shows nothing and logs nothing.
  }
}

export type CheckStatus = 'idle' | 'up-to-date' | 'has-update' | 'error'

/** The status line that a manual check's answer leaves. */
export function statusOf(result: UpdateCheckResult, t: (key: string) => string): { status: CheckStatus; text: string } {
  if (result.error) return { status: 'error', text: result.error }
  if (result.has_update)
    return { status: 'has-update', text: `${t('settings.hasUpdate')} v${result.latest_version ?? ''}` }
  return { status: 'up-to-date', text: `${t('settings.upToDate')} (v${result.current_version})` }
}

export function refusedStatus(error: unknown, t: (key: string) => string): { status: CheckStatus; text: string } {
  return { status: 'error', text: errorText(error) || t('common.error') }
}

/** The version row of the settings dialog; it lives as long as the dialog component. */
export function createVersionRow(t: (key: string) => string, invoke: Invoke = hostInvoke) {
  const state = reactive({
    version: INITIAL_VERSION,
    checking: false,
    status: 'idle' as CheckStatus,
    statusText: '',
  })

  async function loadVersion() {
    try {
      const info = await invoke<AppVersionInfo>('cmd_get_app_version')
      if (info?.version) state.version = info.version
    } catch {
      // The previous text stays.
    }
  }

  async function check(onUpdate: (result: UpdateCheckResult) => void) {
    state.checking = true
    state.status = 'idle'
    state.statusText = ''
    try {
      const result = await invoke<UpdateCheckResult>('cmd_check_app_update', { customUrl: null })
      const { status, text } = statusOf(result, t)
      state.status = status
      state.statusText = text
      if (status === 'has-update') onUpdate(result)
    } catch (error) {
      const { status, text } = refusedStatus(error, t)
      state.status = status
      state.statusText = text
    } finally {
      state.checking = false
    }
  }

  return { state, loadVersion, check }
}
