import { ref, watch, type Ref } from 'vue'
import type { PhaseMarker } from './markers'
import { usePtyData } from './usePtyData'

/**
 * Follows a script's phase lines ("[RECORD] Ep 3 | 41s" and the like): every
 * piece of output is matched while `listening` holds, and the phase falls back
 * to INIT whenever the page's run ends.
 */
export function usePhaseFollower<P extends string>(
  parse: (chunk: string) => PhaseMarker<P> | null,
  listening: () => boolean,
  running: () => boolean,
) {
  const phase = ref('INIT') as Ref<P | 'INIT'>
  const episode = ref(1)
  const secondsLeft = ref(0)

  const output = usePtyData((text) => {
    if (!listening()) return
    const marker = parse(text)
    if (!marker) return
    phase.value = marker.phase
    episode.value = marker.episode
    secondsLeft.value = marker.secondsLeft
  })

  watch(running, (alive) => {
    if (!alive) phase.value = 'INIT'
  })

  /** A new run starts from the connection phase of episode 1. */
  function restart() {
    output.forget()
    phase.value = 'INIT'
    episode.value = 1
  }

  return { phase, episode, secondsLeft, restart }
}
