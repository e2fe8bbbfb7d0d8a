import { describe, expect, it } from 'vitest'
import type { HardwareStatus, SerialDevice } from '../base/types'
import {
  NEXT_PLUG,
  armsCheck,
  armsRefusal,
  forgetMovedNames,
  lostMessage,
  resolveBinding,
  unnamedNote,
  type Binding,
  type Fill,
  type Resolution,
} from './armBinding'
import { sharedNames } from './adapterNames'

const A = '/dev/ttyACM0'
const B = '/dev/ttyACM1'
const C = '/dev/ttyACM2'
const U0 = '/dev/ttyUSB0'
const U1 = '/dev/ttyUSB1'
// The system's placeholders: A for the left arm, B for the right.
const defaults = { leftMasterPort: A, rightMasterPort: B }

const bound = (left: string, right: string, leftId = '', rightId = '', leftPlug = '', rightPlug = ''): Binding => ({
  leftMasterPort: left,
  rightMasterPort: right,
  leftMasterId: leftId,
  rightMasterId: rightId,
  leftMasterPlug: leftPlug,
  rightMasterPlug: rightPlug,
})
// A scan: "port" has no adapter name, "port=name" has one; "@plug" says which
// plugging-in of the device it is.
const scan = (...entries: string[]): SerialDevice[] =>
  entries.map((e) => {
    const [rest, plug] = e.split('@')
    const [port, id] = rest.split('=')
    return plug === undefined ? { port, id: id ?? null } : { port, id: id ?? null, plug }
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

  // Arms whose adapters have no name of their own (none, or one that two
  // adapters share) are their devices only while those stay plugged in.
  const x = new Set(['x'])
  it.each<[string, Binding, SerialDevice[], Set<string>, Resolution]>([
    [
      'both devices left plugged in: kept, whatever the scan order',
      bound(B, A, '', '', '2', '1'),
      scan(`${A}@1`, `${B}@2`),
      new Set(),
      { patch: null, lost: null },
    ],
    [
      'both plugged in again, in any order: identify again',
      bound(B, A, '', '', '2', '1'),
      scan(`${A}@3`, `${B}@4`),
      new Set(),
      { patch: null, lost: { kind: 'replugged', sides: ['left', 'right'], ports: [B, A] } },
    ],
    [
      'one plugged in again while the other stayed',
      bound(A, B, '', '', '1', '2'),
      scan(`${A}@1`, `${B}@5`),
      new Set(),
      { patch: null, lost: { kind: 'replugged', sides: ['right'], ports: [B] } },
    ],
    [
      'the arm unplugged by an identification takes the next device at its port',
      bound(B, A, '', '', NEXT_PLUG, '1'),
      scan(`${A}@1`, `${B}@7`),
      new Set(),
      { patch: { leftMasterPlug: '7' }, lost: null },
    ],
    [
      'a shared name kept for both arms goes; the arms stay bound by their devices',
      bound(A, B, 'x', 'x', '1', '2'),
      scan(`${A}@1`, `${B}=x@2`),
      x,
      { patch: { leftMasterId: '', rightMasterId: '' }, lost: null },
    ],
    [
      'a shared name does not follow its arm to the device that holds it now',
      bound(A, B, '', 'x', '1', '2'),
      scan(`${A}=x@1`),
      x,
      { patch: { rightMasterId: '' }, lost: null },
    ],
    [
      'a shared name left on a replugged device: only its being replugged counts',
      bound(A, B, '', 'x', '1', '2'),
      scan(`${A}@3`, `${B}=x@4`),
      x,
      { patch: { rightMasterId: '' }, lost: { kind: 'replugged', sides: ['left', 'right'], ports: [A, B] } },
    ],
    [
      'a shared name is not learned by an arm bound by its device',
      bound(A, B, '', '', '1', '2'),
      scan(`${A}@1`, `${B}=x@2`),
      x,
      { patch: null, lost: null },
    ],
    [
      'a name two devices of the scan hold is no identity',
      bound('', ''),
      scan(`${A}=y@1`, `${B}=y@2`),
      new Set(),
      { patch: { leftMasterPort: A, leftMasterPlug: '1', rightMasterPort: B, rightMasterPlug: '2' }, lost: null },
    ],
    [
      'a unique name is learned, with the plug',
      bound(A, B, '', '', '1', '2'),
      scan(`${A}=a@1`, `${B}=b@2`),
      x,
      { patch: { leftMasterId: 'a', rightMasterId: 'b' }, lost: null },
    ],
    [
      'two arms met on one device of different ports: not "the same port", identify again',
      bound(A, B, 'a', '', '1', NEXT_PLUG),
      scan(`${B}=a@5`),
      new Set(),
      { patch: null, lost: { kind: 'unknown', sides: ['left', 'right'], ports: [A, B] } },
    ],
  ])('%s', (_, binding, devices, shared, expected) => {
    expect(resolveBinding(binding, devices, { fill: 'rescan', defaults, shared })).toEqual(expected)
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
    expect(lostMessage({ kind: 'replugged', sides: ['left', 'right'], ports: [B, A] })).toEqual({
      zh: '左右臂的串口 ttyACM1、ttyACM0 拔插过，凭名字无法确认哪只是左臂、哪只是右臂：请点「拔插识别」重新识别左右臂，或点「对调左右」并确认',
      en: 'The arms\' adapters (ttyACM1, ttyACM0) were plugged in again and cannot be told apart by name: identify the arms again with "Auto Detect", or with a confirmed "Swap"',
    })
    expect(unnamedNote(['right'])?.en).toBe(
      "The right arm's adapter cannot be told apart by name (its by-id name is shared or missing): after it is replugged the arms must be identified again.",
    )
    expect(unnamedNote(['left', 'right'])?.zh).toMatch(/^这两只主臂的 USB 转接器没有各自的名字/)
    expect(unnamedNote([])).toBeNull()
  })
})

// Cheap USB-serial adapters without serial numbers all claim one by-id name;
// the system keeps one link for it, at the adapter plugged in last.
describe('the names that are no identity', () => {
  const none = bound('', '')
  it.each<[string, SerialDevice[] | null, SerialDevice[], Binding, string[]]>([
    ['a name on two devices of one scan', null, scan(`${A}=x@1`, `${B}=x@2`), none, ['x']],
    [
      'a name that left a device still here: a second adapter plugged in took its link',
      scan(`${A}=x@1`),
      scan(`${A}@1`, `${B}=x@2`),
      none,
      ['x'],
    ],
    [
      'a name that went to a device that was here: its holder unplugged, the link fell to the other',
      scan(`${A}@1`, `${B}=x@2`),
      scan(`${A}=x@1`),
      none,
      ['x'],
    ],
    [
      'a name back on its own adapter, plugged in again under another device',
      scan(`${A}=a@1`, `${B}=b@2`),
      scan(`${A}=a@1`, `${C}=b@3`),
      none,
      [],
    ],
    [
      'names of their own, both adapters plugged in again in the other order',
      scan(`${A}=a@1`, `${B}=b@2`),
      scan(`${A}=b@3`, `${B}=a@4`),
      none,
      [],
    ],
    ['a name stored for both arms', null, scan(`${A}@1`, `${B}=x@2`), bound(A, B, 'x', 'x', '1', '2'), ['x']],
    [
      "a name on another device while the arm's own device is still here",
      null,
      scan(`${A}=x@3`, `${B}@2`),
      bound(C, B, '', 'x', '', '2'),
      ['x'],
    ],
    ['a name on the device the other arm is bound to', null, scan(`${A}=x@1`), bound(A, B, '', 'x', '1', '2'), ['x']],
    [
      'a name whose arm was bound before its device was seen is not judged by the binding',
      null,
      scan(`${A}=b@1`),
      bound(B, A, 'b', '', NEXT_PLUG, '1'),
      [],
    ],
  ])('%s', (_, previous, devices, binding, expected) => {
    expect(sharedNames(previous, devices, binding)).toEqual(expected)
  })
})

describe('ports written by something that knows only ports', () => {
  const N = NEXT_PLUG
  it.each([
    ['a moved port loses its name and plug', bound(C, B, 'a', 'b', '1', '2'), bound(C, B, '', 'b', N, '2')],
    ['exchanged ports lose both', bound(B, A, 'a', 'b', '1', '2'), bound(B, A, '', '', N, N)],
    ['unchanged ports keep theirs', bound(A, B, 'a', 'b', '1', '2'), bound(A, B, 'a', 'b', '1', '2')],
    ['a port moved with its new name keeps it', bound(C, B, 'c', 'b', '3', '2'), bound(C, B, 'c', 'b', '3', '2')],
  ])('%s', (_, next, expected) => {
    expect(forgetMovedNames(bound(A, B, 'a', 'b', '1', '2'), next)).toEqual(expected)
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
      'the right arm unplugged after the check',
      bound(A, B, 'a', 'b'),
      scan(`${A}=a`),
      arms(true, false),
      "The right leader arm's port ttyACM1 is not connected",
    ],
    [
      'the left arm unplugged after the check',
      bound(A, B, 'a', 'b'),
      scan(`${B}=b`),
      arms(false, true),
      "The left leader arm's port ttyACM0 is not connected",
    ],
    [
      'arms without names plugged in again since the check',
      bound(A, B, '', '', '1', '2'),
      scan(`${A}@3`, `${B}@4`),
      arms(true, true),
      "The arms' adapters (ttyACM0, ttyACM1) were plugged in again and cannot be told apart by name",
    ],
    [
      'arms without names left plugged in',
      bound(A, B, '', '', '1', '2'),
      scan(`${A}@1`, `${B}@2`),
      arms(true, true),
      null,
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

  it('keeps what the scan taught only where no port moved', () => {
    const ready = arms(true, true)
    // The arm unplugged by an identification is back: its plug is stored.
    expect(armsCheck(bound(A, B, '', '', NEXT_PLUG, '2'), scan(`${A}@9`, `${B}@2`), ready)).toEqual({
      refusal: null,
      keep: { leftMasterPlug: '9' },
    })
    // A name found to be shared goes even when the run is refused.
    expect(
      armsCheck(bound(A, B, 'x', '', '1', '2'), scan(`${A}@1`, `${B}=x@5`), ready, '', new Set(['x'])).keep,
    ).toEqual({ leftMasterId: '' })
    expect(armsCheck(bound(A, B, 'a', 'b'), scan(`${C}=a`, `${B}=b`), arms(false, true)).keep).toBeNull()
  })
})
