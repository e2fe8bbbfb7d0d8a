import { describe, expect, it } from 'vitest'
import { execFileSync } from 'node:child_process'
import { initialConfig } from '../base/config'
import type { Config } from '../base/types'
import {
  calibrationRun,
  followTestRun,
  previewLine,
  recordingRun,
  replayRun,
  rolloutRun,
  trainingRun,
  weightCheckRun,
} from './commands'

const config: Config = {
  ...initialConfig(),
  pythonPath: '/ws/.venv/bin/python',
  workspaceDir: '/ws',
  lerobotDir: '/ws/lerobot_borvane',
  leftMasterPort: '/dev/ttyACM0',
  rightMasterPort: '/dev/ttyACM1',
}
const recording = { episodes: 30, episodeTimeS: 45, resetTimeS: 10, resume: false }

describe('calibration and follow test', () => {
  it('calibrates both leader arms with the forced profile', () => {
    expect(calibrationRun(config)).toEqual({
      title: '双主臂校准',
      script: '/ws/.venv/bin/python',
      args: [
        '/ws/lerobot_borvane/examples/borvane/calibrate_bi.py',
        '--teleop.id=so101_leader_bi',
        '--teleop.arm_profile=bv-leader-6dof',
        '--teleop.left_port=/dev/ttyACM0',
        '--teleop.right_port=/dev/ttyACM1',
        '--force',
      ],
      requires: { leaderArms: { left: '/dev/ttyACM0', right: '/dev/ttyACM1' } },
    })
  })

  it.each([
    [false, []],
    [true, ['--no_robot']],
  ])('follow test with no-robot %s', (noRobot, tail) => {
    const run = followTestRun(config, noRobot)
    expect(run.title).toBe('主从跟随测试')
    expect(run.args).toEqual([
      '/ws/lerobot_borvane/examples/borvane/teleoperate_bi.py',
      '--robot.remote_ip=192.168.10.2',
      '--robot.robot_model=borvane2pro',
      '--teleop.arm_profile=bv-leader-6dof',
      '--teleop.left_port=/dev/ttyACM0',
      '--teleop.right_port=/dev/ttyACM1',
      ...tail,
    ])
    expect(previewLine(run).endsWith('--teleop.right_port=/dev/ttyACM1' + (noRobot ? ' --no_robot' : ''))).toBe(true)
    expect(run.requires).toEqual({ leaderArms: { left: '/dev/ttyACM0', right: '/dev/ttyACM1' } })
  })

  it('leaves an empty port empty, in the arguments and in the preview', () => {
    const run = calibrationRun({ ...config, leftMasterPort: '' })
    expect(run.args[3]).toBe('--teleop.left_port=')
    expect(previewLine(run)).toContain('--teleop.left_port= --teleop.right_port=/dev/ttyACM1')
  })
})

describe('recording and replay', () => {
  it('records with the defaults, the task text as one unquoted argument', () => {
    expect(recordingRun(config, recording)).toEqual({
      title: '录制数据 (local/bv2pro_pick_place)',
      script: '/ws/.venv/bin/python',
      protect: 'recording',
      args: [
        '/ws/lerobot_borvane/examples/borvane/record_bi.py',
        '--dataset.repo_id=local/bv2pro_pick_place',
        '--dataset.single_task=Pick up the target block and place it into the basket',
        '--dataset.num_episodes=30',
        '--dataset.episode_time_s=45',
        '--dataset.reset_time_s=10',
        '--dataset.fps=30',
        '--robot.remote_ip=192.168.10.2',
        '--robot.robot_model=borvane2pro',
        '--teleop.arm_profile=bv-leader-6dof',
        '--teleop.left_port=/dev/ttyACM0',
        '--teleop.right_port=/dev/ttyACM1',
        '--dataset.push_to_hub=false',
      ],
      requires: { leaderArms: { left: '/dev/ttyACM0', right: '/dev/ttyACM1' } },
    })
  })

  it('quotes only the task text in the preview and ends it with the resume flag', () => {
    const run = recordingRun(config, { episodes: 12, episodeTimeS: 0, resetTimeS: 10, resume: true })
    expect(run.args.at(-1)).toBe('--resume=true')
    expect(run.args).toContain('--dataset.num_episodes=12')
    expect(run.args).toContain('--dataset.episode_time_s=0')
    expect(previewLine(run)).toBe(
      '/ws/.venv/bin/python /ws/lerobot_borvane/examples/borvane/record_bi.py --dataset.repo_id=local/bv2pro_pick_place ' +
        '--dataset.single_task="Pick up the target block and place it into the basket" --dataset.num_episodes=12 ' +
        '--dataset.episode_time_s=0 --dataset.reset_time_s=10 --dataset.fps=30 --robot.remote_ip=192.168.10.2 ' +
        '--robot.robot_model=borvane2pro --teleop.arm_profile=bv-leader-6dof --teleop.left_port=/dev/ttyACM0 ' +
        '--teleop.right_port=/dev/ttyACM1 --dataset.push_to_hub=false --resume=true',
    )
  })

  it('replays episode 0 of the dataset', () => {
    expect(replayRun({ ...config, datasetRepoId: 'me/set' })).toEqual({
      title: '回放第 0 集 (me/set)',
      script: '/ws/.venv/bin/python',
      args: [
        '/ws/lerobot_borvane/examples/borvane/replay_bi.py',
        '--dataset.repo_id=me/set',
        '--dataset.episode=0',
        '--robot.remote_ip=192.168.10.2',
        '--robot.robot_model=borvane2pro',
      ],
    })
  })
})

describe('training and weight check', () => {
  it.each([
    ['linux', 'cuda'],
    ['windows', 'cuda'],
    ['macos', 'mps'],
  ])('trains on %s with device %s', (os, device) => {
    const run = trainingRun(config, { trainingSteps: 50000, batchSize: 8, saveFreq: 10000 }, os)
    expect(run.title).toBe('训练模型 (50000 步)')
    expect(run.args).toEqual([
      '-m',
      'lerobot.scripts.lerobot_train',
      '--dataset.repo_id=local/bv2pro_pick_place',
      '--policy.type=act',
      '--output_dir=outputs/act_bv2pro_pick_place',
      '--job_name=act_bv2pro',
      '--policy.device=' + device,
      '--steps=50000',
      '--batch_size=8',
      '--save_freq=10000',
      '--policy.push_to_hub=false',
    ])
    expect(previewLine(run)).toBe(['/ws/.venv/bin/python', ...run.args].join(' '))
  })

  it('hands an awkward checkpoint path to the check script as its own argument', () => {
    const path = `/ws/my "odd" models/it's here\\x/pretrained_model`
    const run = weightCheckRun('/ws/.venv/bin/python', path)
    expect(run.title).toBe('验证模型权重')
    expect(run.args).toHaveLength(3)
    expect(run.args[0]).toBe('-c')
    expect(run.args[2]).toBe(path)
    expect(run.args[1]).toContain('sys.argv[1]')
  })
})

describe('autonomous run', () => {
  it('evaluates the checkpoint under the evaluation dataset id', () => {
    const run = rolloutRun(config, '/ws/outputs/a b/pretrained_model', 'local/eval_bv2pro_pick_place', {
      evalEpisodes: 10,
      evalTimeS: 60,
    })
    expect(run).toEqual({
      title: 'AI 自主运行',
      script: '/ws/.venv/bin/python',
      args: [
        '/ws/lerobot_borvane/examples/borvane/evaluate_bi.py',
        '--policy.path=/ws/outputs/a b/pretrained_model',
        '--dataset.repo_id=local/eval_bv2pro_pick_place',
        '--dataset.single_task=Pick up the target block and place it into the basket',
        '--eval.n_episodes=10',
        '--eval.episode_time_s=60',
        '--robot.remote_ip=192.168.10.2',
        '--robot.robot_model=borvane2pro',
        '--dataset.push_to_hub=false',
      ],
      requires: { checkpoint: '/ws/outputs/a b/pretrained_model' },
    })
    expect(previewLine(run)).toContain(
      ' --dataset.single_task="Pick up the target block and place it into the basket" --eval.n_episodes=10 ',
    )
  })
})

describe('command preview as a shell line', () => {
  // What a POSIX shell makes of the line: its words, one per element.
  function shellWords(line: string): string[] {
    const out = execFileSync('/bin/sh', ['-c', `set -- ${line}\nfor a do printf '%s\\0' "$a"; done`], {
      encoding: 'utf8',
    })
    return out.split('\0').slice(0, -1)
  }

  it.each([
    ['plain', ['/ws/py', '--a=1', '-m', 'lerobot.scripts.lerobot_train']],
    [
      'blanks in paths',
      ['/home/op/my work/py', '/home/op/my work/lerobot/examples/borvane/record_bi.py', '--policy.path=/a b/c'],
    ],
    [
      'quotes and substitutions',
      ['/ws/py', '--dataset.single_task=say "hi" $(id) `id` $HOME', "--x=it's", 'back\\slash!'],
    ],
    // Each alone, so no other character decides the quoting for it.
    ['a dollar alone', ['/ws/py', '--dataset.single_task=cost $5 each', '$HOME', 'a b $1']],
    ['a command substitution alone', ['/ws/py', '--dataset.single_task=say $(echo ran) now', '$(echo ran)']],
    ['backquotes alone', ['/ws/py', '--dataset.single_task=say `echo ran` now', '`echo ran`']],
    ['empty values', ['/ws/py', '', '--teleop.left_port=', '--teleop.right_port=/dev/ttyACM1']],
    ['a program name with "="', ['/opt/a=b/py', '--x=1']],
    ['lines, globs and comments', ['/ws/py', '--t=a\nb', '*', '#x', '~/y', 'a;b|c&d', '--k=(x)']],
  ])('%s: the shell reads back the argument list', (_, [script, ...args]) => {
    expect(shellWords(previewLine({ title: 't', script, args }))).toEqual([script, ...args])
  })

  it('keeps plain arguments bare and a plain task in double quotes', () => {
    const run = recordingRun({ ...config, lerobotDir: '/ws/my repo' }, recording)
    const line = previewLine(run)
    expect(
      line.startsWith(
        '/ws/.venv/bin/python "/ws/my repo/examples/borvane/record_bi.py" --dataset.repo_id=local/bv2pro_pick_place ',
      ),
    ).toBe(true)
    expect(line).toContain(' --dataset.single_task="Pick up the target block and place it into the basket" ')
    expect(previewLine({ ...run, args: ['--dataset.single_task=say "hi" $(id)'] })).toBe(
      `/ws/.venv/bin/python --dataset.single_task='say "hi" $(id)'`,
    )
  })
})
