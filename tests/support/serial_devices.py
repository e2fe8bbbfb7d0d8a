#!/usr/bin/env python3
"""Runs a program with stand-in leader arms where the serial-port scan looks.

The program sees a /dev of its own (a private mount namespace): a link to every
entry of the real /dev but its serial devices, and pseudo-terminals that stand
in for USB serial adapters. Each device is a pseudo-terminal bound to
/dev/NAME; a device with a link name is also linked from /dev/serial/by-id, as
udev links a USB adapter, and as udev does:
- adapters without a serial number claim one link name, and its one link
  points at the adapter plugged in last; when that one goes, at the one
  plugged in last of those left;
- /dev/serial/by-id is there only while it holds a link;
- a device plugged in again is a new node (another inode), even under its old
  name: the pseudo-terminal of an unplugged device stays open here, so the
  next one gets a number of its own.

Used in place of the program: BORVANE_TEST_PROGRAM names the program, the
arguments are its own. BORVANE_TEST_SERIAL_DEVICES (JSON: a list of [name,
link or null]) replaces DEVICES. Needs no privilege beyond creating a mount
namespace, which root has, and so has the mapped root of tools/netns.

Without a control socket the masters stay open in the program (inherited), so
the devices live as long as it does. With BORVANE_TEST_SERIAL_CONTROL (a path
for a UNIX socket) this process stays beside the program, holds the masters
and plugs devices in and out on request (`plug`, `unplug`) until the program
ends, then ends with its status. A request is answered once the device is in
place or gone, so a test waits for nothing else.
"""

import ctypes
import json
import os
import socket
import sys
import tempfile
import threading

# (device name under /dev, link name under /dev/serial/by-id or None)
DEVICES = [
    ("ttyACM1", "usb-Borvane_Leader_Arm_B-if00"),
    ("ttyACM0", "usb-Borvane_Leader_Arm_A-if00"),
    ("ttyUSB0", None),
]
# What the scan finds in them, in its order.
EXPECTED_SCAN = ["/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyUSB0"]

_AGAIN = "BORVANE_TEST_OWN_DEV"
MS_BIND = 0x1000
MS_REC = 0x4000
MNT_DETACH = 2

_libc = ctypes.CDLL(None, use_errno=True)


def _check(result, what):
    if result != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"{what}: {os.strerror(err)}")


def _mount(source, target, fstype=None, flags=0, data=None):
    enc = lambda s: None if s is None else os.fsencode(s)
    _check(_libc.mount(enc(source), enc(target), enc(fstype), flags, enc(data)), f"mount {source} on {target}")


BY_ID = "/dev/serial/by-id"


class Devices:
    """The stand-in adapters of the private /dev, by device name."""

    def __init__(self, keep_masters_here):
        self.keep_here = keep_masters_here
        self.masters = {}
        self.retired = []
        # link name -> the devices that claim it, in the order they were plugged in
        self.claims = {}

    def plug(self, name, link=None):
        if name in self.masters:
            raise ValueError(f"{name} is plugged in already")
        master, slave = os.openpty()
        # Without a keeper the program holds the master; with one, it never sees it.
        os.set_inheritable(master, not self.keep_here)
        # A node of its own, not a link: the scan names what links resolve to.
        device = os.path.join("/dev", name)
        open(device, "w").close()
        _mount(os.ttyname(slave), device, flags=MS_BIND)
        os.close(slave)
        if link:
            self.claims.setdefault(link, []).append(name)
            self._point(link)
        self.masters[name] = master

    def unplug(self, name):
        master = self.masters.pop(name)
        for link, names in list(self.claims.items()):
            if name in names:
                names.remove(name)
                self._point(link)
        device = os.path.join("/dev", name)
        _check(_libc.umount2(os.fsencode(device), MNT_DETACH), f"umount {device}")
        os.remove(device)
        # Kept open: a device plugged in next gets another terminal, so another node.
        self.retired.append(master)

    def _point(self, link):
        """The link at the last claimant, or gone with the folder it leaves empty."""
        path = os.path.join(BY_ID, link)
        if os.path.lexists(path):
            os.remove(path)
        names = self.claims[link]
        if names:
            os.makedirs(BY_ID, exist_ok=True)
            os.symlink(f"../../{names[-1]}", path)
            return
        del self.claims[link]
        if not os.listdir(BY_ID):
            os.rmdir(BY_ID)
            os.rmdir(os.path.dirname(BY_ID))


def _own_dev(devices, plugged):
    # The real /dev stays reachable under a folder of its own; the /dev put
    # in its place links to it, entry by entry. Links, not binds: the kernel
    # finds the terminals that /dev/ptmx opens next to it, in its own folder.
    real = tempfile.mkdtemp(prefix="real-dev-")
    _mount("/dev", real, flags=MS_BIND | MS_REC)
    _mount("devices", "/dev", "tmpfs", data="mode=0755")
    for name in os.listdir(real):
        if name != "serial" and not name.startswith(("ttyACM", "ttyUSB")):
            os.symlink(os.path.join(real, name), os.path.join("/dev", name))
    for name, link in plugged:
        devices.plug(name, link)


def _serve(server, devices):
    lock = threading.Lock()
    while True:
        conn, _ = server.accept()
        with conn, conn.makefile("rw") as stream:
            try:
                request = json.loads(stream.readline())
                with lock:
                    if request["op"] == "plug":
                        devices.plug(request["name"], request.get("link"))
                    else:
                        devices.unplug(request["name"])
                stream.write("ok\n")
            except Exception as e:  # the test reads the reason
                stream.write(f"error: {e}\n")


def control(path, op, name, link=None):
    """Plugs (`op` "plug") or unplugs a device of a program run with a control socket."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(str(path))
        s.sendall((json.dumps({"op": op, "name": name, "link": link}) + "\n").encode())
        answer = s.makefile().readline().strip()
    if answer != "ok":
        raise RuntimeError(f"{op} {name}: {answer}")


def main():
    if os.environ.get(_AGAIN) != "1":
        os.environ[_AGAIN] = "1"
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", "--",
                              sys.executable, os.path.abspath(__file__), *sys.argv[1:]])
    del os.environ[_AGAIN]
    plugged = json.loads(os.environ.get("BORVANE_TEST_SERIAL_DEVICES") or "null") or DEVICES
    socket_path = os.environ.pop("BORVANE_TEST_SERIAL_CONTROL", None)
    devices = Devices(keep_masters_here=bool(socket_path))
    _own_dev(devices, plugged)
    program = os.environ["BORVANE_TEST_PROGRAM"]
    if not socket_path:
        os.execv(program, [program, *sys.argv[1:]])
    # Listening before the program starts: a test that reaches the window can plug at once.
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)  # closed on exec in the program
    if os.path.exists(socket_path):
        os.remove(socket_path)  # left by the run before a restart
    server.bind(socket_path)
    server.listen()
    child = os.fork()
    if child == 0:
        os.execv(program, [program, *sys.argv[1:]])
    threading.Thread(target=_serve, args=(server, devices), daemon=True).start()
    _, status = os.waitpid(child, 0)
    code = os.waitstatus_to_exitcode(status)
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
