// How checkpoints are chosen and described on the training and autonomous-run pages.
import type { Pair } from '../base/i18n/pair'
import type { Config } from '../base/types'

type Choice = Pick<Config, 'selectedCheckpoint'>
type Output = Pick<Config, 'workspaceDir' | 'outputDir'>

/**
 * The checkpoint an autonomous run uses: the chosen one, else the newest
 * listed; empty when there is neither. No folder is taken on trust: a
 * training that never ran leaves no model to offer.
 */
export function effectiveCheckpoint(config: Choice, checkpoints: string[]): string {
  return config.selectedCheckpoint || checkpoints[0] || ''
}

/** The checkpoint the weight check loads (the one step 5 runs), with Windows separators turned into '/'. */
export function checkpointToVerify(config: Choice, checkpoints: string[]): string {
  return effectiveCheckpoint(config, checkpoints).replace(/\\/g, '/')
}

/** A path with empty and "." parts dropped and ".." taken back where it can be. */
export function normalPath(path: string): string {
  const absolute = path.startsWith('/')
  const parts: string[] = []
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue
    if (part === '..' && parts.length && parts[parts.length - 1] !== '..') parts.pop()
    else if (part !== '..' || !absolute) parts.push(part)
  }
  return (absolute ? '/' : '') + parts.join('/')
}

/** The folder a training writes to: the output folder as the script reads it, from the workspace it runs in. */
export function outputFolder(config: Output): string {
  const dir = config.outputDir
  return normalPath(dir.startsWith('/') ? dir : config.workspaceDir + '/' + dir)
}

/** Whether `path` lies below `folder`. */
export function inFolder(path: string, folder: string): boolean {
  const base = normalPath(folder)
  return base !== '' && normalPath(path).startsWith(base === '/' ? '/' : base + '/')
}

/** The training run a checkpoint belongs to: the folder that holds its "checkpoints" folder. */
export function runFolderOf(path: string): string {
  return /(?:^|\/)([^/]+)\/checkpoints\/[^/]+/.exec(path)?.[1] ?? ''
}

/** A checkpoint of a training's output folder as the host lists it, with the dataset it was trained on. */
export interface OutputCheckpoint {
  path: string
  repo_id: string | null
}

/**
 * After a training ended: the checkpoint autonomous runs take from then on,
 * the newest its output folder holds (the host lists them newest first, as
 * start-up takes the first listed), or null to keep the one chosen, when the
 * folder holds none or the operator chose one on step 5 since the training began.
 */
export function checkpointAfterTraining(saved: OutputCheckpoint[], chosenSinceStart: boolean): string | null {
  if (chosenSinceStart) return null
  return saved[0]?.path ?? null
}

/**
 * The datasets other than `repoId` whose checkpoints a training into this
 * folder would start over; null stands for checkpoints that do not say.
 */
export function otherDatasets(saved: OutputCheckpoint[], repoId: string): (string | null)[] {
  return [...new Set(saved.map((c) => c.repo_id).filter((id) => id !== repoId))]
}

export const outputUnknown = (folder: string, error: string): Pair => ({
  zh: `无法查看输出目录 ${folder} 中已有的权重，未开始训练：${error}`,
  en: `Could not look at the checkpoints in the output folder ${folder}, so nothing was started: ${error}`,
})

/** What the question before such a training says. */
export function trainOverText(folder: string, others: (string | null)[], repoId: string): Pair {
  const zh = others.map((id) => id ?? '未记录的数据集').join('、')
  const en = others.map((id) => id ?? 'a dataset it did not record').join(', ')
  return {
    zh: `输出目录 ${folder} 中已有用 ${zh} 训练的权重。用 ${repoId} 在这里训练会从头开始，覆盖它们。可在「数据集与输出目录」中另选输出目录。`,
    en: `The output folder ${folder} already holds checkpoints trained on ${en}. Training ${repoId} there starts over them. You can choose another folder under "Dataset & Output Directory".`,
  }
}

export interface CheckpointDescription {
  title: string
  badge: string | null
  shortPath: string
}

const SEGMENT = /checkpoints\/([^/]+)/

function describeTitle(path: string, numberLocale?: string): { title: string; badge: string | null } {
  const m = SEGMENT.exec(path)
  if (m) {
    const seg = m[1]
    if (seg === 'last') return { title: '最新保存权重 (last)', badge: '最新' }
    if (/^\d+$/.test(seg)) {
      const n = parseInt(seg, 10)
      return { title: `第 ${n.toLocaleString(numberLocale)} 步权重 (${seg})`, badge: `${n} 步` }
    }
    return { title: `检查点: ${seg}`, badge: seg }
  }
  if (path.endsWith('/pretrained_model')) return { title: '输出目录最终模型 (pretrained_model)', badge: '最终' }
  return { title: `权重文件: ${path.slice(path.lastIndexOf('/') + 1) || 'model'}`, badge: null }
}

/** A path cut for one line: from "outputs/" when it lies under one, else its tail when long. */
export function shortCheckpointPath(path: string): string {
  const at = path.indexOf('/outputs/')
  if (at >= 0) return path.slice(at + 1)
  if (path.length > 55) return '...' + path.slice(-50)
  return path
}

/**
 * Title, badge and short path of a checkpoint path (the same texts in both languages).
 * Step numbers are grouped as the web view's locale groups numbers unless a locale is given.
 */
export function describeCheckpoint(path: string, numberLocale?: string): CheckpointDescription {
  if (!path) return { title: '未指定模型', badge: null, shortPath: '' }
  return { ...describeTitle(path, numberLocale), shortPath: shortCheckpointPath(path) }
}
