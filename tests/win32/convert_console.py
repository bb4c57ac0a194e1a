#!/usr/bin/env python3
"""The converter's console window under Wine: on a console of its own (a
terminal here, as Explorer gives one on Windows) a usage error waits for
Enter; with stdin or stderr redirected it never waits.
  convert_console.py WINE-RUN PREFIX CONVERTER.exe"""
import os
import pty
import re
import select
import subprocess
import sys
import time

wine_run, prefix, exe = sys.argv[1:4]
PROMPT = "PressEntertoclosethiswindow."  # Wine draws the spaces as cursor moves
failures = []

# wine-run.sh makes the prefix; the runs below need the terminal itself.
subprocess.run([wine_run, prefix, exe, "--version"], check=True, capture_output=True)
env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")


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


# Its own console: the message, then the prompt, and it waits for Enter.
master, slave = pty.openpty()
p = subprocess.Popen(["wine", exe], stdin=slave, stdout=slave, stderr=slave, env=env)
os.close(slave)
seen = shown(read_until(master, p, PROMPT, 60))
if "expectedINPUTandOUTPUT" not in seen or PROMPT not in seen:
    failures.append(f"no usage error and prompt on its own console: {seen!r}")
elif p.poll() is not None:
    failures.append(f"ended with {p.returncode} before Enter")
# Wine's console drops keys typed before the program reads: Enter until it ends.
for _ in range(120):
    if p.poll() is not None:
        break
    os.write(master, b"\r")
    time.sleep(0.5)
if p.poll() is None:
    p.kill()
    failures.append("still waiting after Enter")
elif p.returncode != 2:
    failures.append(f"ended with {p.returncode} after Enter, not 2")
os.close(master)

# Redirected stdin (kept open, so a wait would hang) or stderr: no wait.
for redirected in ("stdin", "stderr"):
    master, slave = pty.openpty()
    streams = {"stdin": slave, "stdout": slave, "stderr": slave}
    streams[redirected] = subprocess.PIPE
    p = subprocess.Popen(["wine", exe], env=env, **streams)
    os.close(slave)
    try:
        p.wait(60)
        output = shown(read_until(master, p, PROMPT, 1))
        if redirected == "stderr":
            output += shown(p.stderr.read())
        if p.returncode != 2 or PROMPT in output:
            failures.append(f"{redirected} redirected: status {p.returncode}, {output!r}")
    except subprocess.TimeoutExpired:
        p.kill()
        failures.append(f"waited with {redirected} redirected")
    if p.stdin:
        p.stdin.close()
    os.close(master)

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
