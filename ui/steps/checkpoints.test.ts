import { describe, expect, it } from 'vitest'
import {
  checkpointAfterTraining,
  checkpointToVerify,
  describeCheckpoint,
  effectiveCheckpoint,
  inFolder,
  otherDatasets,
  outputFolder,
  runFolderOf,
  trainOverText,
} from './checkpoints'
import { effectiveEpisodes, evalDatasetId, existingEpisodes, outputDirFor } from './datasets'

describe('checkpoint descriptions', () => {
  const sixty = '/data/' + 'm'.repeat(29) + '/policy/weights.safetensors'
  it.each([
    [
      '/ws/outputs/act_x/checkpoints/last/pretrained_model',
      '最新保存权重 (last)',
      '最新',
      'outputs/act_x/checkpoints/last/pretrained_model',
    ],
    [
      '/ws/outputs/act_x/checkpoints/050000/pretrained_model',
      '第 50,000 步权重 (050000)',
      '50000 步',
      'outputs/act_x/checkpoints/050000/pretrained_model',
    ],
    ['/ws/run/checkpoints/best/pretrained_model', '检查点: best', 'best', '/ws/run/checkpoints/best/pretrained_model'],
    ['/ws/final/pretrained_model', '输出目录最终模型 (pretrained_model)', '最终', '/ws/final/pretrained_model'],
    ['/data/models/my_policy', '权重文件: my_policy', null, '/data/models/my_policy'],
    ['/data/models/', '权重文件: model', null, '/data/models/'],
    ['', '未指定模型', null, ''],
    [sixty, '权重文件: weights.safetensors', null, '...' + sixty.slice(-50)],
  ])('%j', (path, title, badge, shortPath) => {
    expect(describeCheckpoint(path, 'en-US')).toEqual({ title, badge, shortPath })
  })

  it('groups step numbers the way the locale groups numbers', () => {
    expect(describeCheckpoint('/c/checkpoints/100000/pretrained_model', 'de-DE').title).toBe(
      '第 100.000 步权重 (100000)',
    )
  })

  it('cuts the short path at the first outputs folder and keeps a 55-character path whole', () => {
    expect(describeCheckpoint('/a/outputs/b/outputs/c').shortPath).toBe('outputs/b/outputs/c')
    const p55 = '/' + 'x'.repeat(54)
    expect(describeCheckpoint(p55).shortPath).toBe(p55)
  })
})

describe('checkpoint choice', () => {
  const listed = ['/ws/outputs/act_x/checkpoints/last/pretrained_model']

  // With nothing chosen and nothing listed there is no model: no folder a
  // training might one day fill is offered (or run, or verified) as one.
  it.each([
    ['/mine', listed, '/mine'],
    ['', listed, listed[0]],
    ['', [], ''],
  ])('chosen %j among %j: the run and the weight check take %j', (selectedCheckpoint, checkpoints, expected) => {
    expect(effectiveCheckpoint({ selectedCheckpoint }, checkpoints)).toBe(expected)
    expect(checkpointToVerify({ selectedCheckpoint }, checkpoints)).toBe(expected)
  })

  it('verifies what step 5 runs, with forward slashes', () => {
    expect(checkpointToVerify({ selectedCheckpoint: 'C:\\runs\\my "model"\\pretrained_model' }, listed)).toBe(
      'C:/runs/my "model"/pretrained_model',
    )
  })

  it.each([
    ['/ws', 'outputs/act_x', '/ws/outputs/act_x'],
    ['/ws/', './outputs//act_x/', '/ws/outputs/act_x'],
    ['/ws', '../shared/act_x', '/shared/act_x'],
    ['/ws', '/data/runs/act_x', '/data/runs/act_x'],
  ])('workspace %j with output folder %j trains into %j', (workspaceDir, outputDir, folder) => {
    expect(outputFolder({ workspaceDir, outputDir })).toBe(folder)
  })

  it.each([
    ['/ws/outputs/act_x/checkpoints/last/pretrained_model', '/ws/outputs/act_x', true],
    ['/ws/outputs/act_x/../act_x/checkpoints/last/pretrained_model', '/ws/outputs/act_x/', true],
    ['/ws/outputs/act_x2/checkpoints/last/pretrained_model', '/ws/outputs/act_x', false],
    ['/ws/outputs/act_x', '/ws/outputs/act_x', false],
    ['lerobot/act_hub_model', '/ws/outputs/act_x', false],
  ])('%j lies in %j: %s', (path, folder, inside) => {
    expect(inFolder(path, folder)).toBe(inside)
  })

  it.each([
    ['/ws/outputs/act_new_task/checkpoints/last/pretrained_model', 'act_new_task'],
    ['/ws/outputs/act_new_task/checkpoints/020000/pretrained_model', 'act_new_task'],
    ['/data/models/my_policy', ''],
    ['checkpoints/last/pretrained_model', ''],
  ])('the run of %j is %j', (path, run) => {
    expect(runFolderOf(path)).toBe(run)
  })
})

describe('after a training', () => {
  const saved = [
    { path: '/ws/outputs/act_new/checkpoints/last/pretrained_model', repo_id: 'local/new' },
    { path: '/ws/outputs/act_new/checkpoints/020000/pretrained_model', repo_id: 'local/new' },
  ]

  it.each([
    ['the newest checkpoint it saved', saved, false, saved[0].path],
    ['nothing when it saved none', [], false, null],
    ['nothing over a checkpoint chosen since it began', saved, true, null],
  ])('autonomous runs take %s', (_name, list, chosen, expected) => {
    expect(checkpointAfterTraining(list, chosen)).toBe(expected)
  })

  // `local/pick` and `lab/pick` both train into outputs/act_pick.
  it.each([
    ['the same dataset', ['lab/pick'], 'lab/pick', []],
    ['another dataset', ['local/pick', 'local/pick'], 'lab/pick', ['local/pick']],
    ['checkpoints that do not say', [null, 'lab/pick'], 'lab/pick', [null]],
    ['an empty folder', [], 'lab/pick', []],
  ])('a training over %s is asked about %j', (_name, ids, repoId, others) => {
    const list = ids.map((repo_id, i) => ({ path: `/p${i}`, repo_id }))
    expect(otherDatasets(list, repoId as string)).toEqual(others)
  })

  it('names the datasets it would start over in both languages', () => {
    const text = trainOverText('outputs/act_pick', ['local/pick', null], 'lab/pick')
    expect(text.zh).toContain('outputs/act_pick 中已有用 local/pick、未记录的数据集 训练的权重')
    expect(text.en).toContain('trained on local/pick, a dataset it did not record. Training lab/pick there')
  })
})

describe('dataset names', () => {
  it.each([
    ['local/bv2pro_pick_place', 'outputs/act_bv2pro_pick_place', 'local/eval_bv2pro_pick_place'],
    ['my_task', 'outputs/act_my_task', 'local/eval_my_task'],
    ['local/', 'outputs/act_bv2pro_task', 'local/eval_bv2pro_task'],
    ['', 'outputs/act_bv2pro_task', 'local/eval_bv2pro_task'],
    ['org/group/set', 'outputs/act_set', 'org/group/eval_set'],
  ])('%j', (id, outputDir, evalId) => {
    expect(outputDirFor(id)).toBe(outputDir)
    expect(evalDatasetId(id)).toBe(evalId)
  })

  it('counts existing episodes by exact id and lets a positive custom count win', () => {
    const datasets = [{ repo_id: 'local/a', total_episodes: 30 }]
    expect(existingEpisodes(datasets, 'local/a')).toBe(30)
    expect(existingEpisodes(datasets, 'local/a/')).toBe(0)
    expect(effectiveEpisodes(30, 12)).toBe(12)
    expect(effectiveEpisodes(30, '')).toBe(30)
    expect(effectiveEpisodes(50, 0)).toBe(50)
  })
})
