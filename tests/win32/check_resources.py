#!/usr/bin/env python3
"""The resources of the built programs, read back with icoutils:
  - the version resource of both: the numbers and texts from project();
  - the application icon (group 1) of both in 32-bit colour with alpha at
    every size Explorer asks for, the 256 px one stored as PNG, each image the
    art's own PNG or, where there is none, the 256 px art averaged down
    (compared with Pillow's box filter): the editor's slate and pencil, the
    converter's own art, different at every size;
  - the editor's picture-file icon (group 2), the MIME icons' art;
  - every 256 px image drawn for its size, not a smaller one enlarged;
  - the manifests: Windows 10/11 in supportedOS, the editor's common controls
    for any processor and its DPI awareness, the converter's UTF-8 code page.

    check_resources.py EDITOR.exe CONVERTER.exe VERSION ICONS-DIR
"""
import glob
import math
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from PIL import Image

WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
APP_SIZES = {16: "app/quorvane-16.png", 20: None, 24: None, 32: "app/quorvane-32.png",
             40: None, 48: "app/quorvane-48.png", 64: None, 256: "app/quorvane-256.png"}
CONVERT_SIZES = {16: "convert/quorvane-convert-16.png", 20: None, 24: None,
                 32: "convert/quorvane-convert-32.png", 40: None,
                 48: "convert/quorvane-convert-48.png", 64: None,
                 256: "convert/quorvane-convert-256.png"}
PICTURE_SIZES = {16: "mime/zx-picture-16.png", 32: "mime/zx-picture-32.png",
                 48: "mime/zx-picture-48.png", 256: "mime/zx-picture-256.png"}

failures = []


def fail(message):
    failures.append(message)


def wrestool(exe, *selection):
    return subprocess.run(["wrestool", "-x", *selection, exe], check=True,
                          capture_output=True).stdout


def version_block(data, pos=0):
    """One node of a VS_VERSIONINFO tree: (key, value bytes, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, pos)
    end = pos + length
    key_end = pos + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length  # text counts WCHARs
    value = data[value_at:value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        node = version_block(data, child)
        children.append(node)
        child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3
    return key, value, children


def check_version(exe, version):
    name = os.path.basename(exe)
    key, fixed, children = version_block(wrestool(exe, "--raw", "--type=16"))
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        fail(f"{name}: no VS_VERSION_INFO")
        return
    want = [int(part) for part in version.split(".")] + [0]
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)
    for label, ms, ls in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
        got = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
        if got != want:
            fail(f"{name}: fixed {label} version {got}, expected {want}")
    strings = {}
    for child_key, _, tables in children:
        if child_key == "StringFileInfo":
            for _, _, entries in tables:
                for entry, text, _ in entries:
                    strings[entry] = text.decode("utf-16-le").rstrip("\0")
    expected = {"ProductName": "Quorvane", "FileVersion": version, "ProductVersion": version,
                "OriginalFilename": name}
    for entry, text in expected.items():
        if strings.get(entry) != text:
            fail(f"{name}: {entry} is {strings.get(entry)!r}, expected {text!r}")
    if not strings.get("FileDescription", "").startswith("Quorvane "):
        fail(f"{name}: FileDescription {strings.get('FileDescription')!r}")


def icon_images(exe, group, work):
    """{size: (bit depth, stored as PNG, RGBA image)} of one icon group."""
    ico = os.path.join(work, f"{os.path.basename(exe)}-{group}.ico")
    with open(ico, "wb") as f:
        f.write(wrestool(exe, "--type=group_icon", f"--name={group}"))
    with open(ico, "rb") as f:
        data = f.read()
    _, _, count = struct.unpack_from("<HHH", data)
    stored_png = {}
    for i in range(count):
        width, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        stored_png[width or 256] = data[offset:offset + 8] == b"\x89PNG\r\n\x1a\n"
    out = os.path.join(work, f"{os.path.basename(exe)}-{group}")
    os.makedirs(out)
    subprocess.run(["icotool", "-x", "-o", out, ico], check=True, capture_output=True)
    images = {}
    for path in glob.glob(os.path.join(out, "*.png")):
        width, height, depth = (int(n) for n in os.path.basename(path)[:-4].split("_")[-1].split("x"))
        image = Image.open(path).convert("RGBA")
        images[width] = (depth, stored_png.get(width), image)
        if (width, height) != image.size:
            fail(f"{path}: {image.size}, listed as {width}x{height}")
    return images


def differs(image, reference, tolerance):
    """Largest channel difference, colour weighted by coverage (a transparent
    pixel's colour does not show)."""
    worst = 0
    for (r, g, b, a), (rr, rg, rb, ra) in zip(image.getdata(), reference.getdata()):
        worst = max(worst, abs(a - ra))
        cover = min(a, ra) / 255
        worst = max(worst, *(cover * abs(x - y) for x, y in ((r, rr), (g, rg), (b, rb))))
    return worst > tolerance, worst


def area_average(image, size):
    """Each output pixel the mean of the area it covers, in premultiplied
    alpha: Pillow's box filter is exact for whole factors only, so first
    enlarge by the factor that makes this one whole."""
    whole = size // math.gcd(image.width, size)
    big = image.convert("RGBa").resize((image.width * whole,) * 2, Image.NEAREST)
    return big.resize((size, size), Image.BOX).convert("RGBA")


def check_icon(exe, group, sizes, icons, work):
    name = f"{os.path.basename(exe)} icon {group}"
    images = icon_images(exe, group, work)
    if sorted(images) != sorted(sizes):
        fail(f"{name}: sizes {sorted(images)}, expected {sorted(sizes)}")
    art256 = Image.open(os.path.join(icons, sizes[256])).convert("RGBA")
    for size, source in sizes.items():
        if size not in images:
            continue
        depth, png, image = images[size]
        if depth != 32:
            fail(f"{name}: {size} px at {depth} bits, expected 32")
        if png != (size == 256):
            fail(f"{name}: {size} px {'is' if png else 'is not'} stored as PNG")
        if source:
            bad, worst = differs(image, Image.open(os.path.join(icons, source)).convert("RGBA"), 0)
        else:
            bad, worst = differs(image, area_average(art256, size), 3)
        if bad:
            fail(f"{name}: {size} px differs from its art by {worst:.0f}")
        alphas = {a for _, _, _, a in image.getdata()}
        if size != 256 and size % 16 and not alphas - {0, 255}:
            fail(f"{name}: {size} px has no partial alpha: not averaged")
    if 256 in images:
        image = images[256][2]
        for block in (16, 8, 4, 2):
            small = image.resize((256 // block,) * 2, Image.NEAREST)
            if small.resize((256, 256), Image.NEAREST).tobytes() == image.tobytes():
                fail(f"{name}: the 256 px image is a {256 // block} px one enlarged {block} times")
                break
    return images


def check_manifest(exe, editor):
    name = os.path.basename(exe)
    root = ET.fromstring(wrestool(exe, "--raw", "--type=24", "--name=1"))
    supported = [e.get("Id") for e in root.iter(
        "{urn:schemas-microsoft-com:compatibility.v1}supportedOS")]
    if WINDOWS_10 not in supported:
        fail(f"{name}: manifest names {supported} in supportedOS, not Windows 10/11")
    if editor:
        controls = [e for e in root.iter("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
                    if e.get("name") == "Microsoft.Windows.Common-Controls"]
        if not controls or controls[0].get("processorArchitecture") != "*":
            fail(f"{name}: common controls not asked for any processor")
        aware = "".join(e.text or "" for e in root.iter(
            "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness"))
        if "PerMonitorV2" not in aware:
            fail(f"{name}: no per-monitor DPI awareness")
    else:
        page = [e.text for e in root.iter(
            "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}activeCodePage")]
        if page != ["UTF-8"]:
            fail(f"{name}: code page {page}, expected UTF-8")


def main(editor, converter, version, icons):
    with tempfile.TemporaryDirectory() as work:
        found = {}
        for exe, sizes in ((editor, APP_SIZES), (converter, CONVERT_SIZES)):
            check_version(exe, version)
            found[exe] = check_icon(exe, 1, sizes, icons, work)
            check_manifest(exe, exe == editor)
        for size, (_, _, image) in found[converter].items():
            if size in found[editor] and image.tobytes() == found[editor][size][2].tobytes():
                fail(f"the converter's {size} px icon is the editor's")
        check_icon(editor, 2, PICTURE_SIZES, icons, work)
    for message in failures:
        print("FAIL:", message)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
