// The interface's page tests (e2e/*.test.mjs) in Debian's Chromium: no
// browser is downloaded. `npm run test:browser -- WORD` runs the files whose
// names contain WORD, `-- -g TEXT` the tests whose titles contain TEXT.
import { defineConfig } from '@playwright/test'
import { CHROMIUM, CHROMIUM_ARGS } from './e2e/harness.mjs'

export default defineConfig({
  testDir: 'e2e',
  testMatch: '*.test.mjs',
  // A test that needs a second try is a fault to find, not to hide.
  retries: 0,
  timeout: 60_000,
  // One browser running one test at a time: the machine's cores go to the
  // other suites and builds.
  workers: 1,
  fullyParallel: false,
  reporter: 'list',
  use: {
    browserName: 'chromium',
    headless: true,
    launchOptions: { executablePath: CHROMIUM, args: CHROMIUM_ARGS },
    actionTimeout: 30_000,
    navigationTimeout: 30_000,
  },
})
