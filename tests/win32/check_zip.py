#!/usr/bin/env python3
"""The Windows zip as scripts/build-windows.sh packs it: the two programs, the
user's README (not the developer's) and the licence, both as Windows text.
  check_zip.py ZIP README-windows.txt LICENSE
Exits 77 (skipped) when the zip has not been packed in this build folder."""
import os
import sys
import zipfile

zip_path, readme, licence = sys.argv[1:4]
if not os.path.exists(zip_path):
    print(f"no {zip_path}: run scripts/build-windows.sh")
    sys.exit(77)
folder = os.path.basename(zip_path)[:-len(".zip")]
failures = []
with zipfile.ZipFile(zip_path) as z:
    names = sorted(n for n in z.namelist() if not n.endswith("/"))
    wanted = sorted(f"{folder}/{n}" for n in
                    ("quorvane.exe", "quorvane-convert.exe", "README.txt", "LICENSE.txt"))
    if names != wanted:
        failures.append(f"zip holds {names}, not {wanted}")
    for inside, source in (("README.txt", readme), ("LICENSE.txt", licence)):
        with open(source, "rb") as f:
            lines = f.read().decode("utf-8").splitlines()
        text = z.read(f"{folder}/{inside}").decode("utf-8")
        if "\n" in text.replace("\r\n", "") or not text.endswith("\r\n"):
            failures.append(f"{inside} has lines not ended by CRLF")
        if text.split("\r\n")[:-1] != lines:
            failures.append(f"{inside} is not {source}")
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
