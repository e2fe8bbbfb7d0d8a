#!/usr/bin/env python3
"""Runs a program with stand-in leader arms where the serial-port scan looks.

The program sees a /dev of its own (a private mount namespace): a link to every
entry of the real /dev but its serial devices, and pseudo-terminals that stand
in for USB serial adapters. Each device in DEVICES is a pseudo-terminal bound to
/dev/NAME; a device with a link name is also linked from /dev/serial/by-id, as
udev links a USB adapter. The masters stay open in the program (inherited), so
the devices live as long as it does.

Used in place of the program: BORVANE_TEST_PROGRAM names the program, the
arguments are its own. Needs no privilege beyond creating a mount namespace,
which root has, and so has the mapped root of tools/netns.
"""

import ctypes
import os
import sys
import tempfile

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

_libc = ctypes.CDLL(None, use_errno=True)


def _mount(source, target, fstype=None, flags=0, data=None):
    enc = lambda s: None if s is None else os.fsencode(s)
    if _libc.mount(enc(source), enc(target), enc(fstype), flags, enc(data)) != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"mount {source} on {target}: {os.strerror(err)}")


def _own_dev():
    # The real /dev stays reachable under a folder of its own; the /dev put
    # in its place links to it, entry by entry. Links, not binds: the kernel
    # finds the terminals that /dev/ptmx opens next to it, in its own folder.
    real = tempfile.mkdtemp(prefix="real-dev-")
    _mount("/dev", real, flags=MS_BIND | MS_REC)
    _mount("devices", "/dev", "tmpfs", data="mode=0755")
    for name in os.listdir(real):
        if name != "serial" and not name.startswith(("ttyACM", "ttyUSB")):
            os.symlink(os.path.join(real, name), os.path.join("/dev", name))
    os.makedirs("/dev/serial/by-id")
    for name, link in DEVICES:
        master, slave = os.openpty()
        os.set_inheritable(master, True)
        # A node of its own, not a link: the scan names what links resolve to.
        device = os.path.join("/dev", name)
        open(device, "w").close()
        _mount(os.ttyname(slave), device, flags=MS_BIND)
        os.close(slave)
        if link:
            os.symlink(f"../../{name}", os.path.join("/dev/serial/by-id", link))


def main():
    if os.environ.get(_AGAIN) != "1":
        os.environ[_AGAIN] = "1"
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", "--",
                              sys.executable, os.path.abspath(__file__), *sys.argv[1:]])
    del os.environ[_AGAIN]
    _own_dev()
    program = os.environ["BORVANE_TEST_PROGRAM"]
    os.execv(program, [program, *sys.argv[1:]])


if __name__ == "__main__":
    main()
