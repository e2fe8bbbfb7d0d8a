import { describe, expect, it } from 'vitest'
import { bindingMessage, bindingOutcome, lastSegment, portLabel, swapped } from './ports'

const A = '/dev/ttyACM0'
const B = '/dev/ttyACM1'
const C = '/dev/ttyUSB0'
const ports = (leftMasterPort: string, rightMasterPort: string) => ({ leftMasterPort, rightMasterPort })

describe('identification by unplugging', () => {
  it.each([
    ['left arm unplugged, two arms', [A, B], [B], '', 'unplugged', ports(A, B)],
    ['plugged in instead', [A], [A, C], '/dev/cfg', 'plugged', ports(C, A)],
    ['plugged in with nothing before', [], [C], '/dev/cfg', 'plugged', ports(C, '/dev/cfg')],
    ['the only device unplugged', [A], [], '/dev/cfg', 'unplugged', ports(A, '/dev/cfg')],
    ['three devices, one unplugged', [A, B, C], [A, C], '', 'unplugged', ports(B, A)],
    // One device swapped for another: the unplugged one wins.
    ['one out, one in', [A, B], [B, C], '', 'unplugged', ports(A, B)],
  ])('%s', (_, before, after, configuredRight, kind, expected) => {
    expect(bindingOutcome(before, after, configuredRight)).toEqual({ kind, ports: expected })
  })

  it.each([
    ['no change', [A, B], [B, A]],
    ['two unplugged', [A, B, C], [C]],
    ['two plugged in', [], [A, B]],
  ])('%s leaves the ports alone', (_, before, after) => {
    expect(bindingOutcome(before, after, B)).toEqual({ kind: 'unchanged' })
  })

  it('names the ports by their last segment', () => {
    expect(bindingMessage({ kind: 'unplugged', ports: ports(A, B) })).toEqual({
      zh: '✔ 识别成功：左臂=ttyACM0，右臂=ttyACM1（请把左臂 USB 重新插回）',
      en: 'Identified: Left=ttyACM0, Right=ttyACM1 (Please replug Left arm USB)',
    })
    expect(bindingMessage({ kind: 'plugged', ports: ports('COM3', '/dev/') })).toEqual({
      zh: '✔ 识别成功：左臂=COM3，右臂=',
      en: 'Identified: Left=COM3, Right=',
    })
  })
})

describe('names and swap', () => {
  it.each([
    ['/dev/serial/by-id/usb-Feetech_A-if00', 'usb-Feetech_A-if00'],
    ['COM3', 'COM3'],
    ['/dev/', ''],
  ])('last segment of %s', (path, segment) => {
    expect(lastSegment(path)).toBe(segment)
  })

  it.each([
    ['', { zh: '未绑定', en: 'Unbound' }],
    ['/dev/ttyACM0', 'ttyACM0'],
    ['/dev/', '/dev/'],
  ])('port label of %j', (path, label) => {
    expect(portLabel(path)).toEqual(label)
  })

  it('swaps, also when both ports are unset', () => {
    expect(swapped(ports(A, '/dev/serial/'))).toEqual({
      ports: ports('/dev/serial/', A),
      message: '已对调：左臂 /dev/serial/，右臂 ttyACM0',
    })
    expect(swapped({})).toEqual({ ports: ports('', ''), message: '已对调：左臂 ，右臂 ' })
  })
})
