#!/usr/bin/env python3
"""The converter on the Windows console under Wine. On a console of its own
(a terminal here, as Explorer gives one on Windows): no arguments show the
help, a usage error its message, files dropped on it convert each beside
itself, a non-ASCII name shows as typed (UTF-16 to the console, where UTF-8
bytes would show "Ã†rÃ¸"), and it waits for Enter. Redirected, it never
waits, "/?" prints the help, a name alone converts beside itself, and
messages are UTF-8 bytes.
  convert_console.py WINE-RUN PREFIX CONVERTER.exe"""
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time

wine_run, prefix, exe = sys.argv[1:4]
PROMPT = "PressEntertoclosethiswindow."  # Wine draws the spaces as cursor moves
NAME = "\u00c6r\u00f8.atr"  # Ærø
failures = []

# wine-run.sh makes the prefix; the runs below need the terminal itself.
subprocess.run([wine_run, prefix, exe, "--version"], check=True, capture_output=True)
env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", LC_ALL="C.UTF-8")
work = tempfile.mkdtemp(prefix="quorvane-console-")


def shown(data):
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\s", "", data.decode("utf-8", "replace"))


def read_until(fd, process, text, seconds):
    data = b""
    deadline = time.time() + seconds
    while time.time() < deadline and text not in shown(data):
        if select.select([fd], [], [], 0.5)[0]:
            try:
                data += os.read(fd, 4096)
            except OSError:
                break
        elif process.poll() is not None:
            break
    return data


def on_own_console(*args):
    """What it shows up to the prompt, whether it then waits, and its status
    once Enter is pressed."""
    master, slave = pty.openpty()
    p = subprocess.Popen(["wine", exe, *args], stdin=slave, stdout=slave, stderr=slave,
                         env=env, cwd=work)
    os.close(slave)
    seen = shown(read_until(master, p, PROMPT, 60))
    waiting = p.poll() is None
    # Wine's console drops keys typed before the program reads: Enter until it ends.
    for _ in range(120):
        if p.poll() is not None:
            break
        os.write(master, b"\r")
        time.sleep(0.5)
    if p.poll() is None:
        p.kill()
        failures.append(f"{args}: still waiting after Enter")
    p.wait()
    os.close(master)
    return seen, waiting, p.returncode


def redirected(*args):
    return subprocess.run(["wine", exe, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          env=env, cwd=work, timeout=120)


def write(name, data):
    with open(os.path.join(work, name), "wb") as f:
        f.write(data)


def read(name):
    path = os.path.join(work, name)
    return open(path, "rb").read() if os.path.exists(path) else None


def expect_own_console(args, texts, status):
    seen, waiting, code = on_own_console(*args)
    for text in texts + [PROMPT]:
        if text not in seen:
            failures.append(f"{args}: no {text!r} on its own console: {seen!r}")
    if not waiting:
        failures.append(f"{args}: ended with {code} before Enter")
    if code != status:
        failures.append(f"{args}: ended with {code} after Enter, not {status}")
    return seen


# A double-click: the short help, whole above the prompt that ends it, then
# the wait; a usage error: its message and the hint that names "/?".
seen = expect_own_console([], ["Usage:quorvane-convert[OPTIONS]INPUTOUTPUT"], 0)
short = "Dropphotosorpicturesonquorvane-convert.exe"
if short not in seen or not seen.rstrip().endswith(PROMPT) or "--dither" in seen:
    failures.append(f"double-click: not the short help, then the prompt: {seen!r}")
expect_own_console(["--fit", "squash", "a.atr"],
                   ["unknownvalue'squash'for--fit", "Try'quorvane-convert/?'formoreinformation."], 2)

# The name through the console's UTF-16 call, not as bytes in its code page.
for args in ([NAME], ["--to", "53c", NAME]):  # a message alone, and a batch's
    seen = expect_own_console(args, [f"quorvane-convert:{NAME}:Nosuchfileordirectory"], 1)
    if "\u00c3" in seen:
        failures.append(f"{args}: the name showed as UTF-8 bytes: {seen!r}")

# Two files dropped on the program: each beside itself, neither written over,
# as each converts alone (the references, by INPUT OUTPUT, redirected).
write("first.atr", bytes(range(256)) * 3)
write("second.atr", bytes([0x47]) * 768)
for name in ("first", "second"):
    result = redirected(f"{name}.atr", f"{name}-reference.53c")
    if result.returncode != 0:
        failures.append(f"{name}.atr to its reference: {result.returncode} {result.stderr!r}")
expect_own_console(["first.atr", "second.atr"], [], 0)
for name in ("first", "second"):
    if read(f"{name}.53c") is None or read(f"{name}.53c") != read(f"{name}-reference.53c"):
        failures.append(f"dropped {name}.atr: no {name}.53c like the reference beside it")
if read("second.atr") != bytes([0x47]) * 768:
    failures.append("the second dropped file was written over")

# Redirected: "/?" is the help on stdout, a name alone converts beside itself,
# and a message is UTF-8 bytes. Never a wait (stdin would give EOF at once).
help_text = redirected("/?").stdout
if not help_text.startswith(b"Usage: quorvane-convert"):
    failures.append(f"/?: {help_text[:80]!r}")
for switch in ("-?", "/h", "/help", "/HELP", "/H"):
    result = redirected(switch, "ignored.atr")
    if result.returncode != 0 or result.stdout != help_text:
        failures.append(f"{switch}: status {result.returncode}, {result.stdout[:80]!r}")
if max(len(line) for line in help_text.decode().splitlines()) > 79:
    failures.append("a help line is wider than 79 columns")
write("alone.atr", bytes(range(256)) * 3)
result = redirected("alone.atr")
if result.returncode != 0 or read("alone.53c") != read("first-reference.53c"):
    failures.append(f"alone.atr: status {result.returncode}, {result.stderr!r}")
result = redirected(NAME)
if result.returncode != 1 or f"{NAME}: No such file".encode() not in result.stderr:
    failures.append(f"{NAME} redirected: status {result.returncode}, {result.stderr!r}")

# Redirected stdin (kept open, so a wait would hang) or stderr: no wait.
for stream in ("stdin", "stderr"):
    master, slave = pty.openpty()
    streams = {"stdin": slave, "stdout": slave, "stderr": slave}
    streams[stream] = subprocess.PIPE
    p = subprocess.Popen(["wine", exe, "--fit", "squash", "a.atr"], env=env, cwd=work,
                         **streams)
    os.close(slave)
    try:
        p.wait(60)
        output = shown(read_until(master, p, PROMPT, 1))
        if stream == "stderr":
            output += shown(p.stderr.read())
        if p.returncode != 2 or PROMPT in output:
            failures.append(f"{stream} redirected: status {p.returncode}, {output!r}")
    except subprocess.TimeoutExpired:
        p.kill()
        failures.append(f"waited with {stream} redirected")
    if p.stdin:
        p.stdin.close()
    os.close(master)

for failure in failures:
    print("FAIL:", failure)
subprocess.run(["rm", "-rf", work])
sys.exit(1 if failures else 0)
