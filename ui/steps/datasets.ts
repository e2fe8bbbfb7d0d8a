// Dataset ids and the names derived from them.
import type { DatasetInfo } from '../base/types'

const FALLBACK_NAME = 'bv2pro_task'

/** The run name of a dataset id: its last part, or a fixed name when that part is empty. */
export function runName(repoId: string): string {
  return repoId.slice(repoId.lastIndexOf('/') + 1) || FALLBACK_NAME
}

/** The training output folder that goes with a dataset id. */
export function outputDirFor(repoId: string): string {
  return 'outputs/act_' + runName(repoId)
}

/** Episodes already recorded under exactly this id (0 when it is not listed). */
export function existingEpisodes(datasets: DatasetInfo[], repoId: string): number {
  return datasets.find((d) => d.repo_id === repoId)?.total_episodes ?? 0
}

/** The id an autonomous run records its evaluation episodes under: prefix + "/eval_" + name. */
export function evalDatasetId(repoId: string): string {
  const parts = repoId.split('/')
  const name = parts.pop() || FALLBACK_NAME
  const prefix = parts.join('/') || 'local'
  return `${prefix}/eval_${name}`
}

/** Whether a value is an episode count a recording can ask for: a whole number from 1. */
export function isEpisodeCount(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 1
}

/** The custom count typed into a field: a whole number from 1, else empty (the preset applies). */
export function wholeEpisodeCount(text: string): number | '' {
  const trimmed = text.trim()
  return /^\d+$/.test(trimmed) && isEpisodeCount(Number(trimmed)) ? Number(trimmed) : ''
}

/** The episode count a recording asks for: a valid custom count wins over the preset. */
export function effectiveEpisodes(numEpisodes: number, custom: number | ''): number {
  return isEpisodeCount(custom) ? custom : numEpisodes
}
