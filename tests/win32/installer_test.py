#!/usr/bin/env python3
"""The installer scripts/build-windows.sh writes, under Wine in a prefix of
its own, silent both ways (/S):
  - it asks for no administrator rights (asInvoker);
  - it puts the zip's files (and the uninstaller) under
    %LOCALAPPDATA%\\Programs\\Quorvane, a Start-menu shortcut to the editor
    that starts in the user's Pictures folder (Documents where there is
    none), the uninstall entry in HKCU and the .53c and .atr types (friendly
    name, the editor's picture icon, an Open verb handing the file to the
    editor as "%1"), and leaves .scr alone (taking away what an earlier
    version offered there);
  - the folder goes at the end of the user's PATH, keeping its type, and
    cmd started afterwards finds quorvane-convert; a PATH too long to be
    changed whole is left as it is, and so is any with /NOPATH;
  - the uninstaller leaves the user's files and registry as they were before,
    other programs' entries, a type's former default and the PATH among
    them, takes away a PATH value the installer made, and keeps a file the
    user saved in the program's folder (with the folder).
Wine's own temporary folder is not compared: NSIS runs the uninstaller from a
copy there that Windows deletes at the next start.

    installer_test.py SETUP.exe ZIP WORK-DIR
Exits 77 (skipped) when the installer has not been built in this folder.
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import zipfile

UNINSTALL = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall"
CLASSES = r"HKEY_CURRENT_USER\Software\Classes"
INSTALL_DIR = r"C:\users\%s\AppData\Local\Programs\Quorvane"
ENVIRONMENT = r"HKEY_CURRENT_USER\Environment"
SHELL_FOLDERS = (r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer"
                 r"\User Shell Folders")
TYPES = {"53c": "ZX Spectrum 53c picture", "atr": "ZX Spectrum attribute picture"}
# The user's PATH before installing: an expandable string, as Windows makes it.
USER_PATH = r"C:\Tools;%USERPROFILE%\bin"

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
        """HKCU\\Software and HKCU\\Environment as {key: {value name: value text}}."""
        keys = {}
        for key in (r"HKCU\Software", r"HKCU\Environment"):
            keys.update(self.export(key))
        return keys

    def export(self, key):
        out = os.path.join(self.prefix, "export.reg")
        # Under a loaded CI machine Wine's reg.exe once failed here with
        # nothing on stderr; the registry is the test's instrument, so it is
        # read again after the prefix has settled, with Wine's errors shown.
        errors = []
        for attempt in range(3):
            env = self.env if attempt == 0 else dict(self.env, WINEDEBUG="err+all")
            result = subprocess.run(["wine", "reg", "export", key, out, "/y"],
                                    env=env, capture_output=True, timeout=120)
            if result.returncode == 0:
                break
            errors.append("(%d) %s" % (result.returncode, result.stderr.decode(errors="replace")))
            self.wait()
        else:
            sys.exit("failed: wine reg export %s, three times:\n%s" % (key, "\n".join(errors)))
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
    """A .reg value as text: "..." strings, dword:NNNNNNNN numbers, and
    hex(2): expandable strings as ("expand", text)."""
    if value.startswith('"'):
        return value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
    if value.startswith("dword:"):
        return int(value[6:], 16)
    if value.startswith("hex(2):"):
        data = bytes(int(b, 16) for b in value[7:].split(",") if b)
        return ("expand", data.decode("utf-16-le").rstrip("\0"))
    return value


def shortcut_strings(data):
    """The string fields of a .lnk file (MS-SHLLINK): name, relative path,
    working folder, arguments, icon location, those it has."""
    flags = struct.unpack_from("<I", data, 20)[0]
    pos = 76
    if flags & 0x1:  # HasLinkTargetIDList
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & 0x2:  # HasLinkInfo
        pos += struct.unpack_from("<I", data, pos)[0]
    unit = 2 if flags & 0x80 else 1  # IsUnicode
    fields = {}
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "working"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            raw = data[pos + 2:pos + 2 + count * unit]
            # (Wine counts the final zero too.)
            fields[name] = raw.decode("utf-16-le" if unit == 2 else "latin-1").rstrip("\0")
            pos += 2 + count * unit
    return fields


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


def check_installed(wine, user, staged, zip_names, zip_path, scr_after, start_folder, user_path):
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
        working = shortcut_strings(data).get("working")
        check(working == start_folder,
              f"the shortcut starts in {working!r}, not {start_folder!r}")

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
        check(default == '"%s"' % progid, f".{extension} is not {progid}")
        check(text(keys.get(CLASSES + "\\" + progid, {}).get("", '""')) == friendly,
              f"{progid} is not named {friendly!r}")
        check(text(keys.get(CLASSES + "\\%s\\DefaultIcon" % progid, {}).get("", '""')) ==
              install + "\\quorvane.exe,-2", f"{progid} has not the picture icon")
        # A double-click runs the one verb, with the file's name quoted.
        verbs = sorted(k[len(CLASSES) + 1:] for k in keys
                       if k.startswith(CLASSES + "\\%s\\shell\\" % progid))
        check(verbs == [progid + s for s in ("\\shell\\open", "\\shell\\open\\command")],
              f"{progid} has the verbs {verbs}")
        command = keys.get(CLASSES + "\\%s\\shell\\open\\command" % progid, {}).get("", '""')
        check(text(command) == '"%s\\quorvane.exe" "%%1"' % install,
              f"{progid}'s open command is {text(command)!r}")
    # .scr is not offered: the editor does not open it.
    scr = {k: v for k, v in keys.items() if ".scr" in k}
    check(scr == scr_after, f".scr's keys are {scr}, expected {scr_after}")

    got = text(keys.get(ENVIRONMENT, {}).get("Path", '""'))
    check(got == user_path, f"PATH is {got!r}, expected {user_path!r}")
    return folder


def cmd_finds_converter(wine, version):
    """cmd started after installing, as a new window is, runs quorvane-convert
    by its name alone."""
    wine.wait()
    result = wine.run("cmd", "/c", "quorvane-convert --version", check_status=False)
    out = result.stdout.decode(errors="replace").strip()
    check(out == "quorvane-convert " + version, f"cmd's quorvane-convert --version: {out!r}")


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
    # for it, a value under .atr, and a PATH.
    for key, name, value in ((UNINSTALL + r"\Other", "DisplayName", "Other"),
                             (CLASSES + r"\.scr", None, "Other.scr"),
                             (CLASSES + r"\.scr\OpenWithProgids", "Other.scr", ""),
                             (CLASSES + r"\.atr", "Content Type", "application/x-other")):
        wine.run("reg", "add", key, *(["/v", name] if name else ["/ve"]), "/d", value, "/f")
    wine.run("reg", "add", ENVIRONMENT, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", USER_PATH, "/f")
    # (Programs itself is left to the installer to make, as on a fresh profile.)
    other = wine.unix(r"C:\users\%s\AppData\Local\Other" % user)
    os.makedirs(other)
    with open(os.path.join(other, "keep.txt"), "w") as f:
        f.write("another program's file\n")
    with open(wine.unix(r"C:\users\%s\AppData\Roaming\Microsoft\Windows\Start Menu\Programs"
                        r"\Other.lnk" % user), "wb") as f:
        f.write(b"another program's shortcut")
    before_keys, before_files = wine.registry(), wine.files()

    install = INSTALL_DIR % user
    pictures = r"C:\users\%s\Pictures" % user
    setup_path = "Z:" + os.path.abspath(setup).replace("/", "\\")
    version = re.fullmatch(r"quorvane-(.+)-windows-x64\.zip", os.path.basename(zip_path))[1]
    wine.run(setup_path, "/S")
    folder = check_installed(wine, user, staged, sorted(staged), zip_path,
                             {k: v for k, v in before_keys.items() if "\\.scr" in k}, pictures,
                             ("expand", USER_PATH + ";" + install))
    cmd_finds_converter(wine, version)
    uninstaller = install + "\\uninstall.exe"
    wine.run(uninstaller, "/S")
    wine.wait()
    for line in differences(before_keys, wine.registry()) + \
            differences(before_files, wine.files()):
        failures.append("after uninstalling: " + line)

    # Once more on a profile with no PATH, no Pictures folder and no .scr key
    # (as on Windows, where scrfile is in HKLM), but with the .scr type an
    # earlier version offered; then a picture the user saved in the program's
    # folder.
    wine.run("reg", "delete", CLASSES + r"\.scr", "/f")
    wine.run("reg", "delete", ENVIRONMENT, "/v", "Path", "/f")
    wine.run("reg", "add", CLASSES + r"\Quorvane.scr", "/ve", "/d", "ZX Spectrum screen", "/f")
    wine.run("reg", "add", CLASSES + r"\.scr\OpenWithProgids", "/v", "Quorvane.scr", "/d", "",
             "/f")
    # A Pictures folder that can be neither found nor made (Wine makes a
    # missing one again, as Windows does).
    wine.run("reg", "add", SHELL_FOLDERS, "/v", "My Pictures", "/t", "REG_EXPAND_SZ", "/d",
             r"Q:\nowhere\Pictures", "/f")
    wine.run(setup_path, "/S")
    check_installed(wine, user, staged, sorted(staged), zip_path, {},
                    r"C:\users\%s\Documents" % user, ("expand", install))
    with open(os.path.join(folder, "mine.53c"), "wb") as f:
        f.write(bytes(768))
    wine.run(uninstaller, "/S")
    wine.wait()
    left = sorted(os.listdir(folder)) if os.path.isdir(folder) else None
    check(left == ["mine.53c"], f"the user's file in the program's folder: folder holds {left}")
    keys = wine.registry()
    left = [k for k in keys if ".scr" in k.lower()]
    check(not left, f"the uninstaller left {left}")
    check("Path" not in keys.get(ENVIRONMENT, {}),
          f"the PATH the installer made was left: {keys.get(ENVIRONMENT)}")

    # /NOPATH: the option left off.
    wine.run("reg", "add", ENVIRONMENT, "/v", "Path", "/d", USER_PATH, "/f")
    wine.run(setup_path, "/S", "/NOPATH")
    got = text(wine.registry().get(ENVIRONMENT, {}).get("Path", '""'))
    check(got == USER_PATH, f"with /NOPATH the PATH became {got!r}")
    wine.run(uninstaller, "/S")
    wine.wait()

    # A PATH longer than the installer can write back whole stays untouched,
    # through installing and uninstalling.
    long_path = ";".join(r"C:\Tools\folder%03d" % n for n in range(60))
    wine.run("reg", "add", ENVIRONMENT, "/v", "Path", "/d", long_path, "/f")
    wine.run(setup_path, "/S")
    got = text(wine.registry().get(ENVIRONMENT, {}).get("Path", '""'))
    check(got == long_path, f"a {len(long_path)}-character PATH became {len(got)} characters")
    wine.run(uninstaller, "/S")
    wine.wait()
    got = text(wine.registry().get(ENVIRONMENT, {}).get("Path", '""'))
    check(got == long_path, f"uninstalling changed a {len(long_path)}-character PATH")

    for message in failures:
        print("FAIL:", message)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)  # the prefix is 700 MB
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
