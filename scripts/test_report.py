#!/usr/bin/env python3
"""What one test run did not check: scripts/test_report.py [--counts] LABEL BUILD_DIR

Reads what CTest wrote of the run (BUILD_DIR/test-report/ctest.xml, its JUnit report) and
what each Python test file wrote of its cases (BUILD_DIR/test-report/NAME.json, see
tests/e2e/runner.py), then prints every skipped case with its reason and one line of counts,
cases rather than CTest tests: a Python file counts each of its cases, so one that ran ten and
skipped two shows two skips, where CTest shows one pass. --counts prints the line of counts
alone."""

import json
import os
import re
import sys
import xml.etree.ElementTree as ElementTree


def gtest_reason(output):
    """The message GTEST_SKIP() gave: the lines between "FILE:LINE: Skipped" and the
    "[  SKIPPED ]" line."""
    found = re.search(r": Skipped\n(.*?)\n?\[  SKIPPED \]", output, re.S)
    if found and found.group(1).strip():
        return " ".join(found.group(1).split())
    return None


def main(label, build, counts_only=False):
    folder = os.path.join(build, "test-report")
    junit = os.path.join(folder, "ctest.xml")
    if not os.path.exists(junit):
        print(f"{label}: no test report at {junit}", file=sys.stderr)
        return 1
    reports = {}
    for name in os.listdir(folder):
        if name.endswith(".json"):
            with open(os.path.join(folder, name)) as f:
                report = json.load(f)
            reports[report["test"]] = report

    passed = failed = 0
    skipped = []  # (CTest test, case or None, reason)
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        name = case.get("name")
        output = case.findtext("system-out") or ""
        report = reports.get(name)
        if report is not None:
            for case_name, reason in report["skipped"]:
                skipped.append((name, case_name, reason))
            failed += report["failed"]
            passed += max(report["ran"] - len(report["skipped"]) - report["failed"], 0)
            if case.get("status") == "fail" and not report["failed"]:
                failed += 1  # the file itself failed: it crashed, or timed out
            continue
        if case.get("status") == "run":
            passed += 1
        elif case.get("status") == "fail":
            failed += 1
        else:
            mark = case.find("skipped")
            why = gtest_reason(output) or (mark.get("message") if mark is not None else None)
            skipped.append((name, None, why or "no reason given"))

    if counts_only:
        pass
    elif skipped:
        print(f"\n{label}: {len(skipped)} cases skipped, not checked:")
        for test, case_name, reason in skipped:
            where = f"{test}: {case_name}" if case_name else test
            print(f"  {where}: {reason}")
    else:
        print(f"\n{label}: no case skipped")
    print(f"{label}: {passed + len(skipped) + failed} cases: {passed} passed, "
          f"{len(skipped)} skipped, {failed} failed")
    return 0


if __name__ == "__main__":
    arguments = sys.argv[1:]
    counts = arguments[:1] == ["--counts"]
    if counts:
        arguments = arguments[1:]
    if len(arguments) != 2:
        sys.exit("usage: test_report.py [--counts] LABEL BUILD_DIR")
    sys.exit(main(arguments[0], arguments[1], counts))
