#!/usr/bin/env python3
"""Draws the product's images and writes them where the interface build and the
packaging pick them up.

  ui/shell/assets/logo.png, ui/public/logo.png        wordmark 2167x726 RGBA
  ui/steps/assets/mid_position.png, ui/public/...      leader arm in its middle pose, 499x430 RGB
  ui/public/favicon.png                                wordmark centred on 512x512
  ui/public/favicon.ico                                16, 24, 32, 48, 64, 256 px PNG images
  appconfig/icon_32x32.rgba                            raw 32x32 RGBA pixels, rows top to bottom
  appconfig/icons/                                     32x32.png, 128x128.png, 128x128@2x.png,
                                                       icon.ico, icon.icns

Drawing uses ImageMagick's convert (Debian's imagemagick package) and the
DejaVu fonts; the icon containers are written here. The outputs are committed,
so the build never runs this script. Run it from the repository root:
  python3 tools/make_images.py
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONVERT = "/usr/bin/convert"
NAVY = "#0f2350"
LIGHT_BLUE = "#4aa8ec"
BOLD = "DejaVu-Sans-Bold"
# Keeps the PNG bytes stable from run to run.
STABLE = ["-depth", "8", "-strip", "-define", "png:exclude-chunks=date,time,tIME"]


def convert(*args):
    subprocess.run([CONVERT, *args], check=True)


def out(*parts):
    path = os.path.join(ROOT, *parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


def draw_wordmark(tmp):
    """Emblem on the left, "Borvane" over "Studio" on the right."""
    emblem = os.path.join(tmp, "emblem.png")
    # A navy tile holding a two-segment arm in light blue and white.
    convert("-size", "600x600", "xc:none",
            "-fill", NAVY, "-draw", "roundrectangle 20,20 580,580 110,110",
            "-stroke", LIGHT_BLUE, "-strokewidth", "58", "-fill", "none",
            "-draw", "line 420,470 420,220",
            "-draw", "line 420,220 190,220",
            "-stroke", "none", "-fill", "white",
            "-draw", "rectangle 330,470 510,520",
            "-draw", "circle 420,470 420,430",
            "-draw", "circle 420,220 420,180",
            "-draw", "circle 190,220 190,185",
            "-fill", LIGHT_BLUE,
            "-draw", "polygon 150,250 120,350 150,350 175,270",
            "-draw", "polygon 230,250 260,350 230,350 205,270",
            *STABLE, emblem)
    top = os.path.join(tmp, "borvane.png")
    bottom = os.path.join(tmp, "studio.png")
    convert("-background", "none", "-fill", NAVY, "-font", BOLD, "-pointsize", "330",
            "label:Borvane", "-trim", "+repage", *STABLE, top)
    convert("-background", "none", "-fill", LIGHT_BLUE, "-font", BOLD, "-pointsize", "250",
            "label:Studio", "-trim", "+repage", *STABLE, bottom)
    text = os.path.join(tmp, "text.png")
    convert("-background", "none", top, "-size", "1x70", "xc:none", bottom,
            "-gravity", "west", "-append", *STABLE, text)
    mark = os.path.join(tmp, "mark.png")
    convert("-background", "none", emblem, "-size", "90x1", "xc:none", text,
            "-gravity", "center", "+append", "-trim", "+repage",
            "-resize", "2087x646", "-gravity", "center", "-extent", "2167x726",
            "-define", "png:color-type=6", *STABLE, mark)
    return mark


def draw_mid_position(path):
    """Six-joint leader arm in its middle pose: base lower right, upper arm
    vertical, forearm horizontal to the left, gripper at its end."""
    dark, mid, light = "#1e293b", "#334155", "#e2e8f0"
    joint = "#f8fafc"
    convert("-size", "499x430", "gradient:#f8fafc-#dbe4ee",
            # table top and shadow
            "-fill", "#cbd5e1", "-draw", "rectangle 0,392 499,430",
            "-fill", "#b6c2d1", "-draw", "ellipse 372,392 95,10 0,360",
            # base: mounting plate and the turntable servo (joint 1)
            "-fill", dark, "-draw", "roundrectangle 290,352 455,392 10,10",
            "-fill", mid, "-draw", "roundrectangle 320,300 425,356 12,12",
            # shoulder servo (joint 2)
            "-fill", dark, "-draw", "roundrectangle 330,252 415,306 10,10",
            # upper arm, vertical
            "-fill", light, "-stroke", mid, "-strokewidth", "3",
            "-draw", "roundrectangle 352,104 394,280 16,16",
            "-stroke", "none",
            # elbow servo (joint 3)
            "-fill", dark, "-draw", "roundrectangle 336,66 410,128 12,12",
            # forearm, horizontal to the left
            "-fill", light, "-stroke", mid, "-strokewidth", "3",
            "-draw", "roundrectangle 150,78 372,116 16,16",
            "-stroke", "none",
            # wrist pitch (joint 4) and wrist roll (joint 5)
            "-fill", dark, "-draw", "roundrectangle 108,68 168,126 10,10",
            "-fill", mid, "-draw", "roundrectangle 80,80 114,114 6,6",
            # gripper (joint 6): fixed jaw and moving jaw with its trigger
            "-fill", dark, "-draw", "polygon 82,84 30,88 26,104 82,100",
            "-fill", mid, "-draw", "polygon 82,102 40,118 44,132 84,114",
            "-fill", "#2563eb", "-draw", "roundrectangle 86,118 102,168 6,6",
            # joint axes
            "-fill", joint, "-stroke", "#64748b", "-strokewidth", "3",
            "-draw", "circle 372,328 372,316",
            "-draw", "circle 372,279 372,267",
            "-draw", "circle 373,97 373,85",
            "-draw", "circle 138,97 138,87",
            "-draw", "circle 97,97 97,90",
            "-stroke", "none",
            "-alpha", "off", "-type", "TrueColor", "-define", "png:color-type=2",
            *STABLE, path)


def ico_bytes(pngs):
    """An .ico whose images are PNG streams (sizes up to 256; 256 is written as 0)."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries, blobs = b"", b""
    for size, data in pngs:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def icns_bytes(pngs):
    """A macOS .icns holding PNG images under their type codes."""
    codes = {32: b"ic11", 64: b"ic12", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b""
    for size, data in pngs:
        body += codes[size] + struct.pack(">I", 8 + len(data)) + data
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def square(mark, size, path):
    convert(mark, "-resize", f"{size}x{size}", "-background", "none", "-gravity", "center",
            "-extent", f"{size}x{size}", "-define", "png:color-type=6", *STABLE, path)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    if not os.path.exists(CONVERT):
        sys.exit("needs ImageMagick at " + CONVERT + " (apt-get install imagemagick)")
    with tempfile.TemporaryDirectory() as tmp:
        mark = draw_wordmark(tmp)
        for dest in (out("ui", "shell", "assets", "logo.png"), out("ui", "public", "logo.png")):
            shutil.copyfile(mark, dest)

        photo = os.path.join(tmp, "mid_position.png")
        draw_mid_position(photo)
        for dest in (out("ui", "steps", "assets", "mid_position.png"), out("ui", "public", "mid_position.png")):
            shutil.copyfile(photo, dest)

        square(mark, 512, out("ui", "public", "favicon.png"))

        sizes = {}
        for size in (16, 24, 32, 48, 64, 128, 256, 512):
            p = os.path.join(tmp, f"sq{size}.png")
            square(mark, size, p)
            sizes[size] = read(p)
        write(out("ui", "public", "favicon.ico"),
              ico_bytes([(s, sizes[s]) for s in (16, 24, 32, 48, 64, 256)]))

        subprocess.run([CONVERT, os.path.join(tmp, "sq32.png"), "-depth", "8",
                        "rgba:" + out("appconfig", "icon_32x32.rgba")], check=True)
        icons = ("appconfig", "icons")
        write(out(*icons, "32x32.png"), sizes[32])
        write(out(*icons, "128x128.png"), sizes[128])
        write(out(*icons, "128x128@2x.png"), sizes[256])
        write(out(*icons, "icon.ico"), ico_bytes([(s, sizes[s]) for s in (16, 24, 32, 48, 64, 256)]))
        write(out(*icons, "icon.icns"), icns_bytes([(s, sizes[s]) for s in (32, 64, 128, 256, 512)]))

    raw = os.path.getsize(out("appconfig", "icon_32x32.rgba"))
    if raw != 32 * 32 * 4:
        sys.exit(f"window icon has {raw} bytes, expected 4096")


if __name__ == "__main__":
    main()
