"""Runs one file of Python test cases as one CTest test, so that what it did not check shows:

    runner.py FILE [unittest arguments...]
    runner.py FILE --classes NAME...    (fails unless NAME... are the file's classes of cases)

Every case is named with its outcome (unittest's -v), and the cases that were skipped are
listed again at the end, each with its reason. When MIRTH_REPORT_DIR is set, the counts and the
skipped cases also go to MIRTH_REPORT_DIR/<MIRTH_TEST_NAME>.json, where scripts/test gathers
them for its closing list. A file whose every case was skipped exits with SKIP_STATUS, which
CTest is told to show as a skip; one that ran some cases and skipped others passes, and is
listed."""

import importlib.util
import json
import os
import sys
import unittest

SKIP_STATUS = 77


def load(path):
    """The test file as a module of its own name, its folder first on the import path (for the
    helpers beside it), without running what it does as a script."""
    folder, base = os.path.split(os.path.abspath(path))
    sys.path.insert(0, folder)
    name = os.path.splitext(base)[0]
    found = importlib.util.spec_from_file_location(name, os.path.join(folder, base))
    module = importlib.util.module_from_spec(found)
    sys.modules[name] = module
    found.loader.exec_module(module)
    return module


def write_report(result, skipped):
    folder = os.environ.get("MIRTH_REPORT_DIR")
    name = os.environ.get("MIRTH_TEST_NAME")
    if not folder or not name:
        return
    os.makedirs(folder, exist_ok=True)
    report = {
        "test": name,
        "ran": result.testsRun,
        "failed": len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses),
        "skipped": skipped,
    }
    with open(os.path.join(folder, name + ".json"), "w") as f:
        json.dump(report, f, indent=1)


def test_classes(module):
    """The names of the classes of test cases the file defines (not those it imports)."""
    loader = unittest.TestLoader()
    return {name for name, value in vars(module).items()
            if isinstance(value, type) and issubclass(value, unittest.TestCase)
            and value.__module__ == module.__name__ and loader.getTestCaseNames(value)}


def check_classes(module, listed):
    """A file run class by class: every class with cases must be listed, or it never runs."""
    found = test_classes(module)
    if found != set(listed):
        print(f"classes with cases: {sorted(found)}; registered: {sorted(listed)}",
              file=sys.stderr)
        return 1
    return 0


def main(argv):
    if len(argv) < 2:
        sys.exit("usage: runner.py FILE [unittest arguments...] | FILE --classes NAME...")
    module = load(argv[1])
    if argv[2:3] == ["--classes"]:
        return check_classes(module, argv[3:])
    program = unittest.main(module=module, argv=[argv[1]] + argv[2:], exit=False)
    result = program.result
    skipped = [[test.id(), reason] for test, reason in result.skipped]
    if skipped:
        print(f"\n{len(skipped)} of {result.testsRun} cases skipped:", file=sys.stderr)
        for name, reason in skipped:
            print(f"  SKIPPED {name}: {reason}", file=sys.stderr)
    write_report(result, skipped)
    if not result.wasSuccessful():
        return 1
    # Skips of sub-tests count apart from their case, so "every case" means: nothing ran that
    # was not skipped.
    whole = {test.id() for test, _ in result.skipped if not hasattr(test, "test_case")}
    if result.testsRun and len(whole) == result.testsRun:
        return SKIP_STATUS
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
