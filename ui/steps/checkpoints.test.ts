import { describe, expect, it } from 'vitest'
import { checkpointToVerify, describeCheckpoint, effectiveCheckpoint } from './checkpoints'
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
  const base = { workspaceDir: '/ws', outputDir: 'outputs/act_x', selectedCheckpoint: '' }
  const listed = ['/ws/outputs/act_x/checkpoints/last/pretrained_model']

  it.each([
    [{ ...base, selectedCheckpoint: '/mine' }, listed, '/mine'],
    [base, listed, listed[0]],
    [base, [], '/ws/outputs/act_x/checkpoints/050000/pretrained_model'],
  ])('autonomous run takes %j', (config, checkpoints, expected) => {
    expect(effectiveCheckpoint(config, checkpoints)).toBe(expected)
  })

  it('verifies the default folder rather than the first listed checkpoint, with forward slashes', () => {
    expect(checkpointToVerify(base)).toBe('/ws/outputs/act_x/checkpoints/050000/pretrained_model')
    expect(checkpointToVerify({ ...base, selectedCheckpoint: 'C:\\runs\\my "model"\\pretrained_model' })).toBe(
      'C:/runs/my "model"/pretrained_model',
    )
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
