#!/usr/bin/env python3
"""Checks the layering rule: a component uses only the components before it in
ZOVIDA_COMPONENTS (root CMakeLists.txt).

Fails, naming the file, the line and the header, on every include of a header that belongs to a
component listed later (also inside __has_include). Fails too on a listed folder that does not
exist and on a folder with a CMakeLists.txt that lies in no listed component. Headers that belong
to no component (the standard library, third-party libraries) are not checked.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
INCLUDE = re.compile(r'^\s*#\s*(?:include|if\s+__has_include|elif\s+__has_include)\s*\(?\s*"([^"]+)"')


def components():
    text = open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8").read()
    match = re.search(r"set\(ZOVIDA_COMPONENTS\s+(.*?)\)", text, re.S)
    if not match:
        sys.exit("check-layering: no ZOVIDA_COMPONENTS in CMakeLists.txt")
    return [line.split("#")[0].strip() for line in match.group(1).splitlines() if line.split("#")[0].strip()]


def tracked_files():
    out = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                         check=True, capture_output=True).stdout.decode()
    return [f for f in out.split("\0") if f and os.path.exists(os.path.join(ROOT, f))]


def owner(path, order):
    """The component a path belongs to: the longest listed folder that contains it."""
    best = None
    for component in order:
        if path == component or path.startswith(component + "/"):
            if best is None or len(component) > len(best):
                best = component
    return best


def main():
    order = components()
    index = {component: i for i, component in enumerate(order)}
    failures = []

    for component in order:
        if not os.path.isdir(os.path.join(ROOT, component)):
            failures.append(f"CMakeLists.txt: ZOVIDA_COMPONENTS lists {component}, which does not exist")

    files = tracked_files()
    for f in files:
        if os.path.basename(f) == "CMakeLists.txt" and os.path.dirname(f) and owner(os.path.dirname(f), order) is None:
            failures.append(f"{f}: {os.path.dirname(f)} is in no component of ZOVIDA_COMPONENTS")

    # Header name -> the components that have a header of that name.
    headers = {}
    for f in files:
        if f.endswith(".h"):
            component = owner(f, order)
            if component is not None:
                headers.setdefault(os.path.basename(f), set()).add(component)

    for f in files:
        if not f.endswith((".cpp", ".h", ".c")):
            continue
        component = owner(f, order)
        if component is None:
            continue
        try:
            lines = open(os.path.join(ROOT, f), encoding="utf-8", errors="replace").read().splitlines()
        except OSError:
            continue
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = os.path.basename(match.group(1))
            owners = headers.get(name)
            if not owners or any(index[o] <= index[component] for o in owners):
                continue
            later = min(owners, key=lambda o: index[o])
            failures.append(f"{f}:{number}: includes \"{match.group(1)}\" of {later}, which comes after {component} in ZOVIDA_COMPONENTS")

    for failure in failures:
        print(f"check-layering: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
