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

  Object.defineProperty(window, '__BORVANE_EMIT__', {
    value: function (event, payload) {
      var set = listeners[event];
      if (!set) return;
      Array.from(set.values()).forEach(function (fn) {
        try { fn(payload); } catch (e) { console.error(e); }
      });
    }
  });
  Object.defineProperty(window, '__BORVANE__', {
    value: Object.freeze({ invoke: invoke, listen: listen })
  });
})();)JS";

}  // namespace borvane
