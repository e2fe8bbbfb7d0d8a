import { afterEach, describe, expect, it } from 'vitest'
import { invoke, listen } from './bridge'

afterEach(() => {
  delete window.__BORVANE__
})

describe('bridge', () => {
  it('rejects every invoke and listen without a host', async () => {
    await expect(invoke('cmd_get_system_info')).rejects.toBeTypeOf('string')
    await expect(listen('pty-data', () => {})).rejects.toBeTypeOf('string')
  })

  it('passes arguments through and rejects with the plain error text', async () => {
    const calls: unknown[] = []
    window.__BORVANE__ = {
      invoke: async (cmd, args) => {
        calls.push([cmd, args])
        if (cmd === 'bad') throw new Error('路径不存在: /x')
        return { ok: 1 }
      },
      listen: async () => () => {},
    }
    await expect(invoke('good', { path: '/a' })).resolves.toEqual({ ok: 1 })
    await expect(invoke('bad')).rejects.toBe('路径不存在: /x')
    expect(calls).toEqual([
      ['good', { path: '/a' }],
      ['bad', {}],
    ])
  })
})
