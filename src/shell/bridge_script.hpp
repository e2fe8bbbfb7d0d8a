// The page half of the host bridge, injected at document start into the top
// frame of every page the view loads.
#pragma once

namespace borvane {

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

  function listen(event, fn) {
    var name = String(event);
    var id = nextId++;
    (listeners[name] = listeners[name] || new Map()).set(id, fn);
    return Promise.resolve(function unlisten() {
      var set = listeners[name];
      if (set) set.delete(id);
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

  // Host events come in batches, JSON text of [name, payload] pairs in
  // order, as answers to one request kept open on the application's own
  // scheme. The next request goes out once the listeners have taken a batch.
  function deliver(batch) {
    var events = JSON.parse(batch);
    var holds = [];
    for (var i = 0; i < events.length; i++) {
      var hold = emit(events[i][0], events[i][1]);
      if (hold) holds.push(hold);
    }
    return holds.length ? Promise.all(holds) : null;
  }

  function pull() {
    fetch('/__borvane_events', { cache: 'no-store' })
      .then(function (response) {
        if (!response.ok) throw new Error('events: ' + response.status);
        return response.text();
      })
      .then(deliver)
      .then(pull, function (e) {
        console.error(e);
        setTimeout(pull, 1000);
      });
  }
  if (handler) pull();

  Object.defineProperty(window, '__BORVANE__', {
    value: Object.freeze({ invoke: invoke, listen: listen })
  });
})();)JS";

}  // namespace borvane
