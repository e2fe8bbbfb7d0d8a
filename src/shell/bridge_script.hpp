// The page half of the host bridge, injected at document start into the top
// frame of every page the view loads.
#pragma once

namespace borvane {

// Sets up window.__BORVANE__ once per document (a second injection returns early) with invoke,
// which posts {cmd, args as JSON text} and parses the JSON text answer, and listen, which keeps
// one Map per event and reports hearsClose whenever the close event gains or loses listeners. Host
// batches reach deliver one per task through a postMessage carrying a random tag, and taken runs
// only after every returned listener promise settles. Example: head [["a",1],[5,"out"]], a line
// feed, then "hello" emits a with 1 and out with "hello". A refused events request shows a
// dismissable bilingual notice.
inline constexpr const char* kBridgeScript = R"JS((function () {
  'use strict';
  if (window.__BORVANE__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.borvane;
  var listeners = Object.create(null);
  var nextId = 1;

  function plainError(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  function isBytes(v) {
    return v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  }

  function invoke(cmd, args) {
    var message;
    try {
      message = isBytes(args)
        ? { cmd: String(cmd), bytes: true }
        : { cmd: String(cmd), args: JSON.stringify(args === undefined ? {} : args) };
    } catch (e) {
      return Promise.reject(plainError(e));
    }
    return handler.postMessage(message).then(
      function (answer) { return JSON.parse(answer); },
      function (e) { throw plainError(e); });
  }

  // The host holds the window's close for the page's question only while
  // the page listens for it: a page that never would (its script failed,
  // it is another page) leaves the close to the window.
  var CLOSE_EVENT = 'window-close-requested';
  function tellHearsClose() {
    if (!handler) return;
    var set = listeners[CLOSE_EVENT];
    handler.postMessage({ hearsClose: !!(set && set.size) }).catch(function (e) {
      console.error(plainError(e));
    });
  }

  function listen(event, fn) {
    var name = String(event);
    var id = nextId++;
    (listeners[name] = listeners[name] || new Map()).set(id, fn);
    if (name === CLOSE_EVENT) tellHearsClose();
    return Promise.resolve(function unlisten() {
      var set = listeners[name];
      if (set && set.delete(id) && name === CLOSE_EVENT) tellHearsClose();
    });
  }

  // Hands one event to every listener. A listener may return a promise to
  // hold further events until it settles (the terminal does while its widget
  // is behind); the result is a promise of all such holds, or null.
  function emit(event, payload) {
    var set = listeners[event];
    if (!set) return null;
    var holds = null;
    Array.from(set.values()).forEach(function (fn) {
      try {
        var r = fn(payload);
        if (r && typeof r.then === 'function') (holds = holds || []).push(r);
      } catch (e) { console.error(e); }
    });
    return holds && Promise.all(holds.map(function (p) {
      return Promise.resolve(p).catch(function (e) { console.error(e); });
    }));
  }

  Object.defineProperty(window, '__BORVANE_EMIT__', { value: emit });

  // Host events come in batches, which the host's page extension hands to
  // __BORVANE_DELIVER__ with a function to call once the listeners have
  // taken the batch: the host sends the next only then. A batch's head is
  // JSON, one item per event in order: [name, payload], or [length, name]
  // for an event whose payload is text sent as it is (terminal output);
  // those texts follow the head's line feed back to back.
  function deliver(batch) {
    var end = batch.indexOf('\n');
    if (end < 0) end = batch.length;
    var events = JSON.parse(batch.slice(0, end));
    var at = end + 1;
    var holds = [];
    for (var i = 0; i < events.length; i++) {
      var e = events[i], hold;
      if (typeof e[0] === 'number') {
        hold = emit(e[1], batch.slice(at, at + e[0]));
        at += e[0];
      } else {
        hold = emit(e[0], e[1]);
      }
      if (hold) holds.push(hold);
    }
    return holds.length ? Promise.all(holds) : null;
  }

  // The page extension calls in from outside the page's tasks. Taken there,
  // the garbage a flood leaves was not collected once the page fell idle
  // (the engine collects after its tasks): each batch is taken in a task of
  // its own instead, a message to this window that no page script sees.
  var batches = [];
  var batchTag = 'borvane-batch-' + Array.from(crypto.getRandomValues(new Uint32Array(2))).join('-');
  window.addEventListener('message', function (m) {
    if (m.source !== window || m.data !== batchTag) return;
    m.stopImmediatePropagation();
    var next = batches.shift();
    if (!next) return;
    var hold = null;
    try {
      hold = deliver(next.batch);
    } catch (e) {
      console.error(e);
    }
    Promise.resolve(hold).then(function () { next.taken(); });
  }, true);

  Object.defineProperty(window, '__BORVANE_DELIVER__', {
    value: function (batch, taken) {
      batches.push({ batch: batch, taken: taken });
      window.postMessage(batchTag, '*');
    }
  });

  // Told once on the page, in both languages: without its events the page
  // shows no terminal output and no end of a run, and would seem to hang.
  var NO_EVENTS = '界面收不到后台的消息（页面扩展未能加载），终端输出和运行结束都不会显示。' +
    '请重新启动 Borvane Studio；如仍如此，请检查运行目录是否允许执行程序。\n' +
    'The interface receives no events from the host (its page extension could not be loaded): ' +
    'terminal output and the end of runs will not show. Restart Borvane Studio; if this persists, ' +
    'check that its runtime folder allows running programs.';

  // It lies over the page's header until the user puts it away.
  function tellNoEvents() {
    var show = function () {
      var note = document.createElement('div');
      note.setAttribute('data-no-host-events', '');
      note.setAttribute('role', 'alert');
      note.style.cssText = 'position:fixed;top:0;left:0;right:0;z-index:2147483647;display:flex;gap:16px;' +
        'align-items:center;padding:8px 16px;font:13px/1.5 sans-serif;color:#991b1b;background:#fef2f2;' +
        'border-bottom:1px solid #fecaca';
      var text = document.createElement('div');
      text.style.cssText = 'flex:1;white-space:pre-line';
      text.textContent = NO_EVENTS;
      var close = document.createElement('button');
      close.type = 'button';
      close.textContent = '知道了 / OK';
      close.style.cssText = 'flex:none;padding:4px 12px;border:1px solid #fca5a5;border-radius:6px;' +
        'background:#fff;color:#991b1b;font:inherit;cursor:pointer';
      close.addEventListener('click', function () { note.remove(); });
      note.appendChild(text);
      note.appendChild(close);
      document.body.appendChild(note);
    };
    if (document.body) show();
    else document.addEventListener('DOMContentLoaded', show, { once: true });
  }

  // Each document asks the host for its events once its listeners can be
  // reached: the host then hands this page a new socket for them. The page's
  // process loaded the extension when it started or never will: a refusal is
  // not asked again.
  function connect() {
    handler.postMessage({ events: true }).catch(function (e) {
      console.error(plainError(e));
      tellNoEvents();
    });
  }
  if (handler) connect();

  Object.defineProperty(window, '__BORVANE__', {
    value: Object.freeze({ invoke: invoke, listen: listen })
  });
})();)JS";

}  // namespace borvane
