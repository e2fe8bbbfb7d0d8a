import { describe, expect, it } from 'vitest'
import { episodesOnDisk, recordingStart } from './recordingStart'

// Resume decides whether the script appends to a dataset or starts it over: it
// follows the episodes on disk, and starting episodes over is the operator's call.
describe('what a recording starts with', () => {
  it.each([
    ['switch on over episodes', true, 5, false, 'resume'],
    ['switch on, no dataset', true, 0, false, 'new'],
    ['switch off, no dataset', false, 0, false, 'new'],
    ['switch off over episodes nobody agreed to start over', false, 5, false, 'ask'],
    ['switch off over episodes the operator agreed to start over', false, 5, true, 'new'],
  ] as const)('%s: %s', (_name, resumeOn, episodes, agreed, expected) => {
    expect(recordingStart(resumeOn, episodes, agreed)).toBe(expected)
  })

  it.each([
    [{ exists: true, total_episodes: 12 }, 12],
    [{ exists: true, total_episodes: 0 }, 0],
    [{ exists: false, total_episodes: 0 }, 0],
    [{ total_episodes: -1 }, 0],
    [{ total_episodes: '3' }, 0],
    [null, 0],
  ])('reads %j as %i episodes', (answer, episodes) => {
    expect(episodesOnDisk(answer)).toBe(episodes)
  })
})
