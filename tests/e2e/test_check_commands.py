"""The environment, hardware and workspace checks, called from the page."""

from pathlib import Path

import harness
import serial_devices
from page_scripts import text

SYSTEM_INFO = ["os", "os_name", "arch", "in_dialout_group", "default_shell"]
WORKSPACE_ENV = ["workspace_dir", "lerobot_dir", "python_path", "detected_ports", "checkpoints",
                 "calibration_exists", "datasets"]
HARDWARE_STATUS = ["pi_ip", "pi_reachable", "zmq_port_5555_open", "zmq_port_5556_open", "master_arms",
                   "cameras", "permission_ok", "permission_hint"]
MASTER_ARMS = ["left_port", "right_port", "left_connected", "right_connected"]
CAMERA_INFO = ["id", "name", "detected", "path"]
SOFTWARE_ENV = ["git", "python", "is_all_ready"]
GIT_STATUS = ["git_installed", "git_version", "repo_exists", "repo_path", "current_branch", "current_commit",
              "commit_message", "is_up_to_date", "commits_behind", "commits_ahead", "has_local_changes",
              "remote_url", "status_message"]
PYTHON_ENV = ["uv_installed", "uv_version", "uv_path", "python_installed", "python_path", "python_version",
              "is_version_supported", "torch_installed", "torch_version", "compute_device", "has_cuda", "has_mps",
              "packages", "is_ready", "status_message"]
PYTHON_PACKAGE = ["name", "display_name", "installed", "version"]


def _ok(answer):
    assert answer["ok"], answer
    return answer["value"]


def _has_keys(record, keys):
    # Records reach the page with their keys in the host's order.
    assert isinstance(record, dict) and list(record) == list(keys), (record, keys)


def test_check_commands_answer_their_records(app):
    info = _ok(app.invoke("cmd_get_system_info"))
    _has_keys(info, SYSTEM_INFO)
    assert (info["os"], info["arch"], info["default_shell"]) == ("linux", "x86_64", "/bin/bash"), info

    ports = _ok(app.invoke("cmd_scan_serial_ports"))
    assert isinstance(ports, list), ports

    env = _ok(app.invoke("cmd_detect_workspace_env"))
    _has_keys(env, WORKSPACE_ENV)
    assert env["lerobot_dir"].endswith("/lerobot_borvane"), env

    # Nothing listens on the robot ports here, and nothing leaves the namespace.
    hw = _ok(app.invoke("cmd_get_hardware_status", {"piIp": " 127.0.0.1 ", "leftPort": "", "rightPort": ""}))
    _has_keys(hw, HARDWARE_STATUS)
    _has_keys(hw["master_arms"], MASTER_ARMS)
    for camera in hw["cameras"]:
        _has_keys(camera, CAMERA_INFO)
    assert hw["pi_ip"] == " 127.0.0.1 " and hw["pi_reachable"] is False, hw
    assert [c["id"] for c in hw["cameras"]] == ["forward", "wrist_right"], hw

    sw = _ok(app.invoke("cmd_check_software_env",
                        {"workspaceDir": None, "lerobotDir": None, "configuredPython": None}, timeout=120))
    _has_keys(sw, SOFTWARE_ENV)
    _has_keys(sw["git"], GIT_STATUS)
    _has_keys(sw["python"], PYTHON_ENV)
    for package in sw["python"]["packages"]:
        _has_keys(package, PYTHON_PACKAGE)

    fetch = app.invoke("cmd_git_fetch_origin", {"lerobotDir": app.environment()["HOME"]})
    assert fetch == {"ok": False, "error": "代码仓库目录尚未克隆"}, fetch

    home = Path(app.environment()["HOME"])
    model = home / "outputs/act/checkpoints/last/pretrained_model"
    model.mkdir(parents=True)
    assert _ok(app.invoke("cmd_checkpoint_exists", {"path": str(model)})) is False  # config.json not written yet
    (model / "config.json").write_text("{}")
    assert _ok(app.invoke("cmd_checkpoint_exists", {"path": str(model)})) is True
    assert _ok(app.invoke("cmd_checkpoint_exists", {"path": str(home / "deleted/pretrained_model")})) is False
    assert _ok(app.invoke("cmd_output_checkpoints", {"dir": str(home / "outputs/act")})) == [
        {"path": str(model), "repo_id": None}]
    assert _ok(app.invoke("cmd_dataset_status", {"repoId": "local/none"})) == {"exists": False, "total_episodes": 0}


def test_serial_scan_reaches_the_page(ctx):
    # Stand-in adapters in a /dev of the program's own: found by the scan,
    # taken as the arm ports at start, and shown on the connection check.
    env = {"BORVANE_STUDIO_REAL_BINARY": str(serial_devices.__file__), "BORVANE_TEST_PROGRAM": str(harness.BINARY)}
    with ctx.app(env=env) as app:
        assert _ok(app.invoke("cmd_scan_serial_ports")) == serial_devices.EXPECTED_SCAN
        # The same devices, each with the by-id link that names its adapter
        # and a plug of its own.
        devices = _ok(app.invoke("cmd_scan_serial_devices"))
        plugs = [d.pop("plug") for d in devices]
        assert devices == [{"port": "/dev/ttyACM0", "id": "usb-Borvane_Leader_Arm_A-if00"},
                           {"port": "/dev/ttyACM1", "id": "usb-Borvane_Leader_Arm_B-if00"},
                           {"port": "/dev/ttyUSB0", "id": None}], devices
        assert all(isinstance(p, str) and p for p in plugs) and len(set(plugs)) == 3, plugs
        app.wait_for_script("return !!document.querySelector('[data-step-page=\"1\"][data-view=\"1\"]')")
        if "助手" in text(app, "[data-app-title]"):
            app.click("[data-lang-toggle]")
        app.click("[data-start-inspection]")
        harness.wait_until(lambda: text(app, "[data-arms-badge]") == "Ready", timeout=30,
                           what=f"the arms badge to read Ready (now {text(app, '[data-arms-badge]')!r})")
        assert text(app, "[data-port-count]") == "3 serial ports detected"
        assert text(app, "[data-arm-ports]") == "Left: ttyACM0 / Right: ttyACM1"
        app.click("[data-manual-toggle]")
        chips = app.script("return [...document.querySelectorAll('[data-scanned-port]')].map(e => e.textContent)")
        assert chips == serial_devices.EXPECTED_SCAN, chips


def test_check_commands_refuse_malformed_arguments(app):
    missing = app.invoke("cmd_get_hardware_status", {"leftPort": "", "rightPort": ""})
    assert missing["ok"] is False and "piIp" in missing["error"], missing
    wrong = app.invoke("cmd_check_software_env", {"workspaceDir": 5})
    assert wrong["ok"] is False and "workspaceDir" in wrong["error"], wrong
    no_path = app.invoke("cmd_checkpoint_exists", {})
    assert no_path["ok"] is False and "path" in no_path["error"], no_path
    for command, name in (("cmd_output_checkpoints", "dir"), ("cmd_dataset_status", "repoId")):
        missing = app.invoke(command, {})
        assert missing["ok"] is False and name in missing["error"], missing
