import { describe, expect, it } from 'vitest'
import { effectiveEpisodes, wholeEpisodeCount } from './datasets'
import { restoreInferPrefs, restoreTeleopPrefs, restoreTrainPrefs, teleopDefaults } from './prefs'

describe('recording preferences', () => {
  it.each([
    [null, {}],
    ['not json', {}],
    ['[1,2]', {}],
    ['null', {}],
    ['{"viewStep":2}', { viewStep: 2 }],
    ['{"viewStep":3,"episodeTimeS":0,"numEpisodes":0,"resetTimeS":null}', {}],
    ['{"viewStep":"2"}', {}],
    ['{"numEpisodes":50,"episodeTimeS":60,"resetTimeS":5}', { numEpisodes: 50, episodeTimeS: 60, resetTimeS: 5 }],
    // Present fields come back whatever their value.
    ['{"customNumEpisodes":12,"resumeExisting":true}', { customNumEpisodes: 12, resumeExisting: true }],
    ['{"customNumEpisodes":"","resumeExisting":false}', {}],
    // A stored custom count the field would refuse is no custom count.
    ['{"customNumEpisodes":-3}', {}],
    ['{"customNumEpisodes":0}', {}],
    ['{"customNumEpisodes":12.5}', {}],
    ['{"customNumEpisodes":"12"}', {}],
  ])('%s', (stored, changed) => {
    expect(restoreTeleopPrefs(stored)).toEqual({ ...teleopDefaults(), ...changed })
  })
})

describe('custom episode count', () => {
  it.each([
    ['12', 12],
    [' 7 ', 7],
    ['1', 1],
    ['0', ''],
    ['-3', ''],
    ['12.5', ''],
    ['1e3', ''],
    ['', ''],
  ])('%j -> %j', (text, count) => {
    expect(wholeEpisodeCount(text)).toBe(count)
  })

  it.each([
    [30, 12, 12],
    [30, '', 30],
    [30, 0, 30],
    [30, -3, 30],
    [50, 12.5, 50],
  ] as const)('preset %i, custom %j asks for %i', (preset, custom, used) => {
    expect(effectiveEpisodes(preset, custom as number | '')).toBe(used)
  })
})

describe('training and autonomous-run preferences', () => {
  it.each([
    [null, { trainingSteps: 50000, batchSize: 8, saveFreq: 10000 }],
    ['{"trainingSteps":100000,"batchSize":16,"saveFreq":0}', { trainingSteps: 100000, batchSize: 16, saveFreq: 10000 }],
    ['{"saveFreq":5000}', { trainingSteps: 50000, batchSize: 8, saveFreq: 5000 }],
  ])('training %s', (stored, prefs) => {
    expect(restoreTrainPrefs(stored)).toEqual(prefs)
  })

  it.each([
    [null, { evalEpisodes: 10, evalTimeS: 60 }],
    ['{"evalEpisodes":3,"evalTimeS":0}', { evalEpisodes: 3, evalTimeS: 60 }],
    ['{broken', { evalEpisodes: 10, evalTimeS: 60 }],
  ])('autonomous run %s', (stored, prefs) => {
    expect(restoreInferPrefs(stored)).toEqual(prefs)
  })
})
