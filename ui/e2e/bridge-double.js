// Injected before any page script: a stand-in for the host bridge. It records
// every invoke, answers from the table the test gave, and lets the test emit
// events. The table arrives as window.__BRIDGE_TABLE__ (set by an earlier init
// script). Table entry forms, by command name:
//   { ok: value }            resolve with value
//   { err: 'text' }          reject with the text
//   { seq: [entry, ...] }    one entry per call in order; the last repeats
//   { hold: true }           stay pending until the test calls release(cmd, entry)
//   any entry may add delayMs
// Without an entry of its own, cmd_dataset_status answers from the datasets of
// the last cmd_detect_workspace_env answer: the disk as the test's workspace has it.
;(() => {
  const table = window.__BRIDGE_TABLE__ || {}
  const calls = []
  const listeners = new Map()
  const held = []
  const counts = {}
  let lastWorkspace = null

  function onDisk(repoId) {
    const found = (lastWorkspace?.datasets || []).find((d) => d.repo_id === repoId)
    return { exists: !!found, total_episodes: found ? found.total_episodes : 0 }
  }

  function entryFor(cmd) {
    const e = table[cmd]
    if (!e) return { err: 'no answer for ' + cmd }
    if (e.seq) {
      const n = (counts[cmd] = (counts[cmd] || 0) + 1)
      return e.seq[Math.min(n, e.seq.length) - 1]
    }
    return e
  }

  function settle(entry, resolve, reject) {
    const done = () => ('err' in entry ? reject(entry.err) : resolve(entry.ok === undefined ? null : entry.ok))
    if (entry.delayMs) setTimeout(done, entry.delayMs)
    else done()
  }

  window.__BORVANE__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) })
      if (cmd === 'cmd_dataset_status' && !table[cmd]) return Promise.resolve(onDisk(args?.repoId))
      return new Promise((answer, reject) => {
        const resolve = (value) => {
          if (cmd === 'cmd_detect_workspace_env') lastWorkspace = value
          answer(value)
        }
        const entry = entryFor(cmd)
        if (entry.hold) held.push({ cmd, resolve, reject })
        else settle(entry, resolve, reject)
      })
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set())
      listeners.get(event).add(handler)
      return Promise.resolve(() => listeners.get(event).delete(handler))
    },
  }

  window.__bridgeDouble = {
    calls,
    emit(event, payload) {
      for (const h of [...(listeners.get(event) || [])]) h(payload)
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0
    },
    release(cmd, entry) {
      const i = held.findIndex((h) => h.cmd === cmd)
      if (i < 0) return false
      const [h] = held.splice(i, 1)
      settle(entry || { ok: null }, h.resolve, h.reject)
      return true
    },
  }
})()
