// The one road from the interface to the host. The host's user script defines
// `window.__BORVANE__` before any page script runs; in a plain browser it is
// absent and every call rejects, so callers take their failure paths.

export type Unlisten = () => void

export interface HostBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>
  /** A handler may return a promise: the host sends no further event until it settles. */
  listen(event: string, handler: (payload: unknown) => unknown): Promise<Unlisten>
}

declare global {
  interface Window {
    __BORVANE__?: HostBridge
    /** The desktop's pointer settings, as the host read them at start. */
    __BORVANE_POINTER__?: { doubleClickMs?: number; doubleClickPx?: number }
  }
}

const NO_HOST = 'Host bridge is not available'

function host(): HostBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__BORVANE__
}

// The host rejects with the error text itself; some engines wrap it in an Error.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  return String(error)
}

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = host()
  if (!bridge) throw NO_HOST
  try {
    return (await bridge.invoke(cmd, args)) as T
  } catch (error) {
    throw errorText(error)
  }
}

export async function listen<T = unknown>(event: string, handler: (payload: T) => unknown): Promise<Unlisten> {
  const bridge = host()
  if (!bridge) throw NO_HOST
  try {
    return await bridge.listen(event, handler as (payload: unknown) => unknown)
  } catch (error) {
    throw errorText(error)
  }
}
