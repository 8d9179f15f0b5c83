#!/usr/bin/env python3
"""The summary of make test-windows: how many test programs ran under Wine, which failed, which test
functions skipped themselves (with their reason), and which programs did not run and why.

    summarize-wine-tests.py <Windows build results.xml> <Linux driver results.xml> <not-run list>

The results are CTest's JUnit files; the not-run list has one "name<TAB>reason" line per program
that the Windows build leaves out. A missing results file counts as a part that did not run.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

SETUP_TESTS = {"windows_wine_prefix", "windows_wine_end", "wine_prefix", "wine_server_end"}
SKIP_LINE = re.compile(r"^SKIP\s*:\s*(\S+\(.*?\)|\S+)\s+(.*)$")


def read_results(path):
    """(name, state, skipped lines) of each test program in a CTest JUnit file."""
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError):
        return None
    programs = []
    for case in root.iter("testcase"):
        name = case.get("name", "")
        if name in SETUP_TESTS:
            continue
        if case.find("failure") is not None or case.find("error") is not None:
            state = "failed"
        elif case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
            state = "not run"
        else:
            state = "passed"
        output = "".join(node.text or "" for node in case.iter("system-out"))
        skipped = []
        for line in output.splitlines():
            match = SKIP_LINE.match(line.strip())
            if match:
                skipped.append(f"{match.group(1)}: {match.group(2).strip()}")
        programs.append((name, state, skipped))
    return programs


def main():
    windows_results, linux_results, not_run_list = sys.argv[1:4]
    parts = [("Windows build's test programs under Wine", windows_results),
             ("Linux programs driving Windows programs under Wine", linux_results)]
    total = 0
    failed = []
    print()
    print("=" * 72)
    for title, path in parts:
        programs = read_results(path)
        if programs is None:
            print(f"{title}: did not run (no results in {path})")
            continue
        ran = [p for p in programs if p[1] != "not run"]
        total += len(ran)
        passed = sum(1 for p in ran if p[1] == "passed")
        print(f"{title}: {len(ran)} ran, {passed} passed, {len(ran) - passed} failed")
        for name, state, skipped in programs:
            if state == "failed":
                failed.append(name)
            if state == "not run":
                print(f"  not run: {name} (CTest did not start it)")
            for line in skipped:
                print(f"  skipped in {name}: {line}")
    print(f"Test programs run under Wine: {total}" + (f"; failed: {', '.join(failed)}" if failed else ""))
    try:
        with open(not_run_list, encoding="utf-8") as listing:
            left_out = [line.rstrip("\n").split("\t", 1) for line in listing if line.strip()]
    except OSError:
        left_out = []
    if left_out:
        print(f"Not run under Wine ({len(left_out)}), with the reason:")
        for name, reason in left_out:
            print(f"  {name}: {reason}")
    print("=" * 72)


if __name__ == "__main__":
    main()
