#!/usr/bin/env python3
"""The installer scripts/build-windows.sh writes, under Wine in a prefix of
its own, silent both ways (/S):
  - it asks for no administrator rights (asInvoker);
  - it puts the zip's files (and the uninstaller) under
    %LOCALAPPDATA%\\Programs\\Quorvane, a Start-menu shortcut to the editor,
    the uninstall entry in HKCU and the .53c, .atr and .scr types (friendly
    name, the editor's picture icon, no verb);
  - .53c and .atr become its types, while .scr keeps its default (Windows'
    screen savers) and only lists Quorvane.scr under OpenWithProgids;
  - the uninstaller leaves the user's files and registry as they were before,
    other programs' entries and a type's former default among them, and keeps
    a file the user saved in the program's folder (with the folder), and
    removes a .scr key it made itself.
Wine's own temporary folder is not compared: NSIS runs the uninstaller from a
copy there that Windows deletes at the next start.

    installer_test.py SETUP.exe ZIP WORK-DIR
Exits 77 (skipped) when the installer has not been built in this folder.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import zipfile

UNINSTALL = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall"
CLASSES = r"HKEY_CURRENT_USER\Software\Classes"
INSTALL_DIR = r"C:\users\%s\AppData\Local\Programs\Quorvane"
TYPES = {"53c": "ZX Spectrum 53c picture", "atr": "ZX Spectrum attribute picture",
         "scr": "ZX Spectrum screen"}
# Types whose default stays another program's: the ProgID is only offered.
OFFERED = {"scr"}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


class Wine:
    def __init__(self, prefix):
        self.prefix = prefix
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", LC_ALL="C.UTF-8",
                        # No menus or MIME types on the host, no Mono or Gecko prompts.
                        WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml=")

    def run(self, *command, check_status=True):
        result = subprocess.run(["wine", *command], env=self.env, capture_output=True,
                                timeout=120)
        if check_status and result.returncode != 0:
            sys.exit("failed (%d): wine %s\n%s" % (result.returncode, " ".join(command),
                                                   result.stderr.decode(errors="replace")))
        return result

    def wait(self):
        """Until every program of the prefix has ended (the uninstaller runs on
        in a copy of itself after the one started returns)."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=120, check=True)

    def unix(self, path):
        return os.path.join(self.prefix, "drive_c", *path[3:].split("\\"))

    def registry(self):
        """HKCU\\Software as {key: {value name: value text}}."""
        out = os.path.join(self.prefix, "export.reg")
        # Under a loaded CI machine Wine's reg.exe once failed here with
        # nothing on stderr; the registry is the test's instrument, so it is
        # read again after the prefix has settled, with Wine's errors shown.
        errors = []
        for attempt in range(3):
            env = self.env if attempt == 0 else dict(self.env, WINEDEBUG="err+all")
            result = subprocess.run(["wine", "reg", "export", r"HKCU\Software", out, "/y"],
                                    env=env, capture_output=True, timeout=120)
            if result.returncode == 0:
                break
            errors.append("(%d) %s" % (result.returncode, result.stderr.decode(errors="replace")))
            self.wait()
        else:
            sys.exit("failed: wine reg export HKCU\\Software, three times:\n" + "\n".join(errors))
        if errors:
            print("reg export needed %d more tries:" % len(errors), *errors, sep="\n")
        with open(out, "rb") as f:
            text = f.read().decode("utf-16").replace("\\\r\n", "")
        os.remove(out)
        keys, key = {}, None
        for line in text.splitlines():
            if line.startswith("["):
                key = line[1:-1]
                keys[key] = {}
            elif key and "=" in line:
                name, value = re.match(r'^("(?:[^"\\]|\\.)*"|@)=(.*)$', line).groups()
                keys[key][name.strip('"') if name != "@" else ""] = value
        return keys

    def files(self):
        """Every file and folder of the users and ProgramData, with contents' hashes."""
        tree = {}
        for top in ("users", "ProgramData"):
            base = os.path.join(self.prefix, "drive_c", top)
            for folder, dirs, names in os.walk(base):
                rel = os.path.relpath(folder, self.prefix)
                if os.path.basename(folder) == "Temp":
                    dirs[:] = []
                    continue
                tree[rel + "/"] = None
                for name in names:
                    path = os.path.join(folder, name)
                    if os.path.islink(path):
                        tree[os.path.join(rel, name)] = "-> " + os.readlink(path)
                    else:
                        with open(path, "rb") as f:
                            tree[os.path.join(rel, name)] = hashlib.sha256(f.read()).hexdigest()
        return tree


def text(value):
    """A .reg value as text: "..." strings, dword:NNNNNNNN numbers."""
    if value.startswith('"'):
        return value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
    if value.startswith("dword:"):
        return int(value[6:], 16)
    return value


def differences(before, after):
    lines = []
    for key in sorted(set(before) | set(after)):
        if key not in after:
            lines.append("removed " + key)
        elif key not in before:
            lines.append("left " + key)
        elif before[key] != after[key]:
            lines.append("changed %s: %s -> %s" % (key, before[key], after[key]))
    return lines


def check_installed(wine, user, staged, zip_names, zip_path, before):
    install = INSTALL_DIR % user
    folder = wine.unix(install)
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    check(names == sorted(zip_names + ["uninstall.exe"]), f"installed {names}")
    for name in zip_names:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                check(f.read() == staged[name], f"{name} is not the zip's")

    link = wine.unix(r"C:\users\%s\AppData\Roaming\Microsoft\Windows\Start Menu\Programs"
                     r"\Quorvane.lnk" % user)
    if not os.path.exists(link):
        failures.append("no Start-menu shortcut")
    else:
        with open(link, "rb") as f:
            data = f.read()
        target = install + "\\quorvane.exe"
        check(target.encode("utf-16-le") in data or target.encode() in data,
              "the shortcut does not start " + target)

    keys = wine.registry()
    entry = {k: text(v) for k, v in keys.get(UNINSTALL + "\\Quorvane", {}).items()}
    want = {"DisplayName": "Quorvane", "Publisher": "The Quorvane developers",
            "DisplayIcon": install + "\\quorvane.exe,0",
            "UninstallString": '"%s\\uninstall.exe"' % install}
    for name, value in want.items():
        check(entry.get(name) == value, f"uninstall entry {name} is {entry.get(name)!r}")
    version = re.fullmatch(r"quorvane-(.+)-windows-x64\.zip", os.path.basename(zip_path))[1]
    check(entry.get("DisplayVersion") == version,
          f"DisplayVersion {entry.get('DisplayVersion')!r}, expected {version!r}")
    size = sum(os.path.getsize(os.path.join(folder, n)) for n in names)
    check(isinstance(entry.get("EstimatedSize"), int) and
          size // 1024 <= entry["EstimatedSize"] <= size // 1024 + len(names),
          f"EstimatedSize {entry.get('EstimatedSize')!r} KiB for {size} bytes")

    for extension, friendly in TYPES.items():
        progid = "Quorvane." + extension
        default = keys.get(CLASSES + "\\." + extension, {}).get("")
        offered = keys.get(CLASSES + "\\.%s\\OpenWithProgids" % extension, {})
        if extension in OFFERED:
            check(default == before.get(CLASSES + "\\." + extension, {}).get(""),
                  f".{extension}'s default became {default}")
            check(offered.get(progid) == '""', f".{extension} does not offer {progid}")
            check(offered.items() >= before.get(CLASSES + "\\.%s\\OpenWithProgids" %
                                                extension, {}).items(),
                  f".{extension}'s other OpenWithProgids were changed: {offered}")
        else:
            check(default == '"%s"' % progid, f".{extension} is not {progid}")
        check(text(keys.get(CLASSES + "\\" + progid, {}).get("", '""')) == friendly,
              f"{progid} is not named {friendly!r}")
        check(text(keys.get(CLASSES + "\\%s\\DefaultIcon" % progid, {}).get("", '""')) ==
              install + "\\quorvane.exe,-2", f"{progid} has not the picture icon")
        verbs = [k for k in keys if k.startswith(CLASSES + "\\%s\\shell" % progid) or
                 k.startswith(CLASSES + "\\.%s\\shell" % extension)]
        check(not verbs, f"{progid} has verbs: {verbs}")
    return folder


def main(setup, zip_path, work):
    if not os.path.exists(setup):
        print(f"no {setup}: run scripts/build-windows.sh")
        return 77
    manifest = subprocess.run(["wrestool", "-x", "--raw", "--type=24", setup],
                              capture_output=True, check=True).stdout.decode()
    check('level="asInvoker"' in manifest, "the installer asks for more than the user's rights")

    with zipfile.ZipFile(zip_path) as z:
        staged = {os.path.basename(n): z.read(n) for n in z.namelist() if not n.endswith("/")}
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    wine = Wine(os.path.join(work, "wine"))
    subprocess.run(["wineboot", "--init"], env=wine.env, capture_output=True, timeout=300)
    wine.wait()
    user = next(n for n in os.listdir(os.path.join(wine.prefix, "drive_c", "users"))
                if n != "Public")

    # What another program and the user had before: an uninstall entry, a
    # program folder and shortcut, a .scr default and another program offered
    # for it, and a value under .atr.
    for key, name, value in ((UNINSTALL + r"\Other", "DisplayName", "Other"),
                             (CLASSES + r"\.scr", None, "Other.scr"),
                             (CLASSES + r"\.scr\OpenWithProgids", "Other.scr", ""),
                             (CLASSES + r"\.atr", "Content Type", "application/x-other")):
        wine.run("reg", "add", key, *(["/v", name] if name else ["/ve"]), "/d", value, "/f")
    # (Programs itself is left to the installer to make, as on a fresh profile.)
    other = wine.unix(r"C:\users\%s\AppData\Local\Other" % user)
    os.makedirs(other)
    with open(os.path.join(other, "keep.txt"), "w") as f:
        f.write("another program's file\n")
    with open(wine.unix(r"C:\users\%s\AppData\Roaming\Microsoft\Windows\Start Menu\Programs"
                        r"\Other.lnk" % user), "wb") as f:
        f.write(b"another program's shortcut")
    before_keys, before_files = wine.registry(), wine.files()

    setup_path = "Z:" + os.path.abspath(setup).replace("/", "\\")
    wine.run(setup_path, "/S")
    folder = check_installed(wine, user, staged, sorted(staged), zip_path, before_keys)
    uninstaller = INSTALL_DIR % user + "\\uninstall.exe"
    wine.run(uninstaller, "/S")
    wine.wait()
    for line in differences(before_keys, wine.registry()) + \
            differences(before_files, wine.files()):
        failures.append("after uninstalling: " + line)

    # Once more, with a picture the user saved in the program's folder, and no
    # .scr key before (as on Windows, where scrfile is in HKLM).
    wine.run("reg", "delete", CLASSES + r"\.scr", "/f")
    wine.run(setup_path, "/S")
    with open(os.path.join(folder, "mine.53c"), "wb") as f:
        f.write(bytes(768))
    wine.run(uninstaller, "/S")
    wine.wait()
    left = sorted(os.listdir(folder)) if os.path.isdir(folder) else None
    check(left == ["mine.53c"], f"the user's file in the program's folder: folder holds {left}")
    scr = (CLASSES + "\\.scr").lower()
    left = [k for k in wine.registry() if k.lower() == scr or k.lower().startswith(scr + "\\")]
    check(not left, f"the uninstaller left {left}")

    for message in failures:
        print("FAIL:", message)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)  # the prefix is 700 MB
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
