// The interface's arrows run one way: the frame (shell/) uses the features,
// the features use the ground (base/), and the ground uses nothing above it.
// An import the other way would make the folders a loop again.
import { readdirSync, readFileSync } from 'node:fs'
import { dirname, join, relative, resolve, sep } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

const SELF = fileURLToPath(import.meta.url)
const UI = resolve(dirname(SELF), '..')
const FEATURES = ['terminal', 'check', 'steps', 'update', 'report']

function sources(folder: string): string[] {
  return (
    readdirSync(join(UI, folder), { recursive: true, encoding: 'utf8' })
      .filter((name) => /\.(ts|vue)$/.test(name))
      .map((name) => join(folder, name))
      // This file's own examples are not imports.
      .filter((file) => join(UI, file) !== SELF)
  )
}

/** The top folder of every relative import (and module mock) in `file`, itself given from the ui folder. */
function importedFolders(file: string, text: string): string[] {
  const specifiers = [...text.matchAll(/(?:\bfrom\s*|\bimport\s*\(?\s*|\bvi\.mock\(\s*)['"]([^'"]+)['"]/g)].map(
    (m) => m[1],
  )
  return specifiers
    .filter((spec) => spec.startsWith('.'))
    .map((spec) => relative(UI, resolve(UI, dirname(file), spec)).split(sep)[0])
}

function violations(folders: string[], forbidden: (folder: string) => boolean): string[] {
  return folders.flatMap((folder) =>
    sources(folder).flatMap((file) =>
      importedFolders(file, readFileSync(join(UI, file), 'utf8'))
        .filter(forbidden)
        .map((target) => `${file} -> ${target}/`),
    ),
  )
}

describe('import direction', () => {
  it('reads the imports of a file, relative ones by their top folder', () => {
    const text = `import a from './x'\nimport { b } from '../../shell/y'\nimport type { C } from '../../check/z'\nimport 'vue'\nvi.mock('../../report/w', () => ({}))\nconst d = import('../../steps/v')`
    expect(importedFolders(join('base', 'kit', 'f.ts'), text)).toEqual(['base', 'shell', 'check', 'report', 'steps'])
  })

  it('the ground imports nothing above it', () => {
    expect(sources('base').length).toBeGreaterThan(10)
    expect(violations(['base'], (target) => target !== 'base')).toEqual([])
  })

  it('no feature imports the frame', () => {
    for (const feature of FEATURES) expect(sources(feature).length).toBeGreaterThan(0)
    expect(violations(FEATURES, (target) => target === 'shell')).toEqual([])
  })
})
