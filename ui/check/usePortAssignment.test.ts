import { beforeEach, describe, expect, it } from 'vitest'
import { nextTick, shallowRef } from 'vue'
import { initialConfig } from '../base/config'
import { hardwarePlaceholder } from '../base/placeholders'
import type { Config, HardwareStatus, SerialDevice } from '../base/types'
import { usePortAssignment } from './usePortAssignment'
import { adapterNames } from './adapterNames'
import { NEXT_PLUG } from './armBinding'

beforeEach(() => localStorage.clear())

const A = '/dev/ttyACM0'
const B = '/dev/ttyACM1'
const C = '/dev/ttyUSB0'

// The scan's answer: ports without an adapter name, [port, name] pairs, or
// [port, name or null, plug].
type Scan = (string | [string, string] | [string, string | null, string])[]
const devices = (scan: Scan): SerialDevice[] =>
  scan.map((d) =>
    typeof d === 'string'
      ? { port: d, id: null }
      : d.length === 2
        ? { port: d[0], id: d[1] }
        : { port: d[0], id: d[1], plug: d[2] },
  )

// A stand-in for the shell: it takes every emitted configuration and records
// the requests in order. `scans` answers one scan each (a string rejects).
function setup(
  opts: {
    left?: string
    right?: string
    ids?: [string, string]
    scans?: (Scan | string)[]
    arms?: [boolean, boolean]
  } = {},
) {
  let config: Config = {
    ...initialConfig(),
    leftMasterPort: opts.left ?? '',
    rightMasterPort: opts.right ?? '',
    leftMasterId: opts.ids?.[0] ?? '',
    rightMasterId: opts.ids?.[1] ?? '',
  }
  const hardware = shallowRef<HardwareStatus>(armsStatus(opts.arms ?? [false, false]))
  const events: string[] = []
  const scans = [...(opts.scans ?? [])]
  const logic = usePortAssignment({
    config: () => config,
    hardwareStatus: () => hardware.value,
    updateConfig: (next) => {
      events.push(`config ${next.leftMasterPort} ${next.rightMasterPort} ${next.piIp}`)
      config = next
    },
    refresh: () => events.push('refresh'),
    refreshEnv: () => events.push('refresh-env'),
    nextStage: () => events.push('next-stage'),
    systemPorts: () => ({ leftMasterPort: A, rightMasterPort: B }),
    names: adapterNames(),
    scan: async () => {
      const answer = scans.shift()
      if (answer === undefined) throw 'no more scans'
      if (typeof answer === 'string') throw answer
      return devices(answer)
    },
  })
  return { logic, events, config: () => config, hardware }
}

function armsStatus([left, right]: [boolean, boolean]): HardwareStatus {
  const status = hardwarePlaceholder()
  status.masterArms.leftConnected = left
  status.masterArms.rightConnected = right
  return status
}

describe('scan and re-check', () => {
  it('fills unset ports from the first two devices and asks for a refresh last', async () => {
    const { logic, events, config } = setup({ scans: [[C, A]] })
    await logic.scanPorts()
    expect(logic.scannedPorts.value).toEqual([C, A])
    expect(events).toEqual([`config ${C} ${A} 192.168.10.2`, 'refresh'])
    expect(config().leftMasterPort).toBe(C)
  })

  it('follows a named arm to its new port and keeps a swapped pair', async () => {
    const D = '/dev/ttyACM2'
    const { logic, config } = setup({
      left: B,
      right: A,
      ids: ['b', 'a'],
      scans: [
        [
          [A, 'a'],
          [D, 'b'],
        ],
        [
          [A, 'a'],
          [D, 'b'],
        ],
      ],
    })
    await logic.scanPorts()
    expect(config()).toMatchObject({ leftMasterPort: D, rightMasterPort: A, leftMasterId: 'b', rightMasterId: 'a' })
    await logic.scanPorts()
    expect(config()).toMatchObject({ leftMasterPort: D, rightMasterPort: A })
  })

  it('asks to identify the arms again instead of guessing, and is not ready until they are', async () => {
    const D = '/dev/ttyACM2'
    // Bound left = B without a name; that arm came back as D while A (the right arm) stayed.
    const { logic, events, config, hardware } = setup({
      left: B,
      right: A,
      arms: [true, true],
      scans: [[A, D], [A, D], [A], [A]],
    })
    await logic.recheck()
    expect(events).toEqual(['refresh', 'refresh-env', 'refresh'])
    expect(config()).toMatchObject({ leftMasterPort: B, rightMasterPort: A })
    expect(logic.bindingLost.value).toEqual({ kind: 'unknown', sides: ['left'], ports: [B] })
    expect(logic.armsReady.value).toBe(false)
    expect(logic.armMessage.value).toMatchObject({ en: expect.stringContaining('identify the arms again') })
    logic.goNext()
    expect(events.at(-1)).toBe('refresh')
    expect(logic.armMessage.value).toMatchObject({ en: expect.stringContaining('identify the arms again') })

    // The identification binds the unplugged device and clears the doubt.
    await logic.startBinding()
    await logic.confirmBinding()
    expect(config()).toMatchObject({ leftMasterPort: D, rightMasterPort: A })
    expect(logic.bindingLost.value).toBeNull()
    hardware.value = armsStatus([true, true])
    expect(logic.armsReady.value).toBe(true)
  })

  it('keeps the list and the configuration when the scan fails', async () => {
    const { logic, events } = setup({ left: A, right: B, scans: [[A, B], 'denied'] })
    await logic.scanPorts()
    await logic.scanPorts()
    expect(logic.scannedPorts.value).toEqual([A, B])
    expect(events).toEqual(['refresh', 'refresh'])
  })

  it('re-checks hardware and software, then scans', async () => {
    const { logic, events } = setup({ left: A, right: B, scans: [[A, B]] })
    await logic.recheck()
    expect(events).toEqual(['refresh', 'refresh-env', 'refresh'])
  })
})

describe('identification', () => {
  it('binds the unplugged arm left and the remaining one right', async () => {
    const { logic, events, config } = setup({ left: B, right: A, scans: [[A, B], [B], [B]] })
    await logic.startBinding()
    expect(logic.isBinding.value).toBe(true)
    expect(logic.armMessage.value).toMatchObject({
      en: 'Step 1: Unplug the [Left Leader Arm] USB cable, then click "Confirm Bind"',
    })
    await logic.confirmBinding()
    expect(config()).toMatchObject({ leftMasterPort: A, rightMasterPort: B })
    expect(logic.armMessage.value).toMatchObject({
      zh: '✔ 识别成功：左臂=ttyACM0，右臂=ttyACM1（请把左臂 USB 重新插回）',
    })
    expect(logic.isBinding.value).toBe(false)
    expect(logic.scannedPorts.value).toEqual([B])
    expect(events).toEqual([`config ${A} ${B} 192.168.10.2`, 'refresh'])
  })

  it('drops the replug request once a recheck finds both arms, and only then', async () => {
    const { logic, hardware } = setup({ left: B, right: A, scans: [[A, B], [B], [B], [A, B], [A, B]] })
    await logic.startBinding()
    await logic.confirmBinding()
    const replug = logic.armMessage.value
    expect(replug).toMatchObject({ en: 'Identified: Left=ttyACM0, Right=ttyACM1 (Please replug Left arm USB)' })
    // The answer to the binding's own refresh (left arm still out) and a ready answer
    // that no recheck asked for leave the line alone.
    hardware.value = armsStatus([false, true])
    await nextTick()
    hardware.value = armsStatus([true, true])
    await nextTick()
    expect(logic.armMessage.value).toBe(replug)

    // A recheck whose answer still misses an arm keeps it; the ready answer clears it.
    await logic.recheck()
    hardware.value = armsStatus([false, true])
    await nextTick()
    expect(logic.armMessage.value).toBe(replug)
    hardware.value = armsStatus([true, true])
    await nextTick()
    expect(logic.armMessage.value).toBe('')

    // A message set after the recheck is the news: a late ready answer does not clear it.
    await logic.recheck()
    logic.swapPorts()
    hardware.value = armsStatus([true, true])
    await nextTick()
    expect(logic.armMessage.value).toMatch(/^已对调/)
  })

  it('keeps the binding when the trailing scan sees three or more devices without the left arm', async () => {
    const D = '/dev/ttyUSB1'
    const { logic, config } = setup({
      left: C,
      right: D,
      scans: [
        [A, B, C, D],
        [B, C, D],
        [B, C, D],
      ],
    })
    await logic.startBinding()
    await logic.confirmBinding()
    expect(config()).toMatchObject({ leftMasterPort: A, rightMasterPort: B })
    expect(logic.scannedPorts.value).toEqual([B, C, D])
  })

  it('reports no change and leaves the configuration', async () => {
    const { logic, config } = setup({
      left: A,
      right: B,
      scans: [
        [A, B],
        [A, B],
        [A, B],
      ],
    })
    await logic.startBinding()
    await logic.confirmBinding()
    expect(config()).toMatchObject({ leftMasterPort: A, rightMasterPort: B })
    expect(logic.armMessage.value).toMatchObject({
      en: 'No port change detected. Please unplug Left arm USB and click confirm again.',
    })
    expect(logic.isBinding.value).toBe(false)
  })

  it('shows scan failures of either click with the host text', async () => {
    const first = setup({ scans: ['Permission denied'] })
    first.logic.armMessage.value = 'old'
    await first.logic.startBinding()
    expect(first.logic.armMessage.value).toEqual({
      zh: '扫描失败: Permission denied',
      en: 'Scan failed: Permission denied',
    })
    expect(first.logic.isBinding.value).toBe(false)

    const second = setup({ scans: [[A], 'gone'] })
    await second.logic.startBinding()
    await second.logic.confirmBinding()
    expect(second.logic.armMessage.value).toEqual({ zh: '识别异常: gone', en: 'Detect error: gone' })
    expect(second.logic.isBinding.value).toBe(false)
  })
})

describe('adapter names go with the ports', () => {
  it('through the identification, the swap and a port typed by hand', async () => {
    const { logic, config } = setup({
      left: A,
      right: B,
      scans: [
        [
          [A, 'a'],
          [B, 'b'],
        ],
        [[B, 'b']],
        [[B, 'b']],
      ],
    })
    await logic.startBinding()
    await logic.confirmBinding()
    // The unplugged arm's name comes from the scan before it went.
    expect(config()).toMatchObject({ leftMasterPort: A, leftMasterId: 'a', rightMasterPort: B, rightMasterId: 'b' })
    logic.swapPorts()
    expect(config()).toMatchObject({ leftMasterPort: B, leftMasterId: 'b', rightMasterPort: A, rightMasterId: 'a' })
    logic.editField('rightMasterPort', `${B} `)
    logic.editField('leftMasterPort', '/dev/ttyUSB9')
    expect(config()).toMatchObject({ leftMasterId: '', rightMasterPort: `${B} `, rightMasterId: 'b' })
  })
})

// Two adapters of one by-id name (the system keeps one link, at the one
// plugged in last), or none at all: the arms are their devices, and only
// while those stay plugged in.
describe.each([
  ['one by-id name for both', 'x'],
  ['no by-id names', null],
])('adapters that cannot be told apart by name (%s)', (_, x) => {
  const binding = (c: Config) => [
    c.leftMasterPort,
    c.leftMasterId,
    c.leftMasterPlug,
    c.rightMasterPort,
    c.rightMasterId,
    c.rightMasterPlug,
  ]

  it('are identified, bound by their devices, asked for again after a replug, and bound by a confirmed swap', async () => {
    const { logic, config } = setup({
      left: A,
      right: B,
      arms: [true, true],
      scans: [
        // Auto Detect: the arm on B is unplugged; the name falls to the one left.
        [
          [A, null, '1'],
          [B, x, '2'],
        ],
        [[A, x, '1']],
        [[A, x, '1']],
        // It is plugged back in and takes the name again.
        [
          [A, null, '1'],
          [B, x, '3'],
        ],
        // Both plugged in again, in whatever order.
        [
          [A, null, '4'],
          [B, x, '5'],
        ],
        // The confirmed swap looks once more.
        [
          [A, null, '4'],
          [B, x, '5'],
        ],
      ],
    })
    await logic.startBinding()
    await logic.confirmBinding()
    expect(logic.armMessage.value).toMatchObject({
      en: 'Identified: Left=ttyACM1, Right=ttyACM0 (Please replug Left arm USB)',
    })
    expect(binding(config())).toEqual([B, '', NEXT_PLUG, A, '', '1'])

    await logic.recheck()
    expect(binding(config())).toEqual([B, '', '3', A, '', '1'])
    expect([logic.bindingLost.value, logic.armsReady.value]).toEqual([null, true])
    expect(logic.unnamedArmsNote.value?.en).toMatch(/^These adapters cannot be told apart by name/)

    await logic.recheck()
    expect(logic.bindingLost.value).toEqual({ kind: 'replugged', sides: ['left', 'right'], ports: [B, A] })
    expect(logic.armsReady.value).toBe(false)
    const asked = logic.armMessage.value as { en: string; zh: string }
    expect(asked.en).toContain('identify the arms again with "Auto Detect", or with a confirmed "Swap"')
    expect(asked.en + asked.zh).not.toMatch(/same port|同一个串口/)
    expect(binding(config())).toEqual([B, '', '3', A, '', '1'])

    // The swap says what it will bind and binds only once confirmed.
    logic.swapPorts()
    expect(logic.isSwapping.value).toBe(true)
    expect(logic.armMessage.value).toMatchObject({
      en: 'After the swap the left arm is ttyACM0 and the right arm ttyACM1. If that is where the arms are now, click "Confirm Swap"',
    })
    expect(config().leftMasterPort).toBe(B)
    await logic.confirmSwap()
    expect(binding(config())).toEqual([A, '', '4', B, '', '5'])
    expect([logic.bindingLost.value, logic.isSwapping.value, logic.armsReady.value]).toEqual([null, false, true])
    expect(logic.armMessage.value).toBe('已对调：左臂 ttyACM0，右臂 ttyACM1')
  })
})

describe('swap, manual fields and the next step', () => {
  it('a confirmed swap binds nothing while an arm is missing', async () => {
    const { logic, config } = setup({
      left: A,
      right: B,
      scans: [
        [
          [A, null, '3'],
          [B, null, '4'],
        ],
        [[A, null, '3']],
      ],
    })
    config().leftMasterPlug = '1'
    config().rightMasterPlug = '2'
    await logic.recheck()
    expect(logic.bindingLost.value?.kind).toBe('replugged')
    logic.swapPorts()
    await logic.confirmSwap()
    expect([config().leftMasterPort, config().leftMasterPlug]).toEqual([A, '1'])
    expect(logic.bindingLost.value?.kind).toBe('replugged')
    expect(logic.armMessage.value).toMatchObject({ en: expect.stringContaining('Leader arms not ready') })
  })

  it('swaps unset ports into unset ports and says so', () => {
    const { logic, events } = setup()
    logic.swapPorts()
    expect(events).toEqual(['config   192.168.10.2', 'refresh'])
    expect(logic.armMessage.value).toBe('已对调：左臂 ，右臂 ')
  })

  it('sends each keystroke of a manual field, then a refresh', () => {
    const { logic, events } = setup({ left: A, right: B })
    logic.editField('piIp', '192.168.1.15')
    logic.editField('piIp', '192.168.1.150')
    logic.editField('rightMasterPort', '')
    expect(events).toEqual([
      `config ${A} ${B} 192.168.1.15`,
      'refresh',
      `config ${A} ${B} 192.168.1.150`,
      'refresh',
      `config ${A}  192.168.1.150`,
      'refresh',
    ])
  })

  it.each([
    [[true, true], ['next-stage'], ''],
    [[true, false], [], 'Leader arms not ready. Please connect both arms via USB and power on before calibration.'],
  ] as const)('goes on only with both arms connected (%j)', (arms, events, message) => {
    const s = setup({ arms: [...arms] as [boolean, boolean] })
    s.logic.goNext()
    expect(s.events).toEqual(events)
    expect(typeof s.logic.armMessage.value === 'string' ? s.logic.armMessage.value : s.logic.armMessage.value.en).toBe(
      message,
    )
  })
})
