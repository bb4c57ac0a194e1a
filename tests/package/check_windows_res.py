#!/usr/bin/env python3
"""Compiles the Windows resource script and checks the compiled resources.

Icon groups 1, 2 and 200-204 must hold the images the program and Explorer
load by number, decoded here from the compiled DIBs (or the PNG stored as it
is) and compared pixel by pixel with the PNGs they are made from, where the
art has a PNG of that size; the manifest must ask for common controls 6.0.0.0
for any processor (with "x86" a 64-bit program falls back to the old
controls), declare per-monitor DPI awareness and name Windows 10/11.

    check_windows_res.py WINDRES RCFILE MAKE_ICONS_PY
"""
import importlib.util
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24

# group -> (bits per pixel, PNGs in directory order, or (PNG, size) for an
# image averaged down from it); the numbers are the ones the program's
# start-up loads, and 2 the one the installer names for picture files.
EXPECTED = {
    1: (32, ["app/quorvane-16.png", ("app/quorvane-256.png", 20), ("app/quorvane-256.png", 24),
             "app/quorvane-32.png", ("app/quorvane-256.png", 40), "app/quorvane-48.png",
             ("app/quorvane-256.png", 64), "app/quorvane-256.png"]),
    2: (32, ["mime/zx-picture-16.png", "mime/zx-picture-32.png", "mime/zx-picture-48.png",
             "mime/zx-picture-256.png"]),
    200: (24, ["tools/fill.png"]),
    201: (24, ["tools/pick.png"]),
    202: (24, ["tools/pen.png"]),
    203: (24, ["tools/line.png"]),
    204: (24, ["tools/circle.png"]),
}


def read_id(data, pos):
    if struct.unpack_from("<H", data, pos)[0] == 0xFFFF:
        return struct.unpack_from("<H", data, pos + 2)[0], pos + 4
    end = pos
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[pos:end].decode("utf-16-le"), end + 2


def parse_res(data):
    res, pos = {}, 0
    while pos < len(data):
        size, header = struct.unpack_from("<II", data, pos)
        kind, p = read_id(data, pos + 8)
        name, p = read_id(data, p)
        body = data[pos + header:pos + header + size]
        if size:
            res[(kind, name)] = body
        pos = (pos + header + size + 3) & ~3
    return res


def decode_dib(dib, icons):
    """Returns (width, height, bpp, rows of (r, g, b) or None for masked, or of
    (r, g, b, a) at 32 bits)."""
    if dib[:8] == b"\x89PNG\r\n\x1a\n":
        with tempfile.NamedTemporaryFile(suffix=".png") as f:
            f.write(dib)
            f.flush()
            width, height, rows = icons.read_png(f.name)
        return width, height, 32, [list(row) for row in rows]
    hsize, width, height2, _, bpp, compression = struct.unpack_from("<IiiHHI", dib)
    assert hsize == 40 and compression == 0, "icon image is not a plain DIB"
    height = height2 // 2
    pos = hsize
    palette = []
    if bpp == 8:
        palette = [tuple(dib[pos + 4 * i:pos + 4 * i + 3][::-1]) for i in range(256)]
        pos += 1024
    xor_stride = ((width * bpp + 31) // 32) * 4
    and_stride = ((width + 31) // 32) * 4
    xor = dib[pos:pos + xor_stride * height]
    mask = dib[pos + xor_stride * height:pos + (xor_stride + and_stride) * height]
    assert len(mask) == and_stride * height, "icon image is truncated"
    rows = []
    for y in range(height):
        src = height - 1 - y
        row = []
        for x in range(width):
            if bpp == 32:
                b, g, r, a = xor[src * xor_stride + 4 * x:src * xor_stride + 4 * x + 4]
                row.append((r, g, b, a))
            elif mask[src * and_stride + x // 8] & (0x80 >> (x % 8)):
                row.append(None)
            elif bpp == 8:
                row.append(palette[xor[src * xor_stride + x]])
            else:
                b, g, r = xor[src * xor_stride + 3 * x:src * xor_stride + 3 * x + 3]
                row.append((r, g, b))
        rows.append(row)
    return width, height, bpp, rows


def main(windres, rcfile, make_icons):
    module_spec = importlib.util.spec_from_file_location("make_icons", make_icons)
    icons = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(icons)

    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "quorvane.res")
        subprocess.run([windres, "-DQUORVANE_EMBED_MANIFEST", "-DQUORVANE_VERSION_MAJOR=1",
                        "-DQUORVANE_VERSION_MINOR=2", "-DQUORVANE_VERSION_PATCH=3", "-i", rcfile,
                        "-O", "res", "-o", out], check=True,
                       cwd=os.path.dirname(os.path.abspath(rcfile)))
        with open(out, "rb") as f:
            res = parse_res(f.read())

    failures = []
    groups = {name for kind, name in res if kind == RT_GROUP_ICON}
    if groups != set(EXPECTED):
        failures.append(f"icon groups {sorted(groups, key=str)}, expected {sorted(EXPECTED)}")
    for group, (bpp, pngs) in EXPECTED.items():
        grp = res.get((RT_GROUP_ICON, group))
        if grp is None:
            continue
        _, _, count = struct.unpack_from("<HHH", grp)
        if count != len(pngs):
            failures.append(f"group {group}: {count} images, expected {len(pngs)}")
            continue
        for i, png in enumerate(pngs):
            w, h, _, _, _, e_bpp, _, icon_id = struct.unpack_from("<BBBBHHIH", grp, 6 + 14 * i)
            png, size = png if isinstance(png, tuple) else (png, None)
            pw, ph, prow = icons.read_png(os.path.join(icons.ICONS, png))
            dw, dh, d_bpp, drows = decode_dib(res[(RT_ICON, icon_id)], icons)
            if bpp == 32:
                want = [list(row) for row in prow]
                drows = [[px if px[3] else None for px in row] for row in drows]
                want = [[px if px[3] else None for px in row] for row in want]
            else:
                want = [[(r, g, b) if a >= 128 else None for r, g, b, a in row] for row in prow]
            if size:
                pw = ph = size  # its pixels are the win32 resource test's (against Pillow)
                want = drows
            if (w or 256, h or 256, e_bpp) != (pw, ph, bpp) or (dw, dh, d_bpp) != (pw, ph, bpp):
                failures.append(f"group {group} image {i}: {dw}x{dh}x{d_bpp}, "
                                f"expected {pw}x{ph}x{bpp}")
            elif drows != want:
                failures.append(f"group {group} image {i}: pixels differ from {png}")
            elif all(px is None for row in drows for px in row):
                failures.append(f"group {group} image {i}: fully transparent")

    manifest = res.get((RT_MANIFEST, 1))
    if manifest is None:
        failures.append("no manifest resource 1")
    else:
        ns = {"a": "urn:schemas-microsoft-com:asm.v1"}
        deps = ET.fromstring(manifest).findall(
            "a:dependency/a:dependentAssembly/a:assemblyIdentity", ns)
        if not any(d.get("name") == "Microsoft.Windows.Common-Controls"
                   and d.get("version") == "6.0.0.0"
                   and d.get("processorArchitecture") == "*" for d in deps):
            failures.append('manifest lacks the common controls 6.0.0.0 dependency for "*"')
        aware = [e.text or "" for e in ET.fromstring(manifest).iter(
            "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")]
        if not any("PerMonitorV2" in a for a in aware):
            failures.append("manifest does not declare PerMonitorV2 DPI awareness")
        supported = [e.get("Id") for e in ET.fromstring(manifest).iter(
            "{urn:schemas-microsoft-com:compatibility.v1}supportedOS")]
        if "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" not in supported:
            failures.append("manifest does not name Windows 10/11 in supportedOS")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
