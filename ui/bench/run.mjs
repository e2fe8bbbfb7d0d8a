// Figures of the built interface (ui/dist): every file's size raw and
// Brotli-compressed, and the four scripts and style sheet against their
// reference sizes. Prints figures only; nothing passes or fails here.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { brotliCompressSync, constants } from 'node:zlib'

const dist = join(dirname(fileURLToPath(import.meta.url)), '..', 'dist')
const REFERENCE = { index_js: 210267, framework: 124409, terminal: 332122, index_css: 51009 }

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    return statSync(path).isDirectory() ? files(path) : [path]
  })
}

function kind(path) {
  const name = path.split('/').pop()
  if (/^index-.*\.js$/.test(name)) return 'index_js'
  if (/^index-.*\.css$/.test(name)) return 'index_css'
  if (/^framework-.*\.js$/.test(name)) return 'framework'
  if (/^terminal-.*\.js$/.test(name)) return 'terminal'
  return null
}

const rows = files(dist)
  .sort()
  .map((path) => {
    const bytes = readFileSync(path)
    const brotli = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length
    const ref = REFERENCE[kind(path)]
    return { file: '/' + relative(dist, path), raw: bytes.length, brotli, ref }
  })

const pad = (s, n) => String(s).padStart(n)
console.log(`${'file'.padEnd(40)} ${pad('raw', 9)} ${pad('brotli', 9)} ${pad('reference', 10)} ${pad('of ref', 7)}`)
for (const r of rows) {
  const share = r.ref ? `${((100 * r.raw) / r.ref).toFixed(0)}%` : ''
  console.log(`${r.file.padEnd(40)} ${pad(r.raw, 9)} ${pad(r.brotli, 9)} ${pad(r.ref ?? '', 10)} ${pad(share, 7)}`)
}
const total = rows.reduce((a, r) => ({ raw: a.raw + r.raw, brotli: a.brotli + r.brotli }), { raw: 0, brotli: 0 })
console.log(`${'total'.padEnd(40)} ${pad(total.raw, 9)} ${pad(total.brotli, 9)}`)
