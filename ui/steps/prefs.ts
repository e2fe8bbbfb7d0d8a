// Per-step preferences kept in local storage. Each field comes back only under
// its own rule; anything unreadable leaves the defaults, and storage failures
// never reach the page.

import { isEpisodeCount } from './datasets'

export const TELEOP_PREFS_KEY = 'borvane_studio_teleop_prefs_v1'
export const TRAIN_PREFS_KEY = 'borvane_studio_train_prefs_v1'
export const INFER_PREFS_KEY = 'borvane_studio_infer_prefs_v1'

export interface TeleopPrefs {
  numEpisodes: number
  customNumEpisodes: number | ''
  episodeTimeS: number
  resetTimeS: number
  resumeExisting: boolean
  viewStep: 1 | 2
}

export interface TrainPrefs {
  trainingSteps: number
  batchSize: number
  saveFreq: number
}

export interface InferPrefs {
  evalEpisodes: number
  evalTimeS: number
}

export const teleopDefaults = (): TeleopPrefs => ({
  numEpisodes: 30,
  customNumEpisodes: '',
  episodeTimeS: 45,
  resetTimeS: 10,
  resumeExisting: false,
  viewStep: 1,
})
export const trainDefaults = (): TrainPrefs => ({ trainingSteps: 50000, batchSize: 8, saveFreq: 10000 })
export const inferDefaults = (): InferPrefs => ({ evalEpisodes: 10, evalTimeS: 60 })

function parseRecord(text: string | null): Record<string, unknown> | null {
  if (text == null) return null
  try {
    const value = JSON.parse(text)
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? value : null
  } catch {
    return null
  }
}

type Rule = 'truthy' | 'present' | 'viewStep'

function taken(rule: Rule, stored: Record<string, unknown>, key: string): boolean {
  if (rule === 'truthy') return Boolean(stored[key])
  if (rule === 'present') return key in stored
  return stored[key] === 1 || stored[key] === 2
}

function restore<T extends object>(text: string | null, defaults: T, rules: Record<keyof T, Rule>): T {
  const stored = parseRecord(text)
  if (!stored) return defaults
  const out = { ...defaults } as Record<string, unknown>
  for (const key of Object.keys(rules)) {
    if (taken(rules[key as keyof T], stored, key)) out[key] = stored[key]
  }
  return out as T
}

export function restoreTeleopPrefs(text: string | null): TeleopPrefs {
  const prefs = restore(text, teleopDefaults(), {
    numEpisodes: 'truthy',
    customNumEpisodes: 'present',
    episodeTimeS: 'truthy',
    resetTimeS: 'truthy',
    resumeExisting: 'present',
    viewStep: 'viewStep',
  })
  // A stored count the field would not accept (0, -3, 12.5, text) is no custom count.
  if (!isEpisodeCount(prefs.customNumEpisodes)) prefs.customNumEpisodes = ''
  return prefs
}

export function restoreTrainPrefs(text: string | null): TrainPrefs {
  return restore(text, trainDefaults(), { trainingSteps: 'truthy', batchSize: 'truthy', saveFreq: 'truthy' })
}

export function restoreInferPrefs(text: string | null): InferPrefs {
  return restore(text, inferDefaults(), { evalEpisodes: 'truthy', evalTimeS: 'truthy' })
}
