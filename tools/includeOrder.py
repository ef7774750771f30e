#!/usr/bin/env python3
"""The include order of the game's folders.

    tools/includeOrder.py [--clean FOLDER,FOLDER...] [--quiet] [SOURCE_DIR]

The folders stand in one order, each on the ones before it:

    platform < shell < net/zacket < core < display < gumps < world < net
             < screens < ai < game

Every `#include "folder/..."` in a folder's sources that names a folder
later in the order goes upward.  The script lists each such include
("FILE:LINE: upward to FOLDER: TEXT"), then the count per pair of folders
("upward FROM -> TO: N") and the total.  A folder on the clean list must
have none: the script exits with 1 when one of them does, 0 otherwise, and
2 when the source tree cannot be read.  The clean list is the table CLEAN
below, or the folders given with --clean.  An include listed in KNOWN is
counted and shown as known but does not fail the check; mend it and remove
its line.  So is every upward include of a file listed in KNOWN_FILES (files
still to move out of their clean folder).
"""

import os
import re
import sys

# The order, lowest first.  A folder that does not exist yet is simply empty.
ORDER = ["platform", "shell", "net/zacket", "core", "display", "gumps", "world", "net", "screens", "ai", "game"]

# The folders that must include nothing above them.
CLEAN = ["platform", "shell", "net/zacket"]

# Upward includes of a clean folder that are still to be mended, as
# (file, included file).
KNOWN = {
    # The options' hooks default to the fort's title and the lag pattern, and
    # a new chat log is opened as the options are read.
    ("shell/options.cpp", "core/fortSpec.h"),
    ("shell/options.cpp", "net/zacket/transceiver.h"),
    ("shell/options.cpp", "screens/chatgump.h"),
    # The link table reads the player list and the client state.
    ("net/zacket/ztrans.cpp", "core/Player.h"),
    ("net/zacket/ztrans.cpp", "net/localFiles.h"),
    ("net/zacket/ztrans.cpp", "net/loginStatus.h"),
    ("net/zacket/ztrans.cpp", "net/state.h"),
}

# Files of a clean folder that are still to move out of it, as a whole: each
# of their upward includes is counted as known.
KNOWN_FILES = {
    # The installation of the modules' services and the table of hooks.
    "shell/gameServices.cpp",
    "shell/hookTable.cpp",
}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(path):
    """The folder of the order a path (relative to the source tree) lies in,
    the deepest that matches, or None."""
    best = None
    for folder in ORDER:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def scan(source_dir):
    """Yields (file, line number, included path, from folder, to folder) for
    every upward include."""
    rank = {folder: i for i, folder in enumerate(ORDER)}
    for top in sorted({folder.split("/")[0] for folder in ORDER}):
        root = os.path.join(source_dir, top)
        if not os.path.isdir(root):
            continue
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, source_dir).replace(os.sep, "/")
                source_folder = folder_of(rel)
                if source_folder is None:
                    continue
                try:
                    with open(full, encoding="utf-8", errors="replace") as f:
                        lines = f.readlines()
                except OSError as e:
                    print(f"ERROR in includeOrder: cannot read {rel}: {e.strerror}", file=sys.stderr)
                    continue
                for number, line in enumerate(lines, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    included = os.path.normpath(m.group(1)).replace(os.sep, "/")
                    target = folder_of(included)
                    if target is None or rank[target] <= rank[source_folder]:
                        continue
                    yield rel, number, included, source_folder, target


def main(argv):
    clean = list(CLEAN)
    quiet = False
    source_dir = None
    args = argv[1:]
    while args:
        arg = args.pop(0)
        if arg == "--clean":
            if not args:
                print("ERROR in includeOrder: --clean needs a list of folders", file=sys.stderr)
                return 2
            clean = [f for f in args.pop(0).split(",") if f]
        elif arg.startswith("--clean="):
            clean = [f for f in arg[len("--clean="):].split(",") if f]
        elif arg == "--quiet":
            quiet = True
        elif arg in ("-h", "--help"):
            print(__doc__)
            return 0
        elif source_dir is None and not arg.startswith("-"):
            source_dir = arg
        else:
            print(f"ERROR in includeOrder: unknown argument {arg}", file=sys.stderr)
            return 2
    for folder in clean:
        if folder not in ORDER:
            print(f"ERROR in includeOrder: {folder} is not one of {' '.join(ORDER)}", file=sys.stderr)
            return 2
    if source_dir is None:
        source_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if not os.path.isdir(source_dir):
        print(f"ERROR in includeOrder: no source tree at {source_dir}", file=sys.stderr)
        return 2

    counts = {}
    failures = 0
    known = 0
    for rel, number, included, source_folder, target in scan(source_dir):
        counts[(source_folder, target)] = counts.get((source_folder, target), 0) + 1
        mark = ""
        if source_folder in clean:
            if (rel, included) in KNOWN or rel in KNOWN_FILES:
                known += 1
                mark = " (known)"
            else:
                failures += 1
                mark = " (not allowed)"
        if not quiet or mark == " (not allowed)":
            print(f"{rel}:{number}: upward to {target}: {included}{mark}")

    rank = {folder: i for i, folder in enumerate(ORDER)}
    total = 0
    for (source_folder, target), n in sorted(counts.items(), key=lambda p: (rank[p[0][0]], rank[p[0][1]])):
        print(f"upward {source_folder} -> {target}: {n}")
        total += n
    print(f"upward includes: {total}; from the clean folders ({', '.join(clean)}): "
          f"{failures} not allowed, {known} known")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
