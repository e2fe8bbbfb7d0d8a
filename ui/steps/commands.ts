// The command lines of the workflow's runs. Each builder returns the request the
// page hands to the shell; configuration values go in unchanged and unquoted,
// each argument one element of `args`.
import type { Config, RunRequest } from '../base/types'

const ROBOT_MODEL = '--robot.robot_model=borvane2pro'
const ARM_PROFILE = '--teleop.arm_profile=bv-leader-6dof'
const TASK_PREFIX = '--dataset.single_task='

type Paths = Pick<Config, 'pythonPath' | 'lerobotDir'>
type Ports = Pick<Config, 'leftMasterPort' | 'rightMasterPort'>

// A run that drives the leader arms starts only with both ports on its command line present and different.
const armsOf = (config: Ports): RunRequest['requires'] => ({
  leaderArms: { left: config.leftMasterPort, right: config.rightMasterPort },
})

export function calibrationRun(config: Paths & Ports): RunRequest {
  return {
    title: '双主臂校准',
    script: config.pythonPath,
    args: [
      config.lerobotDir + '/examples/borvane/calibrate_bi.py',
      '--teleop.id=so101_leader_bi',
      ARM_PROFILE,
      '--teleop.left_port=' + config.leftMasterPort,
      '--teleop.right_port=' + config.rightMasterPort,
      '--force',
    ],
    requires: armsOf(config),
  }
}

export function followTestRun(config: Paths & Ports & Pick<Config, 'piIp'>, noRobot: boolean): RunRequest {
  const args = [
    config.lerobotDir + '/examples/borvane/teleoperate_bi.py',
    '--robot.remote_ip=' + config.piIp,
    ROBOT_MODEL,
    ARM_PROFILE,
    '--teleop.left_port=' + config.leftMasterPort,
    '--teleop.right_port=' + config.rightMasterPort,
  ]
  if (noRobot) args.push('--no_robot')
  return { title: '主从跟随测试', script: config.pythonPath, args, requires: armsOf(config) }
}

export interface RecordingSettings {
  episodes: number | string
  episodeTimeS: number | string
  resetTimeS: number | string
  resume: boolean
}

export const RECORDING_FPS = 30

export function recordingRun(
  config: Paths & Ports & Pick<Config, 'datasetRepoId' | 'taskDescription' | 'piIp'>,
  settings: RecordingSettings,
): RunRequest {
  const args = [
    config.lerobotDir + '/examples/borvane/record_bi.py',
    '--dataset.repo_id=' + config.datasetRepoId,
    TASK_PREFIX + config.taskDescription,
    '--dataset.num_episodes=' + settings.episodes,
    '--dataset.episode_time_s=' + settings.episodeTimeS,
    '--dataset.reset_time_s=' + settings.resetTimeS,
    '--dataset.fps=' + RECORDING_FPS,
    '--robot.remote_ip=' + config.piIp,
    ROBOT_MODEL,
    ARM_PROFILE,
    '--teleop.left_port=' + config.leftMasterPort,
    '--teleop.right_port=' + config.rightMasterPort,
    '--dataset.push_to_hub=false',
  ]
  if (settings.resume) args.push('--resume=true')
  return {
    title: `录制数据 (${config.datasetRepoId})`,
    script: config.pythonPath,
    args,
    protect: 'recording',
    requires: armsOf(config),
  }
}

/** The recording script's key that ends the recording and saves the episode in progress ("Finish & Save"). */
export const FINISH_RECORDING_KEY = '\x1B'

export function replayRun(config: Paths & Pick<Config, 'datasetRepoId' | 'piIp'>): RunRequest {
  return {
    title: `回放第 0 集 (${config.datasetRepoId})`,
    script: config.pythonPath,
    args: [
      config.lerobotDir + '/examples/borvane/replay_bi.py',
      '--dataset.repo_id=' + config.datasetRepoId,
      '--dataset.episode=0',
      '--robot.remote_ip=' + config.piIp,
      ROBOT_MODEL,
    ],
  }
}

export interface TrainingSettings {
  trainingSteps: number
  batchSize: number
  saveFreq: number
}

/** The compute device the training asks for: Apple's GPU on macOS, CUDA elsewhere. */
export function computeDevice(os: string): string {
  return os === 'macos' ? 'mps' : 'cuda'
}

export function trainingRun(
  config: Pick<Config, 'pythonPath' | 'datasetRepoId' | 'outputDir'>,
  settings: TrainingSettings,
  os: string,
): RunRequest {
  return {
    title: `训练模型 (${settings.trainingSteps} 步)`,
    script: config.pythonPath,
    protect: 'training',
    args: [
      '-m',
      'lerobot.scripts.lerobot_train',
      '--dataset.repo_id=' + config.datasetRepoId,
      '--policy.type=act',
      '--output_dir=' + config.outputDir,
      '--job_name=act_bv2pro',
      '--policy.device=' + computeDevice(os),
      '--steps=' + settings.trainingSteps,
      '--batch_size=' + settings.batchSize,
      '--save_freq=' + settings.saveFreq,
      '--policy.push_to_hub=false',
    ],
  }
}

// Loads the checkpoint the way the autonomous run will and counts its
// parameters. The path comes in as an argument, never as program text.
export const WEIGHT_CHECK_SCRIPT = [
  'import os, sys',
  'path = sys.argv[1]',
  'if not os.path.exists(path):',
  '    print("\\033[1;33m⚠ 未找到模型权重\\033[0m")',
  '    sys.exit(0)',
  'from lerobot.configs.policies import PreTrainedConfig',
  'from lerobot.policies import get_policy_class',
  'config = PreTrainedConfig.from_pretrained(path)',
  'config.pretrained_path = path',
  'policy = get_policy_class(config.type).from_pretrained(path, config=config)',
  'total = sum(p.numel() for p in policy.parameters())',
  'print(f"\\033[1;32m✔ 校验通过 ({total / 1e6:.2f}M 参数)\\033[0m")',
].join('\n')

export function weightCheckRun(pythonPath: string, checkpoint: string): RunRequest {
  return { title: '验证模型权重', script: pythonPath, args: ['-c', WEIGHT_CHECK_SCRIPT, checkpoint] }
}

export interface RolloutSettings {
  evalEpisodes: number | string
  evalTimeS: number | string
}

export function rolloutRun(
  config: Paths & Pick<Config, 'taskDescription' | 'piIp'>,
  checkpoint: string,
  evalDatasetId: string,
  settings: RolloutSettings,
): RunRequest {
  return {
    title: 'AI 自主运行',
    script: config.pythonPath,
    args: [
      config.lerobotDir + '/examples/borvane/evaluate_bi.py',
      '--policy.path=' + checkpoint,
      '--dataset.repo_id=' + evalDatasetId,
      TASK_PREFIX + config.taskDescription,
      '--eval.n_episodes=' + settings.evalEpisodes,
      '--eval.episode_time_s=' + settings.evalTimeS,
      '--robot.remote_ip=' + config.piIp,
      ROBOT_MODEL,
      '--dataset.push_to_hub=false',
    ],
    requires: { checkpoint },
  }
}

// Characters a POSIX shell reads as part of a plain word.
const PLAIN_WORD = /^[A-Za-z0-9_@%+=:,./-]+$/
// Inside double quotes these still expand or end the quote (and "!" expands in an interactive bash).
const DOUBLE_QUOTE_UNSAFE = /[$`"\\!]/
const OPTION_WITH_VALUE = /^(--[A-Za-z0-9_.-]+=)([\s\S]*)$/

/** A value as one word of a POSIX shell line: bare when plain, in quotes otherwise. */
export function shellQuote(value: string): string {
  if (PLAIN_WORD.test(value)) return value
  if (value !== '' && !DOUBLE_QUOTE_UNSAFE.test(value)) return `"${value}"`
  return `'${value.replace(/'/g, `'\\''`)}'`
}

/** One argument for the preview; an option's value is quoted after its "=", as one would type it. */
function shellArgument(arg: string): string {
  const option = OPTION_WITH_VALUE.exec(arg)
  if (option) return option[2] === '' ? option[1] : option[1] + shellQuote(option[2])
  return shellQuote(arg)
}

/**
 * The one-line view of a request for the command preview: program and arguments
 * joined by blanks, each quoted so that the line pasted into a POSIX shell runs
 * the same argument list the page starts.
 */
export function previewLine(request: RunRequest): string {
  // A first word with "=" would be read as a variable assignment, not as the program.
  const program = request.script.includes('=')
    ? `'${request.script.replace(/'/g, `'\\''`)}'`
    : shellQuote(request.script)
  return [program, ...request.args.map(shellArgument)].join(' ')
}
