#!/usr/bin/env python3
"""Writes SITE/sw.js from the template with the list of every file of the
site and a cache name made from their contents: web-service-worker.py
TEMPLATE SITE [LATER...]. The files named LATER (paths in the site) are
listed apart, to be kept once a page is idle rather than at install."""
import hashlib
import json
import pathlib
import sys

template, site = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
later = sys.argv[3:]
files = sorted(p.relative_to(site).as_posix() for p in site.rglob("*")
               if p.is_file() and p.name != "sw.js")
missing = set(later) - set(files)
if missing:
    sys.exit("web-service-worker: not in the site: " + ", ".join(sorted(missing)))
digest = hashlib.sha256()
for name in files:
    digest.update(name.encode() + b"\0" + (site / name).read_bytes())
text = template.read_text()
text = text.replace("@FILES@", json.dumps(["./"] + [f for f in files if f not in later]))
text = text.replace("@LATER@", json.dumps(later))
text = text.replace("@VERSION@", digest.hexdigest()[:16])
(site / "sw.js").write_text(text)
