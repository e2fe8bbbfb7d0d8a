// A stand-in for the host bridge in Vitest: answers invokes from handlers
// (throw a string to reject), records every call and emits events.
type Handler = (args: Record<string, unknown>) => unknown

export interface HostDouble {
  calls: { cmd: string; args: Record<string, unknown> }[]
  names(): string[]
  argsOf(cmd: string): Record<string, unknown>[]
  /** Delivers an event; returns what the listeners returned (a promise holds further output). */
  emit(event: string, payload: unknown): unknown[]
  handlers: Record<string, Handler>
}

export function installHost(handlers: Record<string, Handler> = {}): HostDouble {
  const calls: HostDouble['calls'] = []
  const listeners = new Map<string, Set<(payload: unknown) => unknown>>()
  window.__BORVANE__ = {
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args })
      const handler = double.handlers[cmd]
      if (!handler) throw `no answer for ${cmd}`
      return await handler(args)
    },
    async listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set())
      listeners.get(event)!.add(handler)
      return () => listeners.get(event)!.delete(handler)
    },
  }
  const double: HostDouble = {
    calls,
    handlers,
    names: () => calls.map((c) => c.cmd),
    argsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    emit(event, payload) {
      return [...(listeners.get(event) ?? [])].map((h) => h(payload) as unknown)
    },
  }
  return double
}

export function removeHost() {
  delete window.__BORVANE__
}

/** A promise the test settles by hand. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void
  let reject!: (reason: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}
