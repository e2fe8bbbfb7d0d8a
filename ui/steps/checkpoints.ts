// How checkpoints are chosen and described on the training and autonomous-run pages.
import type { Config } from '../base/types'

/** The folder a training with the default step count leaves its 50,000-step weights in. */
export function defaultCheckpoint(config: Pick<Config, 'workspaceDir' | 'outputDir'>): string {
  return config.workspaceDir + '/' + config.outputDir + '/checkpoints/050000/pretrained_model'
}

/** The checkpoint an autonomous run uses: the chosen one, else the newest listed, else the default folder. */
export function effectiveCheckpoint(
  config: Pick<Config, 'selectedCheckpoint' | 'workspaceDir' | 'outputDir'>,
  checkpoints: string[],
): string {
  return config.selectedCheckpoint || checkpoints[0] || defaultCheckpoint(config)
}

/** The checkpoint the weight check loads, with Windows separators turned into '/'. */
export function checkpointToVerify(config: Pick<Config, 'selectedCheckpoint' | 'workspaceDir' | 'outputDir'>): string {
  return (config.selectedCheckpoint || defaultCheckpoint(config)).replace(/\\/g, '/')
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
