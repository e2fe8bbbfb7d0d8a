import { describe, expect, it } from 'vitest'
import type { HardwareStatus, SerialDevice } from '../base/types'
import { armsRefusal, forgetMovedNames, lostMessage, resolveBinding, type Binding, type Fill } from './armBinding'

const A = '/dev/ttyACM0'
const B = '/dev/ttyACM1'
const C = '/dev/ttyACM2'
const U0 = '/dev/ttyUSB0'
const U1 = '/dev/ttyUSB1'
// The system's placeholders: A for the left arm, B for the right.
const defaults = { leftMasterPort: A, rightMasterPort: B }

const bound = (left: string, right: string, leftId = '', rightId = ''): Binding => ({
  leftMasterPort: left,
  rightMasterPort: right,
  leftMasterId: leftId,
  rightMasterId: rightId,
})
// A scan: "port" has no adapter name, "port=name" has one.
const scan = (...entries: string[]): SerialDevice[] =>
  entries.map((e) => {
    const [port, id] = e.split('=')
    return { port, id: id ?? null }
  })

describe('the binding after a scan', () => {
  it.each<[string, Binding, SerialDevice[], Fill, ReturnType<typeof resolveBinding>]>([
    // Kept: the stored ports win over the scan's order.
    [
      'swapped arms, both there',
      bound(B, A, 'b', 'a'),
      scan(`${A}=a`, `${B}=b`),
      'startup',
      { patch: null, lost: null },
    ],
    [
      'ports bound before names were kept learn them',
      bound(B, A),
      scan(`${A}=a`, `${B}=b`),
      'rescan',
      { patch: { leftMasterId: 'b', rightMasterId: 'a' }, lost: null },
    ],
    [
      'arms on USB with a board first in the scan',
      bound(U0, U1),
      scan(A, U0, U1),
      'startup',
      { patch: null, lost: null },
    ],
    ['placeholders that are there', bound(A, B), scan(A, B, U0), 'rescan', { patch: null, lost: null }],
    // Followed by the adapter's name.
    [
      'the left arm back under a new name',
      bound(B, A, 'b', 'a'),
      scan(`${A}=a`, `${C}=b`),
      'rescan',
      { patch: { leftMasterPort: C }, lost: null },
    ],
    [
      'both arms renumbered',
      bound(A, B, 'a', 'b'),
      scan(`${A}=b`, `${B}=a`),
      'startup',
      { patch: { leftMasterPort: B, rightMasterPort: A }, lost: null },
    ],
    [
      'a named arm unplugged is waited for',
      bound(A, B, 'a', 'b'),
      scan(`${B}=b`, U0),
      'rescan',
      { patch: null, lost: null },
    ],
    // Never guessed.
    [
      'a named arm gone, another device at its name',
      bound(A, B, 'a', 'b'),
      scan(`${A}=c`, `${B}=b`),
      'rescan',
      { patch: null, lost: { kind: 'unknown', sides: ['left'], ports: [A] } },
    ],
    [
      'an arm without a name replugged under a new one: not the right arm as left',
      bound(B, A),
      scan(A, C),
      'rescan',
      { patch: null, lost: { kind: 'unknown', sides: ['left'], ports: [B] } },
    ],
    [
      'both arms without names gone, others here',
      bound(U0, U1),
      scan(A, B),
      'startup',
      { patch: null, lost: { kind: 'unknown', sides: ['left', 'right'], ports: [U0, U1] } },
    ],
    [
      'an arm without a name unplugged, nothing else there',
      bound(B, A),
      scan(A),
      'rescan',
      { patch: null, lost: null },
    ],
    ['one device typed for both', bound(A, A), scan(A, B), 'rescan', { patch: null, lost: { kind: 'same', port: A } }],
    [
      'one absent device typed for both',
      bound(C, C),
      scan(A, B),
      'none',
      { patch: null, lost: { kind: 'same', port: C } },
    ],
    // Filled only where nothing was ever chosen.
    [
      'unset ports take the first two devices',
      bound('', ''),
      scan(`${U0}=u`, A),
      'rescan',
      { patch: { leftMasterPort: U0, leftMasterId: 'u', rightMasterPort: A }, lost: null },
    ],
    [
      'at start-up one device fills the left placeholder alone',
      bound(A, B),
      scan(U0),
      'startup',
      { patch: { leftMasterPort: U0 }, lost: null },
    ],
    ['a rescan fills nothing from one device', bound(A, B), scan(U0), 'rescan', { patch: null, lost: null }],
    [
      'a placeholder beside a bound arm takes a device the arm does not hold',
      bound(U0, B, 'u'),
      scan(A, `${U0}=u`),
      'rescan',
      { patch: { rightMasterPort: A }, lost: null },
    ],
    ['the check before a run fills nothing', bound('', ''), scan(A, B), 'none', { patch: null, lost: null }],
  ])('%s', (_, binding, devices, fill, expected) => {
    expect(resolveBinding(binding, devices, { fill, defaults })).toEqual(expected)
  })

  it('says which arm must be identified again, in both languages', () => {
    expect(lostMessage({ kind: 'unknown', sides: ['left'], ports: [B] })).toEqual({
      zh: '左臂原来的串口 ttyACM1 已不在或换了设备，无法确认左臂现在是哪一个：请点「拔插识别」重新识别左右臂',
      en: 'The left arm\'s port ttyACM1 is gone or holds another device, and the arm cannot be told apart: identify the arms again with "Auto Detect"',
    })
    expect(lostMessage({ kind: 'unknown', sides: ['left', 'right'], ports: [U0, U1] }).en).toMatch(
      /^The arms' ports ttyUSB0, ttyUSB1 are gone/,
    )
    expect(lostMessage({ kind: 'same', port: A }).zh).toBe(
      '左右主臂设成了同一个串口 ttyACM0，无法区分左右：请点「拔插识别」重新识别左右臂',
    )
  })
})

describe('ports written by something that knows only ports', () => {
  it.each([
    ['a moved port loses its name', bound(C, B, 'a', 'b'), bound(C, B, '', 'b')],
    ['exchanged ports lose both', bound(B, A, 'a', 'b'), bound(B, A)],
    ['unchanged ports keep theirs', bound(A, B, 'a', 'b'), bound(A, B, 'a', 'b')],
    ['a port moved with its new name keeps it', bound(C, B, 'c', 'b'), bound(C, B, 'c', 'b')],
  ])('%s', (_, next, expected) => {
    expect(forgetMovedNames(bound(A, B, 'a', 'b'), next)).toEqual(expected)
  })
})

describe('the check before a run that drives the leader arms', () => {
  const arms = (left: boolean, right: boolean, ports = [A, B]): HardwareStatus['masterArms'] => ({
    leftPort: ports[0],
    rightPort: ports[1],
    leftConnected: left,
    rightConnected: right,
  })
  it.each<[string, Binding, SerialDevice[] | null, HardwareStatus['masterArms'] | null, string | null]>([
    ['both there', bound(A, B, 'a', 'b'), scan(`${A}=a`, `${B}=b`), arms(true, true), null],
    ['both there, no scan to hand', bound(A, B), null, arms(true, true), null],
    ['left unbound', bound('', B), null, null, 'No port is bound to the left leader arm'],
    ['both unbound', bound('', ''), null, null, 'No ports are bound to the leader arms'],
    [
      'one device for both',
      bound(A, A),
      scan(A),
      arms(true, false, [A, A]),
      'Both leader arms are set to the same port',
    ],
    [
      'an arm that cannot be told apart',
      bound(B, A),
      scan(A, C),
      arms(false, true, [B, A]),
      "The left arm's port ttyACM1 is gone",
    ],
    [
      'an arm followed to another port since the check',
      bound(A, B, 'a', 'b'),
      scan(`${C}=a`, `${B}=b`),
      arms(false, true),
      'The leader arms moved to other ports (left ttyACM0 → ttyACM2): go back to step 1 and click "Recheck"',
    ],
    [
      'unplugged after the check',
      bound(A, B, 'a', 'b'),
      scan(`${A}=a`),
      arms(true, false),
      "The right leader arm's port ttyACM1 is not connected",
    ],
    [
      'neither there',
      bound(A, B),
      scan(),
      arms(false, false),
      "Neither leader arm's port is connected (ttyACM0, ttyACM1)",
    ],
    ['the hardware check failed', bound(A, B), scan(A, B), null, "Could not check the leader arms' ports: denied"],
    [
      'an answer for other ports',
      bound(A, B),
      scan(A, B),
      arms(true, true, [B, A]),
      "Could not check the leader arms' ports",
    ],
  ])('%s', (_, binding, devices, status, reason) => {
    const refusal = armsRefusal(binding, devices, status, 'denied')
    if (reason === null) expect(refusal).toBeNull()
    else expect(refusal?.en).toContain(reason)
    if (refusal) expect(refusal.zh).toMatch(/[\u4e00-\u9fff]/)
  })
})
