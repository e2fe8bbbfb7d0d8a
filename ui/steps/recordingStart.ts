// What a recording starts with, decided from the dataset on disk at the moment
// of the start: the workspace list may miss a dataset (a second name through a
// link, a folder the scan passes over) or not have arrived yet.
import type { Pair } from '../base/i18n/pair'

/** The host's answer for a dataset id: its folder in the dataset cache, and the episodes its meta/info.json counts. */
export interface DatasetOnDisk {
  exists: boolean
  total_episodes: number
}

export function episodesOnDisk(answer: unknown): number {
  const n = (answer as Partial<DatasetOnDisk> | null)?.total_episodes
  return typeof n === 'number' && Number.isSafeInteger(n) && n > 0 ? n : 0
}

/**
 * `resume`: the recording appends to the episodes on disk; `new`: it starts
 * the dataset (there is none, or the operator said to start it over);
 * `ask`: resume is off over episodes the operator has not agreed to start over.
 */
export type RecordingStart = 'resume' | 'new' | 'ask'

export function recordingStart(resumeOn: boolean, episodes: number, startOverAgreed: boolean): RecordingStart {
  if (episodes <= 0) return 'new'
  if (resumeOn) return 'resume'
  return startOverAgreed ? 'new' : 'ask'
}

export const datasetUnknown = (id: string, error: string): Pair => ({
  zh: `无法确认数据集 ${id} 在磁盘上已有多少集，未开始录制：${error}`,
  en: `Could not tell how many episodes dataset ${id} holds on disk, so nothing was started: ${error}`,
})
