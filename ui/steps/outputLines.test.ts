import { describe, expect, it } from 'vitest'
import { calibrationHint, recordingMarker, rolloutMarker, trainingMarkers } from './markers'
import { createLineJoiner } from './outputLines'

// Each reading, fed a script's output cut into pieces at every place (two cuts
// per stream), must end on what the whole output says and must never show a
// value the script did not print (a countdown or a step cut in two).
const READINGS = [
  {
    name: 'calibration hint',
    read: (text: string) => calibrationHint(text)?.en ?? null,
    output:
      'Connecting...\r\n\r\nMove left arm to the middle of its range of motion and press ENTER....\r\n' +
      'Move all joints sequentially through their entire ranges of motion.\r\n' +
      'Recording positions. Press ENTER to stop...\r\nNAME | range_min | POS\r\n\r\n',
    printed: [
      'Servos ready: Pose arm into 90° midpoint then click confirm below',
      'Recording joint limits: Rotate each joint through its range then click confirm',
    ],
  },
  {
    name: 'calibration hint, ending on a prompt',
    read: (text: string) => calibrationHint(text)?.en ?? null,
    output:
      'shoulder_pan | 1024 | 2048 | 3072\r\n\r\n' +
      '\x1b[1mMove\x1b[0m right arm to the middle of its range of motion and press ENTER....',
    printed: [
      'Recording joint limits: Rotate each joint through its range then click confirm',
      'Servos ready: Pose arm into 90° midpoint then click confirm below',
    ],
  },
  {
    name: 'recording phase',
    read: (text: string) => JSON.stringify(recordingMarker(text)),
    output:
      '\x1b[1m[RECORD]\x1b[0m Ep 12 | 10s\r\n\x1b[1m[RECORD]\x1b[0m Ep 12 | 9s\r\n' +
      '\x1b[1m[RESET]\x1b[0m Ep 12 | 10s\r\n',
    printed: [
      { phase: 'RECORD', episode: 12, secondsLeft: 10 },
      { phase: 'RECORD', episode: 12, secondsLeft: 9 },
      { phase: 'RESET', episode: 12, secondsLeft: 10 },
    ].map((m) => JSON.stringify(m)),
  },
  {
    name: 'rollout phase',
    read: (text: string) => JSON.stringify(rolloutMarker(text)),
    output:
      '\x1b[32m[EVAL]\x1b[0m Ep 2/10 | 1s\r\n[RESET] Prepare evaluation episode 3/10: 10s\r\n' +
      '[RESET] Prepare evaluation episode 3/10: 9s\r\n',
    printed: [
      { phase: 'EVAL', episode: 2, secondsLeft: 1 },
      { phase: 'RESET', episode: 3, secondsLeft: 10 },
      { phase: 'RESET', episode: 3, secondsLeft: 9 },
    ].map((m) => JSON.stringify(m)),
  },
  {
    name: 'training step',
    read: (text: string) => trainingMarkers(text).stepText ?? null,
    output: 'INFO step:10K smpl:80K loss:9.1e-04\r\nINFO step:12K smpl:96K loss:4.3e-05\r\n',
    printed: ['10K', '12K'],
  },
  {
    name: 'training loss',
    read: (text: string) => trainingMarkers(text).loss ?? null,
    output: 'INFO step:10K smpl:80K loss:9.1e-04\r\nINFO step:12K smpl:96K loss:4.3e-05\r\n',
    printed: ['9.1e-04', '4.3e-05'],
  },
]

describe('readings however the output is cut', () => {
  it.each(READINGS)('$name', ({ read, output, printed }) => {
    const whole = read(output)
    expect(whole).toBe(printed[printed.length - 1])
    const wrong: string[] = []
    for (let i = 0; i <= output.length; i++) {
      for (let j = i; j <= output.length; j++) {
        const lines = createLineJoiner()
        const seen = [output.slice(0, i), output.slice(i, j), output.slice(j)]
          .map((piece) => read(lines.join(piece)))
          .filter((r) => r !== null && r !== 'null')
        if (!seen.every((r) => printed.includes(r!)) || seen.at(-1) !== whole) {
          wrong.push(`cut at ${i} and ${j}: ${seen.join(' / ')}`)
        }
      }
    }
    expect(wrong.slice(0, 5)).toEqual([])
  })
})

describe('line joiner', () => {
  it('forgets the line a run left unfinished when a new one starts', () => {
    const lines = createLineJoiner()
    lines.join('Move left arm to the middle of its range of motion and press ENTER....')
    lines.forget()
    expect(calibrationHint(lines.join('Connecting to leader arms...\r\n'))).toBeNull()
  })

  it('keeps a bounded end of a line that never ends', () => {
    const lines = createLineJoiner()
    for (let i = 0; i < 50; i++) lines.join('x'.repeat(100_000))
    const text = lines.join('[RECORD] Ep 3 | 41s')
    expect(text.length).toBeLessThanOrEqual(4096 + 19)
    expect(recordingMarker(text)).toEqual({ phase: 'RECORD', episode: 3, secondsLeft: 41 })
  })
})
