// Runs the interface's page tests in Chromium: every *.test.mjs of this folder,
// or only the files whose names contain one of the command-line words.
// Prints a closing line "N passed, N failed" and exits non-zero on any failure.
import { readdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { registered, startSession } from './harness.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const filters = process.argv.slice(2)
const files = readdirSync(here)
  .filter((f) => f.endsWith('.test.mjs'))
  .filter((f) => filters.length === 0 || filters.some((w) => f.includes(w)))
  .sort()

let passed = 0
let failed = 0
const session = await startSession()
try {
  for (const file of files) {
    const before = registered().length
    await import(pathToFileURL(join(here, file)).href)
    for (const { name, fn } of registered().slice(before)) {
      const opened = []
      const openApp = async (opts) => {
        const app = await session.openApp(opts)
        opened.push(app)
        return app
      }
      try {
        await fn({ openApp })
        passed++
        console.log(`ok   ${file} > ${name}`)
      } catch (error) {
        failed++
        console.log(`FAIL ${file} > ${name}\n     ${String(error?.stack || error).split('\n').join('\n     ')}`)
        for (const app of opened) {
          if (app.console.length) console.log('     console:\n       ' + app.console.slice(-15).join('\n       '))
        }
      } finally {
        for (const app of opened) await app.context.close().catch(() => {})
      }
    }
  }
} finally {
  await session.close()
}
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed === 0 && passed > 0 ? 0 : 1)
