import type { Config, StepId, StepProgress } from './types'

export const CONFIG_KEY = 'borvane_studio_config_v2'
export const PROGRESS_KEY = 'borvane_studio_progress_v2'

export function initialConfig(): Config {
  return {
    pythonPath: '',
    workspaceDir: '',
    lerobotDir: '',
    piIp: '192.168.10.2',
    leftMasterPort: '',
    rightMasterPort: '',
    leftMasterId: '',
    rightMasterId: '',
    leftMasterPlug: '',
    rightMasterPlug: '',
    topCameraId: 'forward',
    wristCameraId: 'wrist_right',
    robotModel: 'borvane2pro',
    armProfile: 'bv-leader-6dof',
    datasetRepoId: 'local/bv2pro_pick_place',
    taskDescription: 'Pick up the target block and place it into the basket',
    outputDir: 'outputs/act_bv2pro_pick_place',
    selectedCheckpoint: '',
    teleopMode: 'bimanual',
  }
}

export function initialProgress(): StepProgress {
  return { currentStep: 1, completedStages: [] }
}

// Only these fields come back from storage, and only as non-empty text.
const RESTORED: (keyof Config)[] = [
  'piIp',
  'leftMasterPort',
  'rightMasterPort',
  'leftMasterId',
  'rightMasterId',
  'leftMasterPlug',
  'rightMasterPlug',
  'datasetRepoId',
  'taskDescription',
  'outputDir',
  'selectedCheckpoint',
]

function parse(text: string | null): unknown {
  if (text == null) return undefined
  try {
    return JSON.parse(text)
  } catch {
    return undefined
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

// Typed settings whose blanks mean nothing: the hardware check reads them
// trimmed, so the command lines must get them trimmed too.
const TRIMMED: (keyof Config)[] = ['piIp', 'leftMasterPort', 'rightMasterPort']

/** The one trim rule for typed settings: every configuration the workbench keeps has passed it. */
export function tidyConfig(config: Config): Config {
  const tidy = { ...config }
  for (const key of TRIMMED) tidy[key] = tidy[key].trim()
  return tidy
}

export function restoreConfig(stored: string | null): Config {
  const config = initialConfig()
  const saved = parse(stored)
  if (!isRecord(saved)) return config
  for (const key of RESTORED) {
    const value = saved[key]
    if (typeof value === 'string' && value !== '') config[key] = value
  }
  return tidyConfig(config)
}

export function restoreProgress(stored: string | null): StepProgress {
  const progress = initialProgress()
  const saved = parse(stored)
  if (!isRecord(saved)) return progress
  const step = saved.currentStep
  if (typeof step === 'number' && Number.isInteger(step) && step >= 1 && step <= 5)
    progress.currentStep = step as StepId
  if (Array.isArray(saved.completedStages)) progress.completedStages = saved.completedStages.filter((s) => s !== 1)
  return progress
}

export function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

export function writeStored(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value))
  } catch {
    // Storage failures are ignored; the values in memory stay.
  }
}
