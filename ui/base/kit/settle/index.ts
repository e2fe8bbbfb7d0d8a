import { onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue'

/** How long a control that has just come into view, or just became enabled, lets clicks pass by. */
export const SETTLE_MS = 500

/**
 * The second click of a quick pair lands on whatever replaced the control the
 * first one pressed (a confirm button where "Start" was, the next phase's
 * button where the last one was). A control that starts, confirms or advances
 * therefore takes no click from the operator's hand
 * for a moment after it appears or becomes enabled. The moment is counted from
 * the frame that first shows the control and compared with the time the click
 * happened, not with the time the page gets round to it: on a busy machine a
 * click made too early is still too early when it is handled late.
 *
 * Only the pointer is held back: a key pressed on a focused control, and a
 * click the program makes itself, always pass.
 */
export function useSettle(element: Ref<HTMLElement | null | undefined>, disabled: () => boolean) {
  // Not yet shown counts as just shown: a click can only mean a control someone saw.
  let shownAt = Infinity
  let visible = false
  let timer: ReturnType<typeof setTimeout> | undefined
  let frame = 0
  let observer: IntersectionObserver | null = null
  /** While true the control lets the pointer through to what lies beneath it. */
  const settling = ref(true)

  function shownFrom(time: number) {
    shownAt = time
    settling.value = true
    clearTimeout(timer)
    timer = setTimeout(() => (settling.value = false), Math.max(0, time + SETTLE_MS - performance.now()))
  }

  function hidden() {
    shownAt = Infinity
    settling.value = true
    clearTimeout(timer)
    cancelAnimationFrame(frame)
  }

  onMounted(() => {
    const el = element.value
    if (typeof IntersectionObserver === 'undefined' || !el) {
      settling.value = false
      shownAt = -Infinity
      return
    }
    // An entry's time is that of the frame in which the control came into view
    // (mounted, its view shown again, its page back from the cache).
    observer = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (entry.isIntersecting && !visible) shownFrom(entry.time)
        else if (!entry.isIntersecting) hidden()
        visible = entry.isIntersecting
      }
    })
    observer.observe(el)
  })

  watch(disabled, (now, before) => {
    if (!observer || now || !before || !visible) return
    hidden()
    frame = requestAnimationFrame(() => shownFrom(performance.now()))
  })

  onBeforeUnmount(() => {
    observer?.disconnect()
    clearTimeout(timer)
    cancelAnimationFrame(frame)
  })

  /**
   * Whether `event` (a click, or a key that stands for one) may act on the
   * control. A click that a key made on the focused control (detail 0) is aimed
   * at it and passes; so does a click the program makes itself.
   */
  function accepts(event: Event): boolean {
    if (!event.isTrusted || (event instanceof MouseEvent && event.detail === 0)) return true
    return event.timeStamp >= shownAt + SETTLE_MS
  }

  return { settling, accepts }
}

// ---- Stops ------------------------------------------------------------------

/**
 * The platform's double-click time (ms) and distance (pixels): within both, a
 * press counts as the next of the click sequence the press before it began.
 * The host tells the page the values of the desktop's settings; without it
 * the toolkit's defaults stand.
 */
export function doubleClick(): { ms: number; px: number } {
  const given = typeof window === 'undefined' ? undefined : window.__BORVANE_POINTER__
  const ms = given?.doubleClickMs
  const px = given?.doubleClickPx
  return {
    ms: typeof ms === 'number' && ms > 0 ? ms : 400,
    px: typeof px === 'number' && px >= 0 ? px : 5,
  }
}

/** The first press of a click sequence, when it landed on a control that may start a run. */
interface StartPress {
  x: number
  y: number
  time: number
  control: Element
  /** A later press of its sequence has been released: the hold is over. */
  over: boolean
}

// Anything the operator may press to start something: not a stop, not disabled.
const CONTROL = 'button, a[href], [role="button"], input, select, textarea, label'
const STOP = '[data-stop-control]'

let startPress: StartPress | null = null
// The hold each press met when it landed (the click that follows is judged by it).
let metHold: StartPress | null = null
let endHoldOnRelease = false
const watchers = new Set<() => void>()

function pressedControl(target: EventTarget | null): Element | null {
  if (!(target instanceof Element)) return null
  const control = target.closest(CONTROL)
  if (!control || control.closest(STOP)) return null
  if ((control as HTMLButtonElement).disabled || control.closest('[aria-disabled="true"]')) return null
  return control
}

function holding(press: StartPress | null, now: number): press is StartPress {
  return !!press && !press.over && now - press.time < doubleClick().ms
}

if (typeof window !== 'undefined') {
  window.addEventListener(
    'mousedown',
    (event) => {
      metHold = holding(startPress, event.timeStamp) ? startPress : null
      if (event.detail > 1 && metHold) {
        // The second press of the sequence begun on the start: it met no
        // stop at the start's place. Once it is released, a stop there shows.
        endHoldOnRelease = true
      } else if (event.detail <= 1) {
        const control = pressedControl(event.target)
        startPress = control
          ? { x: event.clientX, y: event.clientY, time: event.timeStamp, control, over: false }
          : null
        endHoldOnRelease = false
      }
      watchers.forEach((watch) => watch())
    },
    true,
  )
  window.addEventListener(
    'mouseup',
    () => {
      if (!endHoldOnRelease) return
      endHoldOnRelease = false
      if (startPress) startPress.over = true
      watchers.forEach((watch) => watch())
    },
    true,
  )
}

/** Whether `box` lies under the place of `press`, give or take the double-click distance. */
function covers(box: DOMRect, press: StartPress): boolean {
  const { px } = doubleClick()
  if (box.width <= 0 || box.height <= 0) return false
  return press.x >= box.left - px && press.x <= box.right + px && press.y >= box.top - px && press.y <= box.bottom + px
}

/**
 * The guard of a control that stops or ends a run. Such a control takes the
 * operator's click at any moment, also the instant it appears: a stop pressed
 * right after an arm lurches must never be dropped, and no count of clicks
 * holds it back. What it must not do is lie under the pointer where the
 * operator just pressed the start it replaced: the second press of a
 * double-click on "Start" would land on it. So within the platform's
 * double-click time after a press on another control, a stop that would be
 * drawn under that press's place is not drawn at all (the pointer meets
 * what lies beneath it); it shows once that time has passed or the next
 * press of the sequence has been released, so a third press finds it.
 * The pages place their stops away from their starts, so this only ever
 * holds a stop that a moving layout brought there.
 */
export function useStopGuard(element: Ref<HTMLElement | null | undefined>, isStop: () => boolean = () => true) {
  const held = ref(false)
  let frame = 0

  // Looked at in every frame while a press may hold the stop: the layout may
  // still move it (a panel unfolding) after it first appeared.
  function look() {
    cancelAnimationFrame(frame)
    frame = 0
    const el = element.value
    if (!el || !isStop() || !holding(startPress, performance.now()) || el.contains(startPress.control)) {
      held.value = false
      return
    }
    if (!held.value) held.value = covers(el.getBoundingClientRect(), startPress)
    frame = requestAnimationFrame(look)
  }

  onMounted(() => {
    watchers.add(look)
    look()
  })
  onBeforeUnmount(() => {
    watchers.delete(look)
    cancelAnimationFrame(frame)
  })

  /** Whether a click may act: one whose press met the stop held there is not aimed at it. */
  function accepts(event: Event): boolean {
    if (!event.isTrusted || !(event instanceof MouseEvent) || event.detail === 0) return true
    const el = element.value
    if (held.value) return false
    return !(metHold && el && !el.contains(metHold.control) && covers(el.getBoundingClientRect(), metHold))
  }

  return { held, accepts }
}

/**
 * Refuses the later clicks of a click sequence (a double-click's second)
 * inside a region where one double-click must do one thing: the second
 * click lands on whatever replaced the control the first one pressed. A stop
 * judges its clicks itself (useStopGuard): no count of clicks holds it back.
 */
export function swallowRepeatClick(event: MouseEvent) {
  if (event.detail <= 1) return
  if (event.target instanceof Element && event.target.closest(STOP)) return
  event.preventDefault()
  event.stopPropagation()
}

/** While settling the pointer passes through to what lies beneath: hovering shows nothing to press. */
export const SETTLE_CLASS = 'pointer-events-none'
