#!/usr/bin/env python3
"""Gathers the licence texts of the Qt that a build compiled.

    qt-licences.py SOURCE BUILD DEST

SOURCE is an unpacked qtbase source tree, BUILD its finished Ninja build.
Qt names the third-party code it carries in qt_attribution.json files; a
component counts when the build compiled or included one of its files
(the build's dependency log lists every file each object was made from).
Copies Qt's own licences, each used component's licence files and Debian's
copyright file into DEST, and writes DEST/components.txt: one line per
component, "name<TAB>licence<TAB>file, file...", the files relative to DEST.
"""
import json
import os
import re
import shutil
import subprocess
import sys

# Qt itself is under the LGPL version 3, whose text builds on the GPL's.
QT_OWN_LICENCES = ["LGPL-3.0-only.txt", "GPL-3.0-only.txt"]


def files_used(source, build):
    """Every file under source that went into an object of the build."""
    deps = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True,
                          capture_output=True, text=True).stdout
    used = set()
    for line in deps.splitlines():
        if not line.startswith("    "):
            continue
        path = os.path.normpath(os.path.join(build, line.strip()))
        if path.startswith(source + os.sep):
            used.add(path)
    return used


def attributions(source):
    """(folder, entry) for every attribution in the source tree."""
    for folder, _, names in os.walk(source):
        if "qt_attribution.json" not in names:
            continue
        with open(os.path.join(folder, "qt_attribution.json"), encoding="utf-8") as f:
            # the files hold line breaks inside strings
            data = json.loads(f.read(), strict=False)
        for entry in data if isinstance(data, list) else [data]:
            yield folder, entry


def entry_files(folder, entry):
    """The files or the folder an entry covers."""
    base = os.path.normpath(os.path.join(folder, entry.get("Path", "")))
    if "Files" in entry:
        return [os.path.join(base, name) for name in entry["Files"].split()], None
    return [], base


def is_used(folder, entry, used):
    files, tree = entry_files(folder, entry)
    if files:
        return any(f in used for f in files)
    return any(path.startswith(tree + os.sep) for path in used)


def referred_files(folder, licence_files):
    """Licence texts of the component that its licence files name, as
    FreeType's names `docs/FTL.TXT` and `docs/GPLv2.TXT`."""
    referred = []
    for name in licence_files:
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            for path in re.findall(r"`([\w./-]+)`", f.read()):
                if (re.search(r"LICEN[CS]E|COPYING|FTL|GPL", os.path.basename(path), re.I)
                        and path not in referred and path not in licence_files
                        and os.path.isfile(os.path.join(folder, path))):
                    referred.append(path)
    return referred


def main():
    source, build, dest = (os.path.abspath(a) for a in sys.argv[1:4])
    os.makedirs(dest, exist_ok=True)
    used = files_used(source, build)
    if not used:
        sys.exit("the build's dependency log names no source file")
    lines = []
    for name in QT_OWN_LICENCES:
        shutil.copy(os.path.join(source, "LICENSES", name), dest)
    lines.append("Qt\tLGPL-3.0-only\t" + ", ".join(QT_OWN_LICENCES))
    shutil.copy(os.path.join(source, "debian", "copyright"), os.path.join(dest, "debian-copyright.txt"))
    lines.append("Qt: Debian's copyright file of qt6-base\tDebian copyright-format 1.0\tdebian-copyright.txt")
    seen = set()
    for folder, entry in sorted(attributions(source), key=lambda a: a[1].get("Id", "")):
        if not is_used(folder, entry, used) or entry["Id"] in seen:
            continue
        seen.add(entry["Id"])
        licence_files = entry.get("LicenseFiles") or entry.get("LicenseFile", "").split()
        licence_files = licence_files + referred_files(folder, licence_files)
        copied = []
        for index, name in enumerate(licence_files):
            suffix = "" if len(licence_files) == 1 else "-" + re.sub(r"\W+", "-", os.path.basename(name))
            target = entry["Id"] + suffix + ".txt"
            shutil.copy(os.path.join(folder, name), os.path.join(dest, target))
            copied.append(target)
        lines.append("%s\t%s\t%s" % (entry["Name"], entry.get("LicenseId", entry.get("License", "")), ", ".join(copied)))
    with open(os.path.join(dest, "components.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
