// The issue-report dialog's own state and operations: the screenshot (capture,
// file, paste, remove), the one submission in flight and the copied mark.
// The state outlives the dialog's openings; the dialog only draws it.
import { nextTick, reactive } from 'vue'
import { toPng } from 'html-to-image'
import { invoke as hostInvoke } from '../base/host/bridge'
import { copyText as clipboardCopy } from '../base/clipboard'
import { useCopyMark } from '../base/useCopyMark'
import {
  buildPayload,
  openingDescription,
  refusalText,
  submitOutcome,
  type FeedbackReportResult,
  type ReportInputs,
} from './payload'

type Render = (node: HTMLElement, options: CaptureOptions) => Promise<string>
type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>

export interface CaptureOptions {
  quality: number
  pixelRatio: number
  backgroundColor: string
  filter: (node: HTMLElement) => boolean
}

/**
 * Leaves dialogs out of the picture: anything with the dialog role, and the
 * layers the dialog parts move to the end of the document (direct children
 * of the body other than the interface's own mount point).
 */
export function keepInCapture(node: HTMLElement): boolean {
  if (node.nodeType !== 1) return true
  if (node.getAttribute?.('role') === 'dialog') return false
  if (node.parentElement === document.body && node.id !== 'app' && node.id !== 'studio-app-root') return false
  return true
}

export const CAPTURE_OPTIONS: CaptureOptions = {
  quality: 0.85,
  pixelRatio: 1,
  backgroundColor: '#ffffff',
  filter: keepInCapture,
}

export function captureRoot(doc: Document = document): HTMLElement {
  return doc.getElementById('studio-app-root') ?? doc.getElementById('app') ?? doc.body
}

export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result ?? ''))
    reader.onerror = () => reject(reader.error)
    reader.readAsDataURL(file)
  })
}

/** The first image of a paste, if it holds one. */
export function pastedImage(event: ClipboardEvent): File | null {
  for (const item of Array.from(event.clipboardData?.items ?? [])) {
    if (item.type.includes('image')) return item.getAsFile()
  }
  return null
}

// WebKit paints the images of a drawn page only once an earlier drawing has
// decoded them: its first picture misses the logo. The second one is whole.
async function renderPage(node: HTMLElement, options: CaptureOptions): Promise<string> {
  await toPng(node, options)
  return toPng(node, options)
}

interface Deps {
  invoke?: Invoke
  render?: Render
  copyText?: (text: string) => Promise<boolean>
}

export function createFeedbackForm(deps: Deps = {}) {
  const invoke = deps.invoke ?? hostInvoke
  const render: Render = deps.render ?? renderPage
  const mark = useCopyMark(deps.copyText ?? clipboardCopy)

  const state = reactive({
    description: '',
    contact: '',
    screenshot: null as string | null,
    capturing: false,
    submitting: false,
    result: null as FeedbackReportResult | null,
    errorMessage: null as string | null,
    enlarged: false,
  })

  /** A fresh opening: the form view, the description from the context, a new capture. */
  function opened(initialContext: string) {
    state.result = null
    state.errorMessage = null
    state.description = openingDescription(initialContext)
    mark.clear()
    void capture()
  }

  function closed() {
    state.enlarged = false
  }

  async function capture() {
    state.capturing = true
    try {
      await nextTick()
      const url = await render(captureRoot(), CAPTURE_OPTIONS)
      if (typeof url === 'string' && url.startsWith('data:image')) state.screenshot = url
    } catch (error) {
      console.warn('Screenshot capture fallback:', error)
    } finally {
      state.capturing = false
    }
  }

  async function takeFile(file: Blob | null | undefined) {
    if (!file) return
    try {
      state.screenshot = await readAsDataUrl(file)
    } catch (error) {
      console.warn('Failed to read the image:', error)
    }
  }

  function removeScreenshot() {
    state.screenshot = null
  }

  async function submit(inputs: Omit<ReportInputs, 'description' | 'contact' | 'screenshot'>) {
    if (state.submitting) return
    state.submitting = true
    state.errorMessage = null
    try {
      const payload = buildPayload({
        ...inputs,
        description: state.description,
        contact: state.contact,
        screenshot: state.screenshot,
      })
      const answer = await invoke<FeedbackReportResult>('cmd_submit_feedback_report', { payload })
      const outcome = submitOutcome(answer)
      if ('result' in outcome) state.result = outcome.result
      else state.errorMessage = outcome.error
    } catch (error) {
      state.errorMessage = refusalText(error)
    } finally {
      state.submitting = false
    }
  }

  function dispose() {
    mark.clear()
  }

  return { state, mark, opened, closed, capture, takeFile, removeScreenshot, submit, dispose }
}

export type FeedbackForm = ReturnType<typeof createFeedbackForm>
