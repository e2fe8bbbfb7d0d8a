import { describe, expect, it } from 'vitest'
import { nextTick, ref } from 'vue'
import { deferred } from '../base/host/testing/hostDouble'
import { useStartGate } from './useStartGate'

// A start pressed before start-up has read the workspace would go out with an
// empty interpreter: it waits, says so, and then runs once.
describe('a start before the workspace is known', () => {
  it('waits, says so, takes no second start, then runs once with what is known then', async () => {
    const pending = ref(true)
    const interpreter = ref('')
    const gate = useStartGate(() => pending.value)
    const ran: string[] = []
    const first = gate.start(() => void ran.push(interpreter.value))
    void gate.start(() => void ran.push('second'))
    await nextTick()
    expect(gate.waiting.value).toBe('workspace')
    expect(ran).toEqual([])

    interpreter.value = '/ws/.venv/bin/python'
    pending.value = false
    await first
    expect(ran).toEqual(['/ws/.venv/bin/python'])
    expect(gate.waiting.value).toBeNull()
  })

  it('runs at once once the workspace is known, and shows its own look at the disk', async () => {
    const gate = useStartGate(() => false)
    const answer = deferred<number>()
    const states: unknown[] = []
    const done = gate.start(async ({ checking }) => {
      checking()
      states.push(gate.waiting.value)
      states.push(await answer.promise)
    })
    expect(states).toEqual(['disk'])
    answer.resolve(4)
    await done
    expect(states).toEqual(['disk', 4])
    expect(gate.waiting.value).toBeNull()
  })

  it('drops a start that still waits when it is cancelled (a stop, the page left)', async () => {
    const pending = ref(true)
    const gate = useStartGate(() => pending.value)
    let ran = 0
    const start = gate.start(() => void ran++)
    gate.cancel()
    await start
    expect(gate.waiting.value).toBeNull()
    pending.value = false
    await nextTick()
    expect(ran).toBe(0)
    // A later start runs.
    await gate.start(() => void ran++)
    expect(ran).toBe(1)
  })

  it('tells a body that awaits the disk whether it was dropped meanwhile', async () => {
    const gate = useStartGate(() => false)
    const answer = deferred()
    let still: boolean | null = null
    const start = gate.start(async ({ current }) => {
      await answer.promise
      still = current()
    })
    gate.cancel()
    answer.resolve(null)
    await start
    expect(still).toBe(false)
  })
})
