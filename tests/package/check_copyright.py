#!/usr/bin/python3
"""Checks an installed Debian copyright file: it parses as the machine-readable
format (DEP-5), every file is under one licence that has its text in the file,
and that text and the copyright holder are the ones in LICENSE.
    check_copyright.py COPYRIGHT LICENSE"""

import sys

from debian import copyright


def main():
    path, licence_path = sys.argv[1:3]
    with open(path) as f:
        parsed = copyright.Copyright(f, strict=True)
    with open(licence_path) as f:
        licence = f.read().split("\n")
    notice = next(line for line in licence if line.startswith("Copyright (c) "))
    body = "\n".join(licence[licence.index(notice) + 1:]).strip()

    problems = []
    if parsed.header.upstream_name != "quorvane":
        problems.append("Upstream-Name is %r" % parsed.header.upstream_name)
    files = list(parsed.all_files_paragraphs())
    if [p.files for p in files] != [("*",)]:
        problems.append("Files paragraphs are %r, not one for *" % [p.files for p in files])
    else:
        if files[0].copyright != notice[len("Copyright (c) "):]:
            problems.append("Copyright %r does not match LICENSE's %r" % (files[0].copyright, notice))
        name = files[0].license.synopsis
        texts = [p.license for p in parsed.all_license_paragraphs() if p.license.synopsis == name]
        if len(texts) != 1:
            problems.append("no single stand-alone License paragraph for %s" % name)
        elif texts[0].text.strip() != body:
            problems.append("the %s text differs from LICENSE" % name)
    for p in problems:
        print("FAIL: copyright: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
