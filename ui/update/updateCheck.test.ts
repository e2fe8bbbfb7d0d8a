import { describe, expect, it, vi } from 'vitest'
import { checkUpdateQuietly, createVersionRow } from './updateCheck'
import type { UpdateCheckResult } from '../base/types'
import { checkResult as result } from './testing'

const t = (key: string) =>
  ({ 'settings.hasUpdate': '发现新版本', 'settings.upToDate': '当前已是最新版本', 'common.error': '异常' })[key] ?? key

// Answers by command name; an Error or a string answer is thrown.
function host(answers: Record<string, unknown>) {
  const calls: string[] = []
  const invoke = async <T>(cmd: string, args?: Record<string, unknown>) => {
    calls.push(cmd)
    if (cmd === 'cmd_check_app_update') expect(args).toEqual({ customUrl: null })
    const answer = answers[cmd]
    if (typeof answer === 'string' || answer instanceof Error) throw answer
    return answer as T
  }
  return { invoke, calls }
}

describe('checkUpdateQuietly', () => {
  it.each([
    [
      'an update opens the dialog',
      { version: '0.2.1' },
      result({ has_update: true, latest_version: '0.3.0' }),
      ['0.2.1'],
      1,
    ],
    ['no update shows nothing', { version: '0.2.1' }, result(), ['0.2.1'], 0],
    ['a failed fetch shows nothing', { version: '0.2.1' }, result({ error: '检查更新失败: x' }), ['0.2.1'], 0],
    ['a refused check stays quiet', { version: '0.2.1' }, 'no host', ['0.2.1'], 0],
    ['a version without text is not taken', {}, result(), [], 0],
  ])('%s', async (_name, version, check, versions, offers) => {
    const { invoke } = host({ cmd_get_app_version: version, cmd_check_app_update: check })
    const onVersion = vi.fn()
    const onUpdate = vi.fn()
    const warn = vi.spyOn(console, 'warn')
    await checkUpdateQuietly(onVersion, onUpdate, invoke)
    expect(onVersion.mock.calls.map(([v]) => v)).toEqual(versions)
    expect(onUpdate).toHaveBeenCalledTimes(offers)
    expect(warn).not.toHaveBeenCalled()
  })

  it('a refused version call skips the update check', async () => {
    const { invoke, calls } = host({ cmd_get_app_version: 'Host bridge is not available' })
    await checkUpdateQuietly(vi.fn(), vi.fn(), invoke)
    expect(calls).toEqual(['cmd_get_app_version'])
  })
})

describe('version row', () => {
  it.each([
    ['error', result({ error: '检查更新失败: status 404' }), '检查更新失败: status 404', false],
    ['has-update', result({ has_update: true, latest_version: '0.3.0' }), '发现新版本 v0.3.0', true],
    ['up-to-date', result(), '当前已是最新版本 (v0.2.1)', false],
    ['error', 'Host bridge is not available', 'Host bridge is not available', false],
    ['error', '', '异常', false],
  ])('a check ends in %s: %s', async (status, answer, text, offered) => {
    const row = createVersionRow(t, host({ cmd_check_app_update: answer }).invoke)
    const onUpdate = vi.fn()
    const checking = row.check(onUpdate)
    expect(row.state.checking).toBe(true)
    await checking
    expect(row.state).toMatchObject({ checking: false, status, statusText: text })
    expect(onUpdate).toHaveBeenCalledTimes(offered ? 1 : 0)
  })

  it('a new check clears the old status while it runs', async () => {
    let answer!: (r: UpdateCheckResult) => void
    const invoke = <T>() => new Promise<T>((resolve) => (answer = resolve as (r: UpdateCheckResult) => void))
    const row = createVersionRow(t, invoke)
    row.state.status = 'error'
    row.state.statusText = 'old'
    const checking = row.check(vi.fn())
    expect(row.state).toMatchObject({ status: 'idle', statusText: '', checking: true })
    answer(result())
    await checking
    expect(row.state.status).toBe('up-to-date')
  })

  it('keeps the shown version when the host refuses', async () => {
    const row = createVersionRow(t, host({ cmd_get_app_version: { version: '0.2.1' } }).invoke)
    expect(row.state.version).toBe('0.1.0')
    await row.loadVersion()
    expect(row.state.version).toBe('0.2.1')
    const refused = createVersionRow(t, host({ cmd_get_app_version: 'down' }).invoke)
    await refused.loadVersion()
    expect(refused.state.version).toBe('0.1.0')
  })
})
