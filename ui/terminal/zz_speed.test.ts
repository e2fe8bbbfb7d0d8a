import { it } from 'vitest'
import { createSequenceLimiter } from '/work/wt/a29/ui/terminal/sequenceLimits'
it('speed', () => {
  const line = 'borvane terminal throughput line ......................... 0123\r\n'
  const piece = line.repeat(Math.ceil(4096 / line.length)).slice(0, 4096)
  const col = '\x1b[1;32mok\x1b[0m ' + piece.slice(20)
  for (const p of [piece, col]) {
    const l = createSequenceLimiter()
    const t = performance.now()
    let n = 0
    for (let i = 0; i < 12800; i++) n += l.feed(p, { rows: 24, cols: 100 }).length
    const s = (performance.now() - t) / 1000
    console.log(`${(n / 1048576).toFixed(0)} MiB in ${s.toFixed(2)} s: ${(n / 1048576 / s).toFixed(0)} MiB/s`)
  }
})
