import { describe, expect, it } from 'vitest'
import { stripAnsi } from './ansi'
import { calibrationHint, recordingMarker, rolloutMarker, trainingMarkers, trainingPercent } from './markers'

describe('stripAnsi', () => {
  it.each([
    ['\x1b[1;32mok\x1b[0m', 'ok'],
    ['\x1b[?25lhidden cursor\x1b[?25h', 'hidden cursor'],
    ['a\x1b[2Kb\x1b[10;5Hc', 'abc'],
    ['\x1b[0 q', ''],
    // Colour parameters separated by colons are one sequence too.
    ['\x1b[38:2::255:0:0m[RESET]\x1b[0m Ep 2', '[RESET] Ep 2'],
    ['\x1b[4:3mcurly\x1b[58:5:196m', 'curly'],
    // Only CSI sequences go; other escapes and a lone ESC stay.
    ['\x1b]0;title\x07x', '\x1b]0;title\x07x'],
    ['\x1b', '\x1b'],
    ['\x1b[', '\x1b['],
  ])('%j -> %j', (input, output) => {
    expect(stripAnsi(input)).toBe(output)
  })
})

describe('calibration hints', () => {
  const MID = {
    zh: '电机已就绪：请将机械臂摆成 90° 直角后点击下方按钮',
    en: 'Servos ready: Pose arm into 90° midpoint then click confirm below',
  }
  const RANGE = {
    zh: '正在实时记录角度：请把每个关节来回掰动一遍后点击下方按钮',
    en: 'Recording joint limits: Rotate each joint through its range then click confirm',
  }
  const SAVED = { zh: '✔ 校准数据已保存', en: '✔ Calibration data saved' }

  it.each([
    ['Move left arm to the middle of its range of motion and press ENTER....', MID],
    ['\x1b[1mMove\x1b[0m right arm to the middle', MID],
    ['Recording positions. Press ENTER to stop...', RANGE],
    ['NAME | range_min | POS | range_max', RANGE],
    ['Calibration saved to /x.json', SAVED],
    // Within one line the first rule that matches wins.
    ['Calibration saved. Move left to the middle', MID],
    // Two prompts in one piece: the script's latest line tells where it is.
    [
      'Move left arm to the middle of its range of motion and press ENTER....\r\n' +
        'Move all joints sequentially through their entire ranges of motion.\r\n' +
        'Recording positions. Press ENTER to stop...\r\n',
      RANGE,
    ],
    ['NAME | range_min | POS | range_max\r\n\r\n\r\nMove right arm to the middle of its range', MID],
    ['shoulder_pan | 1024 | 2048 | 3072\r\nCalibration saved to /x\r\nbye\r\n', SAVED],
    ['Move left arm to the middle\rRecording positions', RANGE],
  ])('%j', (chunk, hint) => {
    expect(calibrationHint(chunk)).toEqual(hint)
  })

  // The two words of the middle-pose prompt count on one line only.
  it.each(['Move the arm', 'the middle', 'Connecting...', 'Calibration sav', 'Move all joints\r\nthe middle'])(
    '%j gives none',
    (chunk) => {
      expect(calibrationHint(chunk)).toBeNull()
    },
  )
})

describe('recording marker', () => {
  it.each([
    ['[RECORD] Ep 3 | 41s\r\n', { phase: 'RECORD', episode: 3, secondsLeft: 41 }],
    ['\x1b[1;33m[RESET]\x1b[0m Ep \x1b[1m2\x1b[0m | 9s', { phase: 'RESET', episode: 2, secondsLeft: 9 }],
    ['[RECORD ]Ep12|0s', { phase: 'RECORD', episode: 12, secondsLeft: 0 }],
    // A burst of countdown lines: the latest one is the state now.
    ['noise [RECORD] Ep 1 | 45s [RESET] Ep 1 | 10s', { phase: 'RESET', episode: 1, secondsLeft: 10 }],
    [
      '[RECORD] Ep 4 | 12s\r\n[RECORD] Ep 4 | 11s\r\n[RECORD] Ep 4 | 10s\r\n',
      { phase: 'RECORD', episode: 4, secondsLeft: 10 },
    ],
    ['\x1b[38:2::255:0:0m[RECORD]\x1b[0m Ep 5 | 3s', { phase: 'RECORD', episode: 5, secondsLeft: 3 }],
  ])('%j', (chunk, marker) => {
    expect(recordingMarker(chunk)).toEqual(marker)
  })

  // The two halves of a marker split between chunks are each no marker.
  it.each(['[RECORD] Ep', ' 3 | 41s', '[record] Ep 3 | 41s', '[RECORD] Ep 3 | s'])('%j is no marker', (chunk) => {
    expect(recordingMarker(chunk)).toBeNull()
  })
})

describe('rollout marker', () => {
  it.each([
    ['[EVAL] Ep 2/10 | 37s', { phase: 'EVAL', episode: 2, secondsLeft: 37 }],
    ['\x1b[32m[EVAL ]\x1b[0m Ep 4/10|5s', { phase: 'EVAL', episode: 4, secondsLeft: 5 }],
    ['[RESET] Prepare evaluation episode 3/10: 8s', { phase: 'RESET', episode: 3, secondsLeft: 8 }],
    [
      '[RESET] Prepare evaluation episode 3/10: 8s\r\n[EVAL] Ep 2/10 | 1s',
      { phase: 'EVAL', episode: 2, secondsLeft: 1 },
    ],
    [
      '[EVAL] Ep 2/10 | 1s\r\n[RESET] Prepare evaluation episode 3/10: 8s',
      { phase: 'RESET', episode: 3, secondsLeft: 8 },
    ],
    ['[EVAL] Ep 2/10 | 9s\r\n[EVAL] Ep 2/10 | 8s\r\n', { phase: 'EVAL', episode: 2, secondsLeft: 8 }],
  ])('%j', (chunk, marker) => {
    expect(rolloutMarker(chunk)).toEqual(marker)
  })

  it.each(['[EVAL] Ep 2 | 37s', '[RESET] Ep 3 | 8s', '[EVAL] Ep 2/'])('%j is no marker', (chunk) => {
    expect(rolloutMarker(chunk)).toBeNull()
  })
})

describe('training markers', () => {
  it.each([
    ['step: 25000 loss: 0.213\r\n', { step: 25000, stepText: '25000', loss: '0.213' }],
    ['\x1b[1mStep=1200\x1b[0m lr=1e-5 LOSS=0.0431\r\n', { step: 1200, stepText: '1200', loss: '0.0431' }],
    ['INFO step:10 smpl:80', { step: 10, stepText: '10' }],
    ['loss = 1.5\n', { loss: '1.5' }],
    ['steps 12 without a separator', {}],
    // Numbers as the trainer prints them.
    ['step:12K smpl:96K loss:4.3e-05 grdn:1.1', { step: 12000, stepText: '12K', loss: '4.3e-05' }],
    ['step:1.5M loss:1E+2 ', { step: 1500000, stepText: '1.5M', loss: '1E+2' }],
    ['step: 3. loss: 0.5.\n', { step: 3, stepText: '3', loss: '0.5' }],
    // Several log lines in one chunk: the latest wins.
    ['step:200 loss:0.9\r\nstep:400 loss:0.7\r\n', { step: 400, stepText: '400', loss: '0.7' }],
    // A number at the end of the output so far may go on in the next piece:
    // the one before it stands.
    ['step:200 loss:0.9\r\nstep:4', { step: 200, stepText: '200', loss: '0.9' }],
    ['step:12K loss:4.3e', { step: 12000, stepText: '12K' }],
    ['step:12', {}],
    ['step:1.', {}],
    ['loss:0.04', {}],
  ])('%j', (chunk, found) => {
    expect(trainingMarkers(chunk)).toEqual(found)
  })

  it.each([
    [25000, 50000, 50],
    [1, 100000, 0],
    [0, 50000, 2],
    [100, 0, 2],
    [60000, 50000, 100],
    [33333, 100000, 33],
  ])('step %i of %i is %i %%', (step, total, percent) => {
    expect(trainingPercent(step, total)).toBe(percent)
  })
})
