import type { UpdateCheckResult } from '../base/types'

/** A check answer for tests: no update unless the patch says otherwise. */
export function checkResult(patch: Partial<UpdateCheckResult> = {}): UpdateCheckResult {
  return {
    has_update: false,
    current_version: '0.2.1',
    latest_version: '0.2.1',
    notes: '',
    pub_date: '',
    download_url: null,
    platform_key: 'linux-x86_64',
    error: null,
    signature: null,
    ...patch,
  }
}
