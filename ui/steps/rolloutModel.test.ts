import { describe, expect, it } from 'vitest'
import { rolloutModel, type Presence } from './rolloutModel'

const WS = '/ws'
const OLD_LAST = `${WS}/outputs/act_old_task/checkpoints/last/pretrained_model`
const OLD_STEP = `${WS}/outputs/act_old_task/checkpoints/050000/pretrained_model`
const NEW_LAST = `${WS}/outputs/act_new_task/checkpoints/last/pretrained_model`
const config = (selectedCheckpoint: string, outputDir = 'outputs/act_new_task') => ({
  selectedCheckpoint,
  workspaceDir: WS,
  outputDir,
})
const onDisk =
  (...present: string[]) =>
  (path: string): Presence =>
    present.includes(path) ? 'present' : 'missing'

// What step 5 says before a start, for the cases an operator meets: a model of
// the run just trained, one of an earlier run, one typed by hand, none at all.
describe('the model of the autonomous-run page', () => {
  it.each([
    {
      name: 'the new run’s newest checkpoint',
      selected: NEW_LAST,
      listed: [OLD_LAST, NEW_LAST],
      label: 'act_new_task · 最新保存权重 (last)',
      outside: false,
    },
    {
      name: 'an earlier run’s checkpoint while the output folder is another',
      selected: OLD_LAST,
      listed: [OLD_LAST, NEW_LAST],
      label: 'act_old_task · 最新保存权重 (last)',
      outside: true,
    },
    {
      name: 'nothing chosen: the newest listed',
      selected: '',
      listed: [OLD_LAST, OLD_STEP],
      outputDir: 'outputs/act_old_task',
      label: 'act_old_task · 最新保存权重 (last)',
      outside: false,
    },
    {
      name: 'a model kept outside the outputs, on disk',
      selected: '/data/models/my_policy',
      listed: [],
      present: ['/data/models/my_policy'],
      label: '权重文件: my_policy',
      outside: true,
    },
    {
      name: 'a chosen checkpoint gone from disk while others are listed',
      selected: `${WS}/outputs/act_new_task/checkpoints/020000/pretrained_model`,
      listed: [NEW_LAST],
      label: 'act_new_task · 第 20,000 步权重 (020000)',
      missing: true,
      outside: false,
    },
    { name: 'nothing trained, nothing chosen', selected: '', listed: [], noModel: true },
    // The start-up fallback of earlier versions, stored, never trained into.
    {
      name: 'a stored folder that was never trained into',
      selected: `${WS}/outputs/act_new_task/checkpoints/050000/pretrained_model`,
      listed: [],
      noModel: true,
    },
  ])('$name', ({ selected, listed, present = [], outputDir, label, noModel = false, missing = false, outside }) => {
    const model = rolloutModel(config(selected, outputDir), listed, onDisk(...present), 'en-US')
    expect(model.noModel).toBe(noModel)
    expect(model.missing).toBe(missing)
    if (noModel) {
      expect(model.outside).toBeNull()
      return
    }
    expect(model.label).toBe(label)
    expect(model.outside !== null).toBe(outside)
  })

  it('says in both languages which run an outside model comes from and where the current one trains', () => {
    const model = rolloutModel(config(OLD_LAST), [OLD_LAST, NEW_LAST], onDisk())
    expect(model.outside?.zh).toBe(
      '所选模型不在当前输出目录 outputs/act_new_task 中，它来自 act_old_task。要运行刚训练的模型，请点「切换权重」。',
    )
    expect(model.outside?.en).toBe(
      'The chosen model is not in the current output folder outputs/act_new_task: it comes from act_old_task. To run the model just trained, use "Switch Checkpoint".',
    )
  })

  it('takes a checkpoint it has no answer for yet as one that may run', () => {
    const model = rolloutModel(config('/data/models/m'), [], () => 'unknown')
    expect([model.noModel, model.missing, model.label]).toEqual([false, false, '权重文件: m'])
  })
})
