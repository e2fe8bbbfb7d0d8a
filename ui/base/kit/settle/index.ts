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

// The press that began the pointer's current click sequence (the platform
// counts a press within its double-click time and distance as the next of the
// same sequence, in the event's `detail`). Kept for the whole page: a sequence
// may begin on a control that no longer exists.
let sequenceStart: EventTarget | null = null
if (typeof window !== 'undefined') {
  window.addEventListener(
    'mousedown',
    (event) => {
      if (event.detail <= 1) sequenceStart = event.target
    },
    true,
  )
}

/**
 * The guard of a control that stops or ends a run. Such a control takes the
 * operator's click at any moment, also the instant it appears: a stop pressed
 * right after an arm lurches must never be dropped. Only the later clicks of a
 * double-click that began on something else (the start control the stop
 * replaced) are refused, so a double-click on "Start" still leaves the run
 * running. The pair is judged by the pointer's own events, never by the age
 * of the control: a deliberate single click is never taken for half a pair.
 */
export function useStopGuard(element: Ref<HTMLElement | null | undefined>) {
  function accepts(event: Event): boolean {
    if (!event.isTrusted || !(event instanceof MouseEvent) || event.detail < 2) return true
    const el = element.value
    return !!el && sequenceStart instanceof Node && el.contains(sequenceStart)
  }
  return { accepts }
}

/** While settling the pointer passes through to what lies beneath: hovering shows nothing to press. */
export const SETTLE_CLASS = 'pointer-events-none'
