// What the issue-report dialog sends and how it reads the answer.
import { errorText } from '../base/host/bridge'
import { APP_VERSION } from '../base/buildSettings'
import type { HardwareStatus, SoftwareEnv, SystemInfo } from '../base/types'

export const DEFAULT_DESCRIPTION = '用户未填写具体描述'
export const CONTEXT_PREFIX = '[异常上下文]: '
export const SUBMIT_FAILED = '提交报障失败，请检查网络'
export const NETWORK_FAILED = '网络异常，无法连接'
export const FALLBACK_VERSION = APP_VERSION

/** The record `cmd_submit_feedback_report` takes as its `payload`. */
export interface FeedbackReportPayload {
  description: string
  contact: string | null
  client_version: string
  os: string
  arch: string
  system_env: SoftwareEnv | null
  hardware_status: HardwareStatus | null
  terminal_logs: string | null
  console_errors: string[]
  screenshot_base64: string | null
}

export interface FeedbackReportResult {
  success: boolean
  report_id: string
  report_url: string | null
  screenshot_url: string | null
  error: string | null
}

export interface ReportInputs {
  description: string
  contact: string
  appVersion: string
  systemInfo: Pick<SystemInfo, 'os' | 'arch'> | null | undefined
  softwareEnv: SoftwareEnv | null | undefined
  hardwareState: HardwareStatus | null | undefined
  terminalLogs: string
  screenshot: string | null
}

export function buildPayload(inputs: ReportInputs): FeedbackReportPayload {
  return {
    description: inputs.description.trim() || DEFAULT_DESCRIPTION,
    contact: inputs.contact.trim() || null,
    client_version: inputs.appVersion || FALLBACK_VERSION,
    os: inputs.systemInfo?.os || 'unknown',
    arch: inputs.systemInfo?.arch || 'unknown',
    system_env: inputs.softwareEnv ?? null,
    hardware_status: inputs.hardwareState ?? null,
    terminal_logs: inputs.terminalLogs || null,
    console_errors: [],
    screenshot_base64: inputs.screenshot || null,
  }
}

/** The description a fresh opening starts with. */
export function openingDescription(context: string): string {
  return context ? `${CONTEXT_PREFIX}${context}\n` : ''
}

/** Lines of the attached log as the badge counts them (an empty log is one line). */
export function logLineCount(logs: string): number {
  return logs.split('\n').length
}

/** A finished submission: the result to show, or the error box's text. */
export function submitOutcome(
  answer: FeedbackReportResult | null | undefined,
): { result: FeedbackReportResult } | { error: string } {
  if (answer?.success) return { result: answer }
  return { error: answer?.error || SUBMIT_FAILED }
}

export function refusalText(error: unknown): string {
  return (error == null ? '' : errorText(error)) || NETWORK_FAILED
}
