#!/usr/bin/env python3
"""Sums gtest's XML reports of a test run: how many cases ran, in how many processes, and how they ended."""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path


def main() -> int:
    reports = sorted(Path(sys.argv[1]).rglob("*.xml")) if len(sys.argv) > 1 else []
    ran = failed = skipped = disabled = unreadable = 0
    for report in reports:
        try:
            root = ET.parse(report).getroot()
        except ET.ParseError:
            unreadable += 1  # a process that died before gtest finished its report
            continue
        ran += int(root.get("tests", 0))
        failed += int(root.get("failures", 0)) + int(root.get("errors", 0))
        disabled += int(root.get("disabled", 0))
        skipped += sum(1 for case in root.iter("testcase") if case.get("result") == "skipped")
    line = f"{ran} test cases ran in {len(reports)} processes: {failed} failed, {skipped} skipped, {disabled} disabled"
    if unreadable:
        line += f", {unreadable} reports unreadable"
    print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
