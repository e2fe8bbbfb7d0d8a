#include "env/python_env.hpp"

namespace borvane {

// "-c" puts the folder the host was started from first on the module path,
// where a stray folder or file would pass for an installed package (or hide
// the standard library); the probe drops that entry before it imports
// anything, and leaves PYTHONPATH as it is.
// Only the final print writes to standard output; whatever the imported
// modules write goes to standard error instead, at the descriptor too, so the
// answer stays one line.
const char* const PYTHON_PROBE_SCRIPT = R"PY(
import sys
if sys.path and sys.path[0] == "" and not getattr(sys.flags, "safe_path", False):
    del sys.path[0]
import contextlib, importlib, json, os

def probe():
    answer = {"version": sys.version.split()[0] if sys.version.split() else ""}
    try:
        import torch
        answer["torch"] = str(torch.__version__)
        if torch.cuda.is_available():
            answer["device"] = "CUDA (" + str(torch.cuda.get_device_name(0)) + ")"
            answer["cuda"], answer["mps"] = True, False
        elif hasattr(torch.backends, "mps") and torch.backends.mps.is_available():
            answer["device"] = "Apple Silicon (MPS)"
            answer["cuda"], answer["mps"] = False, True
        else:
            answer["device"] = "CPU"
            answer["cuda"], answer["mps"] = False, False
    except BaseException:
        answer["torch"] = None
        answer["device"] = "\u672a\u5b89\u88c5 PyTorch"
        answer["cuda"], answer["mps"] = False, False
    packages = []
    for name, display_name, module in (
        ("lerobot", "LeRobot \u7b97\u6cd5\u6838\u5fc3", "lerobot"),
        ("pyzmq", "PyZMQ \u673a\u5668\u4eba\u901a\u4fe1", "zmq"),
        ("feetech-servo-sdk", "Feetech \u8235\u673a\u9a71\u52a8", "scservo_sdk"),
        ("opencv-python", "OpenCV \u89c6\u89c9\u5904\u7406", "cv2"),
    ):
        try:
            m = importlib.import_module(module)
            version = str(m.__version__) if hasattr(m, "__version__") else "\u5df2\u5b89\u88c5"
            packages.append({"name": name, "display_name": display_name, "installed": True, "version": version})
        except BaseException:
            packages.append({"name": name, "display_name": display_name, "installed": False, "version": None})
    answer["packages"] = packages
    return answer

sys.stdout.flush()
saved_stdout = os.dup(1)
os.dup2(2, 1)
try:
    with contextlib.redirect_stdout(sys.stderr):
        answer = probe()
finally:
    for stream in (sys.stdout, sys.__stdout__):
        try:
            stream.flush()
        except BaseException:
            pass
    os.dup2(saved_stdout, 1)
    os.close(saved_stdout)
line = (json.dumps(answer) + "\n").encode()
while line:
    line = line[os.write(1, line):]
)PY";

}  // namespace borvane
