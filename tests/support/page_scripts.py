"""Scripts and small readers the real-window tests run in the page.

A script is a function body for App.script: its arguments arrive as
`arguments[0]`, ... and `return` gives its value.
"""

import json

# WebDriver's codes for keys typed through send_keys or the actions API.
ENTER, ESCAPE = "\ue007", "\ue00c"

# Visible rows of the terminal widget.
ROWS = ("return [...document.querySelectorAll('[data-terminal] .xterm-rows > div')]"
        ".map(r => r.textContent.replace(/\\u00a0/g, ' ').trimEnd());")

# The terminal widget's rows as one text.
TERMINAL_TEXT = "const rows = document.querySelector('.xterm-rows'); return rows ? rows.innerText : '';"

# Defines mounted(name): the first mounted component of that name, or null.
FIND_COMPONENT = """
function mounted(name) {
  function walkVNode(v) {
    if (!v) return null;
    if (v.component) return walk(v.component);
    if (Array.isArray(v.children)) for (const c of v.children) { const f = walkVNode(c); if (f) return f; }
    return null;
  }
  function walk(inst) {
    if ((inst.type.__name || inst.type.name) === name) return inst;
    return walkVNode(inst.subTree);
  }
  return walk(document.querySelector('#app')._vnode.component);
}
"""

# Lets a test emit a page's event as the page itself would, whatever the page
# draws: finds the mounted component by name and calls its emit.
EMIT_FROM = FIND_COMPONENT + """
const [name, event, payload] = arguments;
const page = mounted(name);
if (!page) return 'no ' + name;
page.emit(event, payload);
return 'ok';
"""

# The panel's own log export (what its widget holds).
PANEL_LOG = FIND_COMPONENT + """
const panel = mounted('TerminalPane');
return panel ? panel.exposed.getTerminalLogs() : null;
"""

# Acts on the first element matching arguments[0] that is on screen (pages keep
# hidden views mounted).
VISIBLE = "const shown = [...document.querySelectorAll(arguments[0])].filter(e => e.getClientRects().length);"
CLICK = VISIBLE + "if (!shown.length || shown[0].disabled) return false; shown[0].click(); return true;"
FOCUS = VISIBLE + "shown[0].focus();"
TEXT = VISIBLE + "return shown.length ? shown[0].innerText : null;"
ATTR = VISIBLE + "return shown.length ? shown[0].getAttribute(arguments[1]) : null;"
ELEMENT = VISIBLE + "return shown.length ? shown[0] : null;"
# Whether the first visible match takes the pointer: enabled, and not just shown (data-settling).
SETTLED = VISIBLE + "return !!shown.length && !shown[0].disabled && !shown[0].closest('[data-settling]');"


def text(app, css):
    """The first match's text with its white space folded, or None when nothing matches."""
    return app.script("const e = document.querySelector(arguments[0]);"
                      "return e ? e.textContent.replace(/\\s+/g, ' ').trim() : null;", css)


def rows(app):
    return app.script(ROWS)


def stored_config(app):
    """The settings the interface keeps in its local storage, or None."""
    return json.loads(app.script("return localStorage.getItem('borvane_studio_config_v2')") or "null")


def is_running(app):
    answer = app.invoke("pty_is_running")
    assert answer["ok"], answer
    return answer["value"]
