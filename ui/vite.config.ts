/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'

// Packages of the component framework, its headless parts and the icons: one
// preloaded chunk that changes only when a dependency moves.
const FRAMEWORK =
  /[\\/]node_modules[\\/](vue|@vue|reka-ui|lucide-vue-next|@floating-ui|@vueuse|@internationalized|@tanstack|aria-hidden|defu|ohash)[\\/]/
// The terminal widget and its fit add-on (JavaScript only, so xterm.css joins the one style sheet).
const TERMINAL = /[\\/]node_modules[\\/]@xterm[\\/].*\.[cm]?js$/

// The build settings CMake wrote for the configured build (the Makefile names
// the file), so the host and the interface always hold the same values.
// Without one, the settings' defaults.
const settingsFile = process.env.STUDIO_SETTINGS_FILE
const settings: Record<string, string> = settingsFile ? JSON.parse(readFileSync(settingsFile, 'utf8')) : {}
// The version is CMake's project() version: from the settings file, else
// (a bare `vite` or `vitest` run) read where CMake reads it.
const version =
  settings.STUDIO_VERSION ||
  /project\(\s*\w+\s+VERSION\s+([0-9.]+)/.exec(readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8'))![1]

export default defineConfig({
  base: '/',
  // Every component is written with setup functions; the options form is not needed at run time.
  plugins: [vue({ features: { optionsAPI: false } }), tailwindcss()],
  // Build settings shared with the host build (no secrets).
  define: {
    __STUDIO_VERSION__: JSON.stringify(version),
    __STUDIO_REPOSITORY_CLONE_URL__: JSON.stringify(settings.STUDIO_REPOSITORY_CLONE_URL ?? ''),
    __STUDIO_UV_INSTALLER_HOST__: JSON.stringify(settings.STUDIO_UV_INSTALLER_HOST || 'astral.sh'),
  },
  resolve: {
    alias: { '@': fileURLToPath(new URL('./', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        codeSplitting: {
          groups: [
            { name: 'framework', test: FRAMEWORK },
            { name: 'terminal', test: TERMINAL },
          ],
        },
      },
    },
  },
  test: {
    environment: 'happy-dom',
    // Component tests that mount dialogs and drive reka-ui take seconds on a busy machine.
    testTimeout: 20000,
    include: [
      'base/**/*.test.ts',
      'shell/**/*.test.ts',
      'terminal/**/*.test.ts',
      'check/**/*.test.ts',
      'steps/**/*.test.ts',
      'update/**/*.test.ts',
      'report/**/*.test.ts',
    ],
  },
})
