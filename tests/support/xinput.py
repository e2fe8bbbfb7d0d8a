"""The pointer and the keyboard as the X server sees them, through the XTEST extension.

WebDriver's input waits until the page has handled each event before it sends
the next, so it cannot click while the page is busy. Clicks made here go
through the X server like a hand's: stamped with the server's time when they
are made, queued while the page is held up, handled when it is free.
"""

from __future__ import annotations

import ctypes

_x11 = ctypes.CDLL("libX11.so.6")
_xtst = ctypes.CDLL("libXtst.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]


class Pointer:
    """The X pointer of `display` (":99"), and its keyboard; points are in screen pixels."""

    def __init__(self, display: str):
        self._dpy = _x11.XOpenDisplay(display.encode())
        if not self._dpy:
            raise RuntimeError(f"cannot open X display {display}")

    def close(self):
        if self._dpy:
            _x11.XCloseDisplay(self._dpy)
            self._dpy = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def move(self, x: int, y: int):
        _xtst.XTestFakeMotionEvent(self._dpy, -1, int(x), int(y), 0)
        _x11.XSync(self._dpy, 0)

    def click(self, x: int, y: int, delay_ms: int = 0):
        """Moves to (x, y) and presses and releases the first button, `delay_ms` after what came before."""
        _xtst.XTestFakeMotionEvent(self._dpy, -1, int(x), int(y), delay_ms)
        _xtst.XTestFakeButtonEvent(self._dpy, 1, 1, 0)
        _xtst.XTestFakeButtonEvent(self._dpy, 1, 0, 0)
        _x11.XSync(self._dpy, 0)

    def key(self, name: str, delay_ms: int = 0):
        """Presses and releases the key of X keysym `name` ("Return", "Escape"), `delay_ms` after
        what came before; it goes where the X input focus is (with no window manager: under the pointer)."""
        code = _x11.XKeysymToKeycode(self._dpy, _x11.XStringToKeysym(name.encode()))
        if not code:
            raise RuntimeError(f"no key for {name!r}")
        _xtst.XTestFakeKeyEvent(self._dpy, code, 1, delay_ms)
        _xtst.XTestFakeKeyEvent(self._dpy, code, 0, 0)
        _x11.XSync(self._dpy, 0)
