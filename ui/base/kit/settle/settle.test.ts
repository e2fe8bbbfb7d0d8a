import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { Button } from '../button'
import { SETTLE_MS, swallowRepeatClick } from '.'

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

  it('is marked as a stop, so a focused stop keeps its Enter', () => {
    expect(button({ stops: true }).el.hasAttribute('data-stop-control')).toBe(true)
    expect(button({ immediate: true }).el.hasAttribute('data-stop-control')).toBe(true)
    expect(button().el.hasAttribute('data-stop-control')).toBe(false)
  })
})

// The start the operator presses, and the stop that replaces it: the stop is
// drawn in the box STOP_BOX; the pointer's presses are made by hand with
// their place, time and place in the click sequence.
describe('a stop and the place of the start it replaced', () => {
  const STOP_BOX = { left: 100, top: 100, right: 300, bottom: 148 }
  let frames: FrameRequestCallback[] = []
  let now = 0

  beforeEach(() => {
    frames = []
    now = 0
    vi.spyOn(performance, 'now').mockImplementation(() => now)
    // Frames come when the test says so (`frame`).
    vi.stubGlobal('requestAnimationFrame', (next: FrameRequestCallback) => frames.push(next))
    vi.stubGlobal('cancelAnimationFrame', () => {})
  })
  afterEach(() => {
    document.body.replaceChildren()
    delete window.__BORVANE_POINTER__
  })

  /** Runs the frame of time `time`. */
  function frame(time: number) {
    now = time
    const due = frames
    frames = []
    due.forEach((next) => next(time))
  }

  /** A press of the hand on `target` at (x, y), `detail` presses into its sequence, at `time`; then its release. */
  function pressAt(target: Element, x: number, y: number, time: number, detail = 1) {
    now = time
    const down = new MouseEvent('mousedown', { bubbles: true, cancelable: true, detail, clientX: x, clientY: y })
    Object.defineProperty(down, 'timeStamp', { value: time })
    target.dispatchEvent(down)
    target.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, cancelable: true, detail }))
  }

  function control(tag = 'button') {
    return document.body.appendChild(document.createElement(tag))
  }

  /** The stop, drawn at STOP_BOX, mounted at `time` after whatever came before. */
  async function stopAt(time: number) {
    now = time
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
      ...STOP_BOX,
      x: STOP_BOX.left,
      y: STOP_BOX.top,
      width: STOP_BOX.right - STOP_BOX.left,
      height: STOP_BOX.bottom - STOP_BOX.top,
      toJSON: () => ({}),
    })
    const made = button({ stops: true, variant: 'destructive' })
    await nextTick()
    return { ...made, held: () => made.el.hasAttribute('data-held') }
  }

  // [case, what was pressed 100 ms before the stop appeared, where, held]
  it.each([
    ['a start under its middle', 'start', [200, 124], true],
    ['a start just outside it, within the double-click distance', 'start', [305, 124], true],
    ['a start beyond the double-click distance', 'start', [306, 124], false],
    ['a start elsewhere', 'start', [600, 400], false],
    ['nothing (no control)', 'plain', [200, 124], false],
    ['a disabled control', 'disabled', [200, 124], false],
  ])('a press on %s: the stop is held back %s', async (_, what, [x, y], held) => {
    const target = what === 'plain' ? control('div') : control()
    if (what === 'disabled') (target as HTMLButtonElement).disabled = true
    pressAt(target, x as number, y as number, 1000)
    const stop = await stopAt(1100)
    expect(stop.held()).toBe(held)
    expect(stop.el.classList.contains('invisible')).toBe(held)
  })

  it('shows a held stop once the double-click time has passed, and takes the click then', async () => {
    pressAt(control(), 200, 124, 1000)
    const stop = await stopAt(1100)
    frame(1399)
    await nextTick()
    expect(stop.held()).toBe(true)
    frame(1400)
    await nextTick()
    expect(stop.held()).toBe(false)
    pressAt(stop.el, 200, 124, 1450, 3)
    handClick(stop.el, 1450, 3)
    expect(stop.clicked).toHaveBeenCalledTimes(1)
  })

  it('holds it for the double-click time the desktop sets', async () => {
    window.__BORVANE_POINTER__ = { doubleClickMs: 900, doubleClickPx: 2 }
    pressAt(control(), 303, 124, 1000)
    const near = await stopAt(1100)
    // 3 pixels beside it is beyond this desktop's distance.
    expect(near.held()).toBe(false)
    pressAt(control(), 200, 124, 2000)
    frame(2850)
    await nextTick()
    expect(near.held()).toBe(true)
    frame(2900)
    await nextTick()
    expect(near.held()).toBe(false)
  })

  it('holds a stop that a moving layout brings under the place within the time', async () => {
    pressAt(control(), 200, 300, 1000)
    const stop = await stopAt(1050)
    expect(stop.held()).toBe(false)
    // The panel unfolds: the stop is drawn 176 pixels lower, under the press.
    vi.mocked(HTMLElement.prototype.getBoundingClientRect).mockReturnValue({
      ...STOP_BOX,
      top: 276,
      bottom: 324,
      x: 100,
      y: 276,
      width: 200,
      height: 48,
      toJSON: () => ({}),
    })
    frame(1100)
    await nextTick()
    expect(stop.held()).toBe(true)
  })

  it("lets the third press find it: the sequence's second press ends the hold once released", async () => {
    const start = control()
    pressAt(start, 200, 124, 1000)
    const stop = await stopAt(1050)
    // The second press lands where the start was, on what lies beneath the held stop (a control).
    pressAt(control(), 200, 124, 1150, 2)
    frame(1160)
    await nextTick()
    expect(stop.held()).toBe(false)
    pressAt(stop.el, 200, 124, 1250, 3)
    handClick(stop.el, 1250, 3)
    expect(stop.clicked).toHaveBeenCalledTimes(1)
  })

  it('refuses the click whose press met it held there, should the layout have moved it there unseen', async () => {
    const start = control()
    pressAt(start, 200, 124, 1000)
    const stop = await stopAt(1050)
    // As if the frame that holds it had not come yet when the second press landed on it.
    stop.el.removeAttribute('data-held')
    pressAt(stop.el, 200, 124, 1100, 2)
    handClick(stop.el, 1100, 2)
    expect(stop.clicked).not.toHaveBeenCalled()
  })

  // A sequence begun on the start, away from the stop; the stop is clicked
  // 300 ms later or in a burst: the platform counts every press on.
  it.each([[2], [3], [4], [6]])('takes a click %i presses into a sequence begun elsewhere', async (detail) => {
    pressAt(control(), 600, 400, 1000)
    const stop = await stopAt(1050)
    expect(stop.held()).toBe(false)
    pressAt(stop.el, 200, 124, 1300, detail)
    handClick(stop.el, 1300, detail)
    expect(stop.clicked).toHaveBeenCalledTimes(1)
  })

  it('is not held by a press on itself, and the emergency stop never is', async () => {
    const stop = await stopAt(1000)
    pressAt(stop.el, 200, 124, 1100)
    frame(1110)
    await nextTick()
    expect(stop.held()).toBe(false)
    pressAt(control(), 200, 124, 1200)
    const emergency = button({ immediate: true, variant: 'destructive' })
    await nextTick()
    frame(1210)
    await nextTick()
    expect([stop.held(), emergency.el.hasAttribute('data-held')]).toEqual([true, false])
  })
})

describe('one double-click does one thing', () => {
  it.each([
    ['a start', false, 2, false],
    ['a stop', true, 2, true],
    ['a stop, a later press', true, 5, true],
    ['a start, a first press', false, 1, true],
  ])('in such a region, a click on %s (press %i): taken %s', (_, isStop, detail, taken) => {
    const region = document.body.appendChild(document.createElement('div'))
    const target = region.appendChild(document.createElement('button'))
    if (isStop) target.setAttribute('data-stop-control', '')
    region.addEventListener('click', swallowRepeatClick, { capture: true })
    const clicked = vi.fn()
    target.addEventListener('click', clicked)
    target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, detail }))
    expect(clicked).toHaveBeenCalledTimes(taken ? 1 : 0)
    region.remove()
  })
})
