#!/usr/bin/env python3
"""Counts the includes between the area folders of src/ and checks that they run one way.

Prints one line per folder pair ("from -> to: count"), then every pair of folders that include
each other and every include that runs against the layering below. Exits 1 when there is any.
"""
import collections
import pathlib
import re
import sys

# Higher layers may include lower ones; folders of one layer may include each other one way.
LAYERS = {
    "app": 5,
    "projects": 4,
    "workspace/window": 3,
    "workspace/orchestration": 2,
    "standin": 1,
    "widgets": 0,
    "service": 0,
    "common": 0,
}
STORE_LAYER = 1  # every other folder: the stores and logic of one area

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def area(path: pathlib.PurePath) -> str:
    parts = path.parts[:-1]
    if not parts:
        return "."
    return "/".join(parts[:2]) if parts[0] == "workspace" else parts[0]


def layer(folder: str) -> int:
    return LAYERS.get(folder, STORE_LAYER)


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    sources = {p.relative_to(src) for p in src.rglob("*") if p.suffix in {".h", ".cpp"}}
    edges = collections.Counter()
    for source in sources:
        for target in INCLUDE.findall((src / source).read_text(encoding="utf-8", errors="replace")):
            target = pathlib.PurePath(target)
            if target in sources and area(target) != area(source):
                edges[(area(source), area(target))] += 1

    for (a, b), count in sorted(edges.items()):
        print(f"{a} -> {b}: {count}")

    problems = []
    for (a, b) in sorted(edges):
        if a < b and (b, a) in edges:
            problems.append(f"{a} <-> {b} include each other")
        if a != "." and layer(a) < layer(b):
            problems.append(f"{a} -> {b} runs against the layering")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
