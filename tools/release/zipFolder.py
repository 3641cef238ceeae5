#!/usr/bin/env python3
"""Writes a zip archive of one folder whose bytes depend only on the names, contents and execute
bits of its files: members in name order, every time stamp SOURCE_DATE_EPOCH (from 1980 on, the
first time a zip can hold), Unix modes 0755 for folders and executables and 0644 for other files,
no extra fields, deflate at level 9.

    zipFolder.py ARCHIVE ROOT FOLDER    archives ROOT/FOLDER as FOLDER/...
"""

import os
import sys
import time
import zipfile

ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def members(root, folder):
    """Every folder and file below root/folder, as archive names, in name order."""
    names = []
    for directory, subdirectories, files in os.walk(os.path.join(root, folder)):
        relative = os.path.relpath(directory, root).replace(os.sep, "/")
        names.append(relative + "/")
        names.extend(relative + "/" + name for name in files)
        subdirectories.sort()
    return sorted(names)


def main():
    archive, root, folder = sys.argv[1:4]
    stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), ZIP_EPOCH))[:6]
    with zipfile.ZipFile(archive, "w") as zipped:
        for name in members(root, folder):
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = 3  # Unix, so that the modes below are read
            path = os.path.join(root, name)
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10  # and the folder flag
                zipped.writestr(info, b"")
                continue
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as source:
                zipped.writestr(info, source.read(), compresslevel=9)


if __name__ == "__main__":
    main()
