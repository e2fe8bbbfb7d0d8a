// What the autonomous-run page says of the model it is about to run: which
// training run it comes from, whether it is on disk, and whether it belongs to
// the output folder the operator trains into now.
import type { Pair } from '../base/i18n/pair'
import type { Config } from '../base/types'
import { describeCheckpoint, effectiveCheckpoint, inFolder, outputFolder, runFolderOf } from './checkpoints'

/** What the host said of a checkpoint that is not in the workspace's list. */
export type Presence = 'present' | 'missing' | 'unknown'

export interface RolloutModel {
  /** The checkpoint the run would get; empty when there is none. */
  path: string
  /** The current-model line: the run folder beside the checkpoint's title. */
  label: string
  /** No model to run: nothing chosen or listed, or only a chosen one that is not on disk. */
  noModel: boolean
  /** The chosen checkpoint is not on disk (or not completely saved), while others are. */
  missing: boolean
  /** Where the checkpoint lies outside the current output folder: what to say of it. */
  outside: Pair | null
}

export function modelLabel(path: string, numberLocale?: string): string {
  const run = runFolderOf(path)
  const { title } = describeCheckpoint(path, numberLocale)
  return run ? `${run} · ${title}` : title
}

/**
 * `presence` answers for a checkpoint that is not listed (a path typed by hand,
 * one chosen before it was deleted); a listed one was found on disk by the
 * last scan, which counts only checkpoints holding their config.json.
 */
export function rolloutModel(
  config: Pick<Config, 'selectedCheckpoint' | 'workspaceDir' | 'outputDir'>,
  checkpoints: string[],
  presence: (path: string) => Presence,
  numberLocale?: string,
): RolloutModel {
  const path = effectiveCheckpoint(config, checkpoints)
  const state = !path ? 'missing' : checkpoints.includes(path) ? 'present' : presence(path)
  const noModel = !path || (state === 'missing' && checkpoints.length === 0)
  const folder = outputFolder(config)
  const outside =
    path && !noModel && !inFolder(path, folder) ? outsideNote(config.outputDir, runFolderOf(path) || path) : null
  return {
    path,
    label: path ? modelLabel(path, numberLocale) : '',
    noModel,
    missing: !noModel && state === 'missing',
    outside,
  }
}

function outsideNote(folder: string, from: string): Pair {
  return {
    zh: `所选模型不在当前输出目录 ${folder} 中，它来自 ${from}。要运行刚训练的模型，请点「切换权重」。`,
    en: `The chosen model is not in the current output folder ${folder}: it comes from ${from}. To run the model just trained, use "Switch Checkpoint".`,
  }
}
