import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { Button } from '../button'
import { SETTLE_MS } from '.'

// The browser's visibility reports, made by hand: `show` and `hide` say that
// the control entered or left the view in the frame of time `time`.
class StandInObserver {
  static current: StandInObserver | null = null
  constructor(private readonly report: (entries: Partial<IntersectionObserverEntry>[]) => void) {
    StandInObserver.current = this
  }
  observe() {}
  disconnect() {}
  show(time: number) {
    this.report([{ isIntersecting: true, time }])
  }
  hide(time: number) {
    this.report([{ isIntersecting: false, time }])
  }
}

/** A click as the operator's hand makes it: trusted, at `time`, `detail` presses into its sequence. */
function handClick(target: Element, time: number, detail = 1) {
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, detail })
  Object.defineProperty(event, 'isTrusted', { value: true })
  Object.defineProperty(event, 'timeStamp', { value: time })
  target.dispatchEvent(event)
}

/** The press that begins a click sequence (detail 1) or continues it. */
function press(target: Element, detail = 1) {
  target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, detail }))
}

let mounted: VueWrapper[] = []
function button(props: Record<string, unknown> = {}) {
  const clicked = vi.fn()
  const wrapper = mount(Button, { props, attrs: { onClick: clicked }, attachTo: document.body })
  mounted.push(wrapper)
  return { wrapper, el: wrapper.element as HTMLButtonElement, clicked, seen: StandInObserver.current! }
}

beforeEach(() => {
  vi.stubGlobal('IntersectionObserver', StandInObserver)
  // A frame comes at once, at the time performance.now() says.
  vi.stubGlobal('requestAnimationFrame', (next: FrameRequestCallback) => {
    next(performance.now())
    return 1
  })
})
afterEach(() => {
  mounted.forEach((w) => w.unmount())
  mounted = []
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('a control that starts, confirms or advances', () => {
  // [case, taken, what happens before the click, click time]
  it.each([
    ['never seen', false, () => {}, 10_000],
    ['just shown', false, (o: StandInObserver) => o.show(1000), 1000 + SETTLE_MS - 1],
    ['shown long enough', true, (o: StandInObserver) => o.show(1000), 1000 + SETTLE_MS],
    [
      'back in view after a scroll',
      false,
      (o: StandInObserver) => (o.show(1000), o.hide(2000), o.show(5000)),
      5000 + SETTLE_MS - 1,
    ],
    [
      'back in view, long enough',
      true,
      (o: StandInObserver) => (o.show(1000), o.hide(2000), o.show(5000)),
      5000 + SETTLE_MS,
    ],
    ['out of view', false, (o: StandInObserver) => (o.show(1000), o.hide(2000)), 9000],
  ])('%s: a click of the hand taken %s', (_, taken, happen, time) => {
    const { el, clicked, seen } = button()
    happen(seen)
    handClick(el, time)
    expect(clicked).toHaveBeenCalledTimes(taken ? 1 : 0)
  })

  it('lets through at once a click the program makes and one a key makes (detail 0)', () => {
    const { el, clicked, seen } = button()
    seen.show(1000)
    el.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }))
    handClick(el, 1001, 0)
    expect(clicked).toHaveBeenCalledTimes(2)
  })

  it('settles again once it becomes enabled, counted from the frame that shows it enabled', async () => {
    const now = vi.spyOn(performance, 'now').mockReturnValue(1000)
    const { wrapper, el, clicked, seen } = button({ disabled: true })
    seen.show(1000)
    now.mockReturnValue(3000)
    await wrapper.setProps({ disabled: false })
    await nextTick()
    handClick(el, 3000 + SETTLE_MS - 1)
    expect(clicked).not.toHaveBeenCalled()
    expect(el.hasAttribute('data-settling')).toBe(true)
    handClick(el, 3000 + SETTLE_MS)
    expect(clicked).toHaveBeenCalledTimes(1)
  })
})

describe('a control that stops a run', () => {
  it.each([
    ['the instant it is shown', (o: StandInObserver) => o.show(1000), 1000],
    [
      'right after it scrolled back into view',
      (o: StandInObserver) => (o.show(1000), o.hide(2000), o.show(5000)),
      5001,
    ],
    ['before the browser reported it seen', () => {}, 1],
  ])('takes a single click %s', (_, happen, time) => {
    const { el, clicked, seen } = button({ stops: true, variant: 'destructive' })
    happen(seen)
    expect(el.hasAttribute('data-settling')).toBe(false)
    press(el)
    handClick(el, time)
    expect(clicked).toHaveBeenCalledTimes(1)
  })

  // The start control is pressed first and replaced by the stop under the
  // pointer; the pair is judged by where its sequence began.
  it.each([
    ['second press of a double-click begun on the start control', false, 'start', 2],
    ['third press of a sequence begun on the start control', false, 'start', 3],
    ['second press of a double-click on the stop itself', true, 'stop', 2],
  ])('%s: taken %s', (_, taken, began, detail) => {
    const start = document.body.appendChild(document.createElement('button'))
    const { el, clicked, seen } = button({ stops: true })
    seen.show(1000)
    press(began === 'start' ? start : el, 1)
    // The start control is gone before the next press lands.
    start.remove()
    press(el, detail)
    handClick(el, 1200, detail)
    expect(clicked).toHaveBeenCalledTimes(taken ? 1 : 0)
  })

  it('is marked as a stop, so a focused stop keeps its Enter', () => {
    expect(button({ stops: true }).el.hasAttribute('data-stop-control')).toBe(true)
    expect(button({ immediate: true }).el.hasAttribute('data-stop-control')).toBe(true)
    expect(button().el.hasAttribute('data-stop-control')).toBe(false)
  })
})
