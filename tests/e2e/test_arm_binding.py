"""The leader arms the operator bound stay bound, in the real window with
stand-in adapters plugged in and out while the program runs
(tests/support/serial_devices.py): across a restart, across a replug under a
new device name, and no run that drives the arms starts on ports that are not
the two arms. Adapters that cannot be told apart by name (one by-id name for
both, or none) are identified again after a replug, never guessed.
"""

import pytest

import harness
from test_steps import Workbench

ARM_A = "usb-Borvane_Leader_Arm_A-if00"
ARM_B = "usb-Borvane_Leader_Arm_B-if00"
# The name of an adapter chip without a serial number: every one of them claims it.
NO_SERIAL = "usb-1a86_USB_Serial-if00"


class Arms(Workbench):
    def check_page(self, ports=2):
        """Step 1's board, once a scan has found `ports` devices."""
        self.click('[data-nav-step="1"]')
        if self.app.script("return !!document.querySelector('[data-start-inspection]')"):
            self.click("[data-start-inspection]")
        self.wait_text("[data-port-count]", f"{ports} serial ports detected")

    def arm_ports(self, expected):
        return self.wait_text("[data-arm-ports]", expected)

    def badge(self, expected):
        return self.wait_text("[data-arms-badge]", expected)

    def calibration_ports(self, count=1):
        argv = self.wait_events("calibrate_bi.py", "start", count)[count - 1]["argv"]
        return [a.split("=", 1)[1] for a in argv if a.startswith(("--teleop.left_port=", "--teleop.right_port="))]

    def refusal(self, part):
        return self.wait_text("[data-run-refusal-reason]", part)

    def calibrate(self):
        """Starts a calibration from step 2's first view."""
        self.click('[data-nav-step="2"]')
        self.click("[data-calib-start]")

    def leave_calibration(self):
        self.click('[data-step-page="2"] [data-back]')
        harness.wait_until(lambda: not self.running(), what="the calibration stopped")


def arms(ctx, links=True):
    devices = [["ttyACM0", ARM_A if links else None], ["ttyACM1", ARM_B if links else None]]
    return Arms(ctx, devices=devices, control=True)


def test_a_swap_survives_a_restart(ctx):
    bench = arms(ctx)
    with bench.start(lang="en") as app:
        bench.check_page()
        bench.badge("Ready")
        bench.arm_ports("Left: ttyACM0 / Right: ttyACM1")
        bench.click("[data-swap]")
        bench.arm_ports("Left: ttyACM1 / Right: ttyACM0")
        bench.badge("Ready")

        app.restart()
        bench.click('[data-nav-step="2"]')
        bench.click("[data-calib-start]")
        assert bench.calibration_ports() == ["/dev/ttyACM1", "/dev/ttyACM0"]
        bench.check_page()
        bench.arm_ports("Left: ttyACM1 / Right: ttyACM0")


@pytest.mark.parametrize("links", [True, False], ids=["adapters-named", "adapters-unnamed"])
def test_an_identified_arm_replugged_under_a_new_name(ctx, links):
    bench = arms(ctx, links)
    with bench.start(lang="en"):
        bench.check_page()
        bench.badge("Ready")
        # The operator identifies the arm on ttyACM1 as the left one.
        bench.click("[data-bind]")
        bench.wait_text("[data-arm-message]", "Unplug the [Left Leader Arm]")
        bench.unplug("ttyACM1")
        bench.click("[data-confirm-bind]")
        bench.wait_text("[data-arm-message]", "Identified: Left=ttyACM1, Right=ttyACM0")
        # It comes back under a name it never had.
        bench.plug("ttyACM2", ARM_B if links else None)
        bench.click("[data-recheck]")
        if links:
            # Followed by its adapter's name.
            bench.arm_ports("Left: ttyACM2 / Right: ttyACM0")
            bench.badge("Ready")
            bench.click('[data-nav-step="2"]')
            bench.click("[data-calib-start]")
            assert bench.calibration_ports() == ["/dev/ttyACM2", "/dev/ttyACM0"]
        else:
            # Nothing tells which device it is: never the right arm as the left one.
            bench.wait_text("[data-arm-message]", "identify the arms again")
            bench.badge("Not Ready")
            assert bench.text("[data-arm-ports]") == "Left: ttyACM1 / Right: ttyACM0"
            bench.click('[data-nav-step="2"]')
            bench.click("[data-calib-start]")
            bench.refusal("The left arm's port ttyACM1 is gone")
            assert bench.attr('[data-step-page="2"]', "data-view") == "1"
            assert not bench.events("calibrate_bi.py", "start")


def test_one_device_typed_for_both_arms_starts_no_calibration(ctx):
    bench = arms(ctx)
    with bench.start(lang="en") as app:
        bench.check_page()
        bench.badge("Ready")
        bench.click("[data-manual-toggle]")
        field = '[data-field="rightMasterPort"]'
        app._session("POST", f"/element/{app.find(field)}/clear", {})
        app.send_keys(field, "/dev/ttyACM0 ")
        bench.arm_ports("Left: ttyACM0 / Right: ttyACM0")
        bench.badge("Not Ready")
        assert bench.config()["rightMasterPort"] == "/dev/ttyACM0"

        bench.click('[data-nav-step="2"]')
        bench.click("[data-calib-start]")
        bench.refusal("Both leader arms are set to the same port ttyACM0")
        assert bench.attr('[data-step-page="2"]', "data-view") == "1"
        assert not bench.running()
        assert not bench.events("calibrate_bi.py", "start")
        bench.click("[data-back-to-check]")
        bench.wait_text("[data-arms-badge]", "Not Ready")


def test_an_arm_unplugged_after_the_check_starts_no_recording(ctx):
    bench = arms(ctx)
    with bench.start(lang="en"):
        bench.check_page()
        bench.badge("Ready")
        bench.unplug("ttyACM1")
        bench.click('[data-nav-step="3"]')
        bench.click("[data-to-console]")
        bench.click("[data-record-start]")
        bench.refusal("The right leader arm's port ttyACM1 is not connected")
        assert not bench.running()
        assert not bench.events("record_bi.py", "start")
        # Both languages.
        bench.click("[data-lang-toggle]")
        bench.refusal("右主臂的串口 ttyACM1 未连接")
        bench.wait_text("[data-back-to-check]", "返回第 1 步")

        # Plugged back in, the recording starts.
        bench.plug("ttyACM1", ARM_B)
        bench.click("[data-record-start]")
        start = bench.wait_events("record_bi.py", "start")[0]
        assert "--teleop.right_port=/dev/ttyACM1" in start["argv"], start
        assert bench.app.script("return !document.querySelector('[data-run-refusal]')")
        bench.wait_text("[data-phase-headline]", "第 1 / 30 集")
        bench.click("[data-key-finish]")
        bench.wait_events("record_bi.py", "saved")


@pytest.mark.parametrize("link", [NO_SERIAL, None], ids=["one-by-id-name", "no-by-id-folder"])
def test_adapters_that_cannot_be_told_apart_by_name(ctx, link):
    # With one name, its one link points at the adapter plugged in last (ttyACM1).
    bench = Arms(ctx, devices=[["ttyACM0", link], ["ttyACM1", link]], control=True)

    def replug_both_in_the_other_order():
        bench.unplug("ttyACM0")
        bench.unplug("ttyACM1")
        # The same device names come back, each on the other arm.
        bench.plug("ttyACM0", link)
        bench.plug("ttyACM1", link)

    def asks_to_identify_again():
        bench.badge("Not Ready")
        bench.wait_text("[data-arm-message]", "identify the arms again")
        bench.wait_text("[data-arms-note]", "cannot be told apart by name")
        card = bench.text("[data-arms-card]")
        assert "same port" not in card, card

    def identify(left, right):
        bench.click("[data-bind]")
        bench.wait_text("[data-arm-message]", "Unplug the [Left Leader Arm]")
        bench.unplug(left)
        bench.click("[data-confirm-bind]")
        bench.wait_text("[data-arm-message]", f"Identified: Left={left}, Right={right}")
        bench.plug(left, link)

    with bench.start(lang="en"):
        bench.check_page()
        bench.badge("Ready")
        bench.arm_ports("Left: ttyACM0 / Right: ttyACM1")
        bench.wait_text("[data-arms-note]", "cannot be told apart by name")

        # The binding start-up took, both arms replugged in the other order.
        replug_both_in_the_other_order()
        bench.click("[data-recheck]")
        asks_to_identify_again()

        # Identified: the arm on ttyACM1 is the left one.
        identify("ttyACM1", "ttyACM0")
        bench.calibrate()
        assert bench.calibration_ports() == ["/dev/ttyACM1", "/dev/ttyACM0"]
        bench.leave_calibration()

        # Replugged in the other order between two looks at the same two paths:
        # the check before the run sees it, and nothing starts.
        replug_both_in_the_other_order()
        bench.click("[data-calib-start]")
        bench.refusal("were plugged in again and cannot be told apart by name")
        assert bench.attr('[data-step-page="2"]', "data-view") == "1"
        assert len(bench.events("calibrate_bi.py", "start")) == 1
        bench.click("[data-back-to-check]")
        bench.click("[data-recheck]")
        asks_to_identify_again()
        bench.arm_ports("Left: ttyACM1 / Right: ttyACM0")

        # Identified again: now the arm on ttyACM0 is the left one.
        identify("ttyACM0", "ttyACM1")
        bench.calibrate()
        assert bench.calibration_ports(2) == ["/dev/ttyACM0", "/dev/ttyACM1"]
