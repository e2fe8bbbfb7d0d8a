import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { effectScope } from 'vue'
import { useRunControl } from './useRunControl'
import { panelDouble } from './testing'
import type { TerminalApi } from './api'
import { deferred, installHost, removeHost } from '../base/host/testing/hostDouble'
import { forgetKept, listenOutput } from '../base/host/sessionOutput'

function ptyHost(patch: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  return installHost({
    pty_spawn: () => null,
    pty_write: () => null,
    pty_kill: () => null,
    pty_resize: () => null,
    ...patch,
  })
}

let ended = 0
function setUp(view: TerminalApi | null = null, workspaceDir = '/ws') {
  return useRunControl({ view: () => view, workspaceDir: () => workspaceDir, ended: () => ended++ })
}

beforeEach(() => {
  ended = 0
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  removeHost()
  vi.restoreAllMocks()
})

type Control = ReturnType<typeof setUp>
const request = (patch = {}) => ({ title: 't', script: 's', args: [], ...patch })

describe('starting', () => {
  it('marks the run before the host answers and sends the request', async () => {
    const spawn = deferred()
    const host = ptyHost({ pty_spawn: () => spawn.promise })
    const panel = panelDouble()
    const control = setUp(panel.api)
    const running = control.run({ title: '录制', script: 'python', args: ['a b', '--x'] }, 3)
    expect([control.isRunning.value, control.runningStage.value, control.activeCommandTitle.value]).toEqual([
      true,
      3,
      '录制',
    ])
    expect(control.pageRunning(3)).toBe(true)
    expect(control.pageRunning(2)).toBe(false)
    spawn.resolve(null)
    await running
    expect(panel.log).toEqual(['expandTerminal', 'getDimensions', 'writeln'])
    expect(panel.lines).toEqual(['\r\n\x1b[1;34m▶ [录制]\x1b[0m\r\n'])
    expect(host.argsOf('pty_spawn')).toEqual([
      {
        command: 'python',
        args: ['a b', '--x'],
        cwd: '/ws',
        rows: 30,
        cols: 120,
        interactive: false,
        run: '{"title":"录制","stage":3,"protect":null,"page":null}',
      },
    ])
  })

  it.each([
    [{ cwd: '' }, '', ''],
    [{ cwd: '' }, '/ws', '/ws'],
    [{}, '/ws', '/ws'],
    [{ cwd: '/own' }, '/ws', '/own'],
  ])('request %j with workspace %j sends cwd %j', async (extra, workspaceDir, cwd) => {
    const host = ptyHost()
    await setUp(null, workspaceDir).run(request(extra), 1)
    expect(host.argsOf('pty_spawn')[0]).toMatchObject({ command: 's', args: [], cwd, rows: 24, cols: 100 })
  })

  it('leaves the panel as it is when the request says so', async () => {
    ptyHost()
    const panel = panelDouble()
    await setUp(panel.api).run(request({ expandTerminal: false }), 2)
    expect(panel.log).not.toContain('expandTerminal')
  })

  it('shows the start failure in red and returns to idle, keeping the title', async () => {
    ptyHost({
      pty_spawn: () => {
        throw "Failed to spawn command 'nope': No such file or directory"
      },
    })
    const panel = panelDouble()
    const control = setUp(panel.api)
    await control.run({ title: '训练', script: 'nope', args: [] }, 4)
    expect(panel.lines[1]).toBe(
      "\x1b[1;31m✘ 启动进程失败: Failed to spawn command 'nope': No such file or directory\x1b[0m\r\n",
    )
    expect([control.isRunning.value, control.runningStage.value, control.activeCommandTitle.value]).toEqual([
      false,
      null,
      '训练',
    ])
  })

  it('a page run while training runs elsewhere takes over', async () => {
    ptyHost()
    const control = setUp()
    await control.run(request({ title: 'train' }), 4)
    await control.run(request({ title: 'rollout' }), 5)
    expect([control.runningStage.value, control.activeCommandTitle.value]).toEqual([5, 'rollout'])
  })

  it.each([
    [false, ['train']],
    [true, ['train', 'rollout']],
  ])('a new start over a protected training asks first; agreed %s starts %j', async (agree, started) => {
    const host = ptyHost()
    const control = setUp()
    await control.run(request({ title: 'train', protect: 'training' }), 4)
    const next = control.run(request({ title: 'rollout' }), 5)
    expect(control.stopQuestion.value).toEqual({ kind: 'training', title: 'train' })
    control.answerStopQuestion(agree)
    await next
    expect(control.stopQuestion.value).toBeNull()
    expect(host.argsOf('pty_spawn').length).toBe(started.length)
    expect(control.activeCommandTitle.value).toBe(started.at(-1))
  })
})

describe('stopping and the end of a run', () => {
  it('stops: folds first, clears the state before the kill answers, then prints and reports the end', async () => {
    const kill = deferred()
    const host = ptyHost({ pty_kill: () => kill.promise })
    const panel = panelDouble()
    const control = setUp(panel.api)
    await control.run(request(), 3)
    panel.log.length = 0
    host.calls.length = 0
    const stopping = control.stop()
    expect(panel.log).toEqual(['fold'])
    expect([control.isRunning.value, control.runningStage.value, control.activeCommandTitle.value]).toEqual([
      false,
      null,
      '',
    ])
    expect(ended).toBe(0)
    kill.reject('No active PTY session')
    await stopping
    expect(panel.log).toEqual(['fold', 'end terminated'])
    expect(host.names()).toEqual(['pty_kill'])
    expect(ended).toBe(1)
  })

  // The panel folds away after a clean end or the user's stop and opens to show a failure.
  it.each([
    [{ exit_code: 0 }, false, ['end success', 'fold']],
    [{}, false, ['end success', 'fold']],
    [{ exit_code: 2 }, false, ['end failure 2', 'expandTerminal']],
    [{ exit_code: 137 }, true, ['end stopped', 'fold']],
    [{ exit_code: 0 }, true, ['end stopped', 'fold']],
    // The run's helper went: that is said, and shown, even after a stop.
    [{ exit_code: 1, helper_ended: true }, false, ['end helperEnded', 'expandTerminal']],
    [{ exit_code: 1, helper_ended: true }, true, ['end helperEnded', 'expandTerminal']],
    [{ exit_code: 1, helper_ended: false }, false, ['end failure 1', 'expandTerminal']],
  ])('the end %j after a stop by the user: %s shows %j', async (payload, stoppedFirst, shown) => {
    const host = ptyHost()
    const panel = panelDouble()
    const control = setUp(panel.api)
    await flushPromises()
    await control.run(request(), 3)
    if (stoppedFirst) await control.stop()
    panel.log.length = 0
    ended = 0
    host.emit('pty-exit', payload)
    expect(panel.log).toEqual(shown)
    expect(control.isRunning.value).toBe(false)
    expect(ended).toBe(1)
  })

  it('a stop marks only the end that follows it; a new start clears the mark', async () => {
    const host = ptyHost()
    const panel = panelDouble()
    const control = setUp(panel.api)
    await flushPromises()
    await control.run(request(), 3)
    await control.stop()
    host.emit('pty-exit', { exit_code: 137 })
    host.emit('pty-exit', { exit_code: 1 })
    await control.stop()
    await control.run(request(), 3)
    host.emit('pty-exit', { exit_code: 1 })
    expect(panel.log.filter((e) => e.startsWith('end '))).toEqual([
      'end terminated',
      'end stopped',
      'end failure 1',
      'end terminated',
      'end failure 1',
    ])
  })

  it('stops listening when its scope ends', async () => {
    const host = ptyHost()
    const scope = effectScope()
    scope.run(() => setUp())
    await flushPromises()
    expect(host.emit('pty-exit', {})).toHaveLength(1)
    scope.stop()
    expect(host.emit('pty-exit', {})).toHaveLength(0)
  })
})

describe('input and size', () => {
  it('writes typed text and sends a size, and logs a refused write', async () => {
    const host = ptyHost()
    const control = setUp()
    await control.write('ls\r')
    control.resize(40, 132)
    await flushPromises()
    expect(host.argsOf('pty_write')).toEqual([{ data: 'ls\r' }])
    expect(host.argsOf('pty_resize')).toEqual([{ rows: 40, cols: 132 }])
    host.handlers.pty_write = () => {
      throw 'No active PTY session'
    }
    await control.write('x')
    expect(console.error).toHaveBeenCalledWith('Failed to write to PTY:', 'No active PTY session')
  })

  // Each road names itself in the console: typed text, a key of a page or the
  // window, a stop from the panel. A page's stop is not logged.
  it.each([
    ['typed text', 'Failed to write to PTY:', (c: Control) => c.write('x')],
    ['page key', 'Failed to send key to PTY:', (c: Control) => c.sendKey('\r')],
    [
      'forwarded key',
      'Failed to send key to PTY:',
      (c: Control) => {
        const target = document.body.appendChild(document.createElement('div'))
        window.addEventListener('keydown', c.forwardKey)
        target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
        window.removeEventListener('keydown', c.forwardKey)
        target.remove()
        return flushPromises()
      },
    ],
    ['panel stop', 'Failed to kill PTY:', (c: Control) => c.stop('panel')],
    ['page stop', null, (c: Control) => c.stop()],
  ])('a refused %s is logged as %j', async (_, logged, act) => {
    const host = ptyHost()
    const control = setUp()
    await control.run(request(), 3)
    host.handlers.pty_write = host.handlers.pty_kill = () => {
      throw 'No active PTY session'
    }
    await act(control)
    if (logged === null) expect(console.error).not.toHaveBeenCalled()
    else expect(console.error).toHaveBeenCalledExactlyOnceWith(logged, 'No active PTY session')
  })
})

describe('global key forwarding', () => {
  function element(kind: string): Element {
    const made = document.createElement(
      kind === 'switch' || kind === 'stop' ? 'button' : kind === 'link' ? 'a' : kind === 'editable' ? 'div' : kind,
    )
    if (kind === 'switch') made.setAttribute('role', 'switch')
    if (kind === 'stop') made.setAttribute('data-stop-control', '')
    if (kind === 'link') made.setAttribute('href', '#')
    if (kind === 'editable') made.setAttribute('contenteditable', 'true')
    return made
  }

  function press(key: string, target: Element) {
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })
    target.dispatchEvent(event)
    return event
  }

  it.each([
    ['div', 'Enter', '\r'],
    // Enter on a focused control is the script's line, and does not press the
    // control (a second right arrow from "Next Episode"); a stop keeps it.
    ['button', 'Enter', '\r'],
    ['switch', 'Enter', '\r'],
    ['link', 'Enter', '\r'],
    ['stop', 'Enter', null],
    ['stop', 'ArrowRight', '\x1b[C'],
    ['editable', 'Enter', null],
    ['editable', 'Escape', null],
    ['button', 'ArrowRight', '\x1b[C'],
    ['button', 'ArrowLeft', '\x1b[D'],
    ['button', 'Escape', '\x1b'],
    ['button', 'R', 'r'],
    ['button', 'x', null],
    ['input', 'Enter', null],
    ['textarea', 'Enter', null],
    ['select', 'Enter', null],
    ['terminal', 'Enter', null],
  ])('focus on %s, key %s sends %j', async (where, key, sent) => {
    const host = ptyHost()
    const panel = panelDouble()
    const control = setUp(panel.api)
    await control.run({ title: 't', script: 's', args: [] }, 2)
    const target =
      where === 'terminal'
        ? panel.element.appendChild(document.createElement('div'))
        : document.body.appendChild(element(where))
    window.addEventListener('keydown', control.forwardKey)
    const event = press(key, target)
    window.removeEventListener('keydown', control.forwardKey)
    target.remove()
    await flushPromises()
    expect(host.argsOf('pty_write')).toEqual(sent === null ? [] : [{ data: sent }])
    expect(event.defaultPrevented).toBe(sent !== null)
  })

  it.each(['Escape', 'Enter', 'ArrowRight', 'r'])('while a dialog is open, %s stays with it', async (key) => {
    const host = ptyHost()
    const control = setUp(panelDouble().api)
    await control.run({ title: 't', script: 's', args: [] }, 3)
    const dialog = document.body.appendChild(document.createElement('div'))
    dialog.setAttribute('role', 'dialog')
    const inside = dialog.appendChild(document.createElement('button'))
    window.addEventListener('keydown', control.forwardKey)
    // Focus inside the dialog, or (after a click on its backdrop) on the page behind it.
    const events = [press(key, inside), press(key, document.body)]
    window.removeEventListener('keydown', control.forwardKey)
    dialog.remove()
    await flushPromises()
    expect(host.argsOf('pty_write')).toEqual([])
    expect(events.map((e) => e.defaultPrevented)).toEqual([false, false])
  })

  it('a key another handler already took is not forwarded', async () => {
    const host = ptyHost()
    const control = setUp(panelDouble().api)
    await control.run({ title: 't', script: 's', args: [] }, 3)
    const target = document.body.appendChild(document.createElement('div'))
    target.addEventListener('keydown', (e) => e.preventDefault())
    window.addEventListener('keydown', control.forwardKey)
    press('Escape', target)
    window.removeEventListener('keydown', control.forwardKey)
    target.remove()
    await flushPromises()
    expect(host.argsOf('pty_write')).toEqual([])
  })

  it('sends nothing while no run is believed alive', async () => {
    const host = ptyHost()
    const control = setUp()
    window.addEventListener('keydown', control.forwardKey)
    press('Enter', document.body.appendChild(document.createElement('button')))
    window.removeEventListener('keydown', control.forwardKey)
    expect(host.argsOf('pty_write')).toEqual([])
  })
})

describe('a page that comes back to a running session', () => {
  const tag = (patch = {}) => JSON.stringify({ title: '训练模型 (50000 步)', stage: 4, protect: 'training', ...patch })

  it('takes over the run the host still has, as its page and the panel show it', async () => {
    ptyHost({ pty_current_run: () => ({ session_id: 6, run: tag() }) })
    const panel = panelDouble()
    const control = setUp(panel.api)
    await control.recover()
    expect([control.isRunning.value, control.runningStage.value, control.activeCommandTitle.value]).toEqual([
      true,
      4,
      '训练模型 (50000 步)',
    ])
    expect(control.pageRunning(4)).toBe(true)
    expect(panel.log).toContain('expandTerminal')
    // Still long work: a new start asks first.
    void control.run(request(), 2)
    expect(control.stopQuestion.value).toEqual({ kind: 'training', title: '训练模型 (50000 步)' })
  })

  it.each([
    ['no session', null, false],
    ['a run without its description', { session_id: 4, run: null }, true],
    ['a description that is not JSON', { session_id: 4, run: '{' }, true],
  ])('%s', async (_name, answer, running) => {
    ptyHost({ pty_current_run: () => answer })
    const control = setUp(panelDouble().api)
    await control.recover()
    expect([control.isRunning.value, control.runningStage.value]).toEqual([running, null])
  })

  it('a run whose end arrived before the answer stays ended', async () => {
    const current = deferred()
    const host = ptyHost({ pty_current_run: () => current.promise })
    const control = setUp(panelDouble().api)
    const recovering = control.recover()
    await flushPromises()
    host.emit('pty-exit', { exit_code: 0, session_id: 6 })
    current.resolve({ session_id: 6, run: tag() })
    await recovering
    expect(control.isRunning.value).toBe(false)
  })

  // The panel and the pages read the output the host kept before anything
  // newer, each piece once; a part created later in the run gets it too.
  describe('with the output the host kept for it', () => {
    const seen = (into: string[]) => (text: string) => void into.push(text)

    it('the kept output comes first, then what arrived meanwhile, and nothing twice', async () => {
      const current = deferred()
      const host = ptyHost({ pty_current_run: () => current.promise })
      const panel = panelDouble()
      const control = setUp(panel.api)
      const early: string[] = []
      const off = await listenOutput(seen(early))
      const recovering = control.recover()
      await flushPromises()
      host.emit('pty-data', 'step:25500\r\n')
      host.emit('pty-exit', { exit_code: 0, session_id: 6 })
      expect(early).toEqual([])
      current.resolve({ session_id: 6, run: tag(), backlog: 'step:25000 loss:0.04\r\n' })
      await recovering
      expect(early).toEqual(['step:25000 loss:0.04\r\n', 'step:25500\r\n'])
      // The title line leads the kept output; the end arrived behind both.
      expect(panel.lines).toEqual(['\r\n\x1b[1;34m▶ [训练模型 (50000 步)]\x1b[0m\r\n'])
      expect(panel.log.slice(-2)).toEqual(['end success', 'fold'])
      expect(control.isRunning.value).toBe(false)
      host.emit('pty-data', 'after')
      expect(early.slice(-1)).toEqual(['after'])
      off()
    })

    it('a part created while the taken-back run goes on gets what was kept and what came since', async () => {
      const host = ptyHost({ pty_current_run: () => ({ session_id: 6, run: tag(), backlog: 'kept\n' }) })
      const control = setUp(panelDouble().api)
      expect(await control.recover()).toBe(true)
      host.emit('pty-data', 'since\n')
      const late: string[] = []
      const off = await listenOutput(seen(late))
      expect(late).toEqual(['kept\nsince\n'])
      host.emit('pty-data', 'next')
      expect(late).toEqual(['kept\nsince\n', 'next'])
      off()

      // Once it ended, a later part starts from nothing.
      host.emit('pty-exit', { exit_code: 0, session_id: 6 })
      const after: string[] = []
      const offAfter = await listenOutput(seen(after))
      expect(after).toEqual([])
      offAfter()
    })

    it('without a run to take back, output waits only for the answer', async () => {
      const current = deferred()
      const host = ptyHost({ pty_current_run: () => current.promise })
      const control = setUp(panelDouble().api)
      const got: string[] = []
      const off = await listenOutput(seen(got))
      const recovering = control.recover()
      await flushPromises()
      host.emit('pty-data', 'a')
      current.resolve(null)
      expect(await recovering).toBe(false)
      expect(got).toEqual(['a'])
      const late: string[] = []
      const offLate = await listenOutput(seen(late))
      expect(late).toEqual([])
      off()
      offLate()
    })

    // The calibration works out its phase from the run's output only when it has it from the start.
    it.each([
      ['the whole output', { backlog: 'a\n', backlog_from_start: true }, true],
      ['only its newest part', { backlog: 'a\n', backlog_from_start: false }, false],
      ['no output at all', {}, false],
    ])('every part is told whether it has %s', async (_, answer, fromStart) => {
      const host = ptyHost({ pty_current_run: () => ({ session_id: 6, run: tag(), ...answer }) })
      const control = setUp(panelDouble().api)
      const early: unknown[][] = []
      const off = await listenOutput((...args) => void early.push(args))
      expect(early).toEqual([])
      await control.recover()
      expect(early).toEqual([['backlog' in answer ? 'a\n' : '', { fromStart }]])
      const late: unknown[][] = []
      const offLate = await listenOutput((...args) => void late.push(args))
      expect(late).toEqual([[early[0][0], { fromStart }]])
      // Once more has come than a part is handed, a part created later has no longer the start.
      host.emit('pty-data', 'x'.repeat(300 * 1024))
      const later: unknown[][] = []
      const offLater = await listenOutput((...args) => void later.push(args))
      expect(later.map((args) => args[1])).toEqual([{ fromStart: false }])
      off()
      offLate()
      offLater()
      forgetKept()
    })

    it("the page's own description of its run comes back with it", async () => {
      const page = { mode: 'training', total: 50000, dataset: 'local/x' }
      ptyHost({ pty_current_run: () => ({ session_id: 6, run: tag({ page }) }) })
      const control = setUp(panelDouble().api)
      await control.recover()
      expect(control.pageRun(4)).toEqual(page)
      expect(control.pageRun(3)).toBeNull()
    })
  })

  it('a run started meanwhile is not replaced by the one the host reported', async () => {
    const current = deferred()
    ptyHost({ pty_current_run: () => current.promise })
    const control = setUp(panelDouble().api)
    const recovering = control.recover()
    await control.run(request({ title: 'new' }), 3)
    current.resolve({ session_id: 6, run: tag() })
    await recovering
    expect([control.runningStage.value, control.activeCommandTitle.value]).toEqual([3, 'new'])
  })
})
