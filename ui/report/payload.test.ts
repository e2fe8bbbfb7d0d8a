import { describe, expect, it } from 'vitest'
import { APP_VERSION } from '../base/buildSettings'
import {
  buildPayload,
  logLineCount,
  openingDescription,
  refusalText,
  submitOutcome,
  type ReportInputs,
} from './payload'
import { hardwarePlaceholder, softwarePlaceholder } from '../base/placeholders'

function inputs(patch: Partial<ReportInputs> = {}): ReportInputs {
  return {
    description: '机械臂不动',
    contact: 'wx: op',
    appVersion: '0.2.1',
    systemInfo: { os: 'linux', arch: 'x86_64' },
    softwareEnv: softwarePlaceholder(),
    hardwareState: hardwarePlaceholder(),
    terminalLogs: 'line 1\nline 2',
    screenshot: 'data:image/png;base64,iVBORw0KGgo=',
    ...patch,
  }
}

describe('report payload', () => {
  it('carries the records as the shell holds them', () => {
    const base = inputs()
    expect(buildPayload(base)).toEqual({
      description: '机械臂不动',
      contact: 'wx: op',
      client_version: '0.2.1',
      os: 'linux',
      arch: 'x86_64',
      system_env: base.softwareEnv,
      hardware_status: base.hardwareState,
      terminal_logs: 'line 1\nline 2',
      console_errors: [],
      screenshot_base64: 'data:image/png;base64,iVBORw0KGgo=',
    })
  })

  it.each([
    ['an empty description', { description: '' }, { description: '用户未填写具体描述' }],
    ['a blank description', { description: ' \n\t' }, { description: '用户未填写具体描述' }],
    ['a description with blanks around it', { description: '  坏了 \n' }, { description: '坏了' }],
    ['a blank contact', { contact: '   ' }, { contact: null }],
    ['a contact with blanks around it', { contact: ' 138 ' }, { contact: '138' }],
    ['an empty log', { terminalLogs: '' }, { terminal_logs: null }],
    ['a log of blanks is sent as it is', { terminalLogs: ' \n' }, { terminal_logs: ' \n' }],
    ['no version', { appVersion: '' }, { client_version: APP_VERSION }],
    ['no system', { systemInfo: { os: '', arch: '' } }, { os: 'unknown', arch: 'unknown' }],
    ['no screenshot', { screenshot: null }, { screenshot_base64: null }],
    ['no records', { softwareEnv: undefined, hardwareState: null }, { system_env: null, hardware_status: null }],
  ])('%s', (_name, patch, expected) => {
    expect(buildPayload(inputs(patch as Partial<ReportInputs>))).toMatchObject(expected)
  })

  it('starts the description from the context', () => {
    expect(openingDescription('')).toBe('')
    expect(openingDescription('标定失败')).toBe('[异常上下文]: 标定失败\n')
  })

  it.each([
    ['', 1],
    ['one', 1],
    ['a\nb', 2],
    ['a\nb\n', 3],
  ])('the log %j counts %i lines', (logs, count) => {
    expect(logLineCount(logs)).toBe(count)
  })

  it('reads the answer and the refusal', () => {
    const ok = {
      success: true,
      report_id: 'report_20261215_034132_8a5b',
      report_url: 'u',
      screenshot_url: null,
      error: null,
    }
    expect(submitOutcome(ok)).toEqual({ result: ok })
    expect(submitOutcome({ ...ok, success: false, error: '上传报障数据失败: x' })).toEqual({
      error: '上传报障数据失败: x',
    })
    expect(submitOutcome({ ...ok, success: false, error: null })).toEqual({ error: '提交报障失败，请检查网络' })
    expect(submitOutcome({ ...ok, success: false, error: '' })).toEqual({ error: '提交报障失败，请检查网络' })
    expect(refusalText('invalid args')).toBe('invalid args')
    expect(refusalText('')).toBe('网络异常，无法连接')
    expect(refusalText(undefined)).toBe('网络异常，无法连接')
  })
})
