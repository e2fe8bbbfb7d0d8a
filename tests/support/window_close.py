"""Asks a program's window to close, as a window manager's close button does.

The X virtual frame buffer of the tests runs no window manager: this sends
the WM_DELETE_WINDOW message of the window's WM_PROTOCOLS to the top-level
window that carries the program's process id (_NET_WM_PID).
"""

import ctypes
import ctypes.util
import subprocess


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_NO_EVENT_MASK = 0


def window_of(display: str, pid: int) -> int | None:
    """The top-level window of process `pid` on `display`, or None."""
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-children"], check=True,
                          capture_output=True, text=True).stdout
    for line in tree.splitlines():
        line = line.strip()
        if not line.startswith("0x"):
            continue
        window = line.split()[0]
        prop = subprocess.run(["xprop", "-display", display, "-id", window, "_NET_WM_PID"],
                              capture_output=True, text=True).stdout
        if prop.strip().endswith(f"= {pid}"):
            return int(window, 16)
    return None


def request_close(display: str, window: int):
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display}")
    try:
        event = _Event()
        msg = event.client
        msg.type = _CLIENT_MESSAGE
        msg.window = window
        msg.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        msg.format = 32
        msg.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        msg.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(dpy, window, 0, _NO_EVENT_MASK, ctypes.byref(event)):
            raise RuntimeError("the close message could not be sent")
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)
