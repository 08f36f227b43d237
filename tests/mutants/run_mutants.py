#!/usr/bin/env python3
"""Applies each mutation of mutants.txt to a copy of the tree, builds only what
changed, runs the tests of the write (ctest -L write) and fails when any mutant
survives them or no longer applies. Usage: run_mutants.py SOURCE WORK"""

import os
import shutil
import subprocess
import sys
import time


def read_rows(path):
    rows, row = [], {}
    for line in open(path, encoding="utf-8").read().split("\n") + [""]:
        if line.startswith("#"):
            continue
        if not line.strip():
            if row:
                rows.append(row)
            row = {}
            continue
        key, _, value = line.partition(":")
        row[key] = value[1:] if value.startswith(" ") else value
    for row in rows:
        for key in ("find", "replace"):
            row[key] = row.get(key, "").replace("\\n", "\n")
    return rows


def run(command, cwd, log):
    with open(log, "a", encoding="utf-8") as out:
        out.write("$ " + " ".join(command) + "\n")
        out.flush()
        return subprocess.run(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT).returncode


def main():
    source, work = map(os.path.abspath, sys.argv[1:3])
    tree, build, log = os.path.join(work, "tree"), os.path.join(work, "build"), os.path.join(work, "log.txt")
    os.makedirs(work, exist_ok=True)
    open(log, "w").close()
    # The tree as git has it, copied anew; the build kept, so that only what a
    # mutation changes is built again.
    shutil.rmtree(tree, ignore_errors=True)
    files = subprocess.run(["git", "ls-files", "-z"], cwd=source, check=True, capture_output=True).stdout
    for name in filter(None, files.decode().split("\0")):
        os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
        shutil.copy2(os.path.join(source, name), os.path.join(tree, name))
    # The user interface is configured for the store's driver, which stores
    # the placement as the window does; only what the tests of the write run
    # is built.
    build_tests = ["cmake", "--build", build, "--target", "write_tests"]
    if run(["cmake", "-S", tree, "-B", build, "-G", "Ninja", "-DPELNAX_BUILD_GUI=ON", "-DPELNAX_BUILD_TESTS=ON",
            "-DPELNAX_WERROR=ON"], tree, log) != 0 or run(build_tests, tree, log) != 0:
        print("FAIL: the unmutated tree does not build; see " + log)
        return 1
    ctest = ["ctest", "--test-dir", build, "-L", "write", "-j", str(os.cpu_count()), "--timeout", "300"]
    if run(ctest, tree, log) != 0:
        print("FAIL: the tests of the write fail on the unmutated tree; see " + log)
        return 1
    rows = read_rows(os.path.join(tree, "tests", "mutants", "mutants.txt"))
    failed = 0
    for number, row in enumerate(rows, 1):
        path = os.path.join(tree, row["file"])
        text = open(path, encoding="utf-8").read()
        found = text.count(row["find"])
        started = time.monotonic()
        if found != 1:
            print(f"STALE   {number:2} {row['file']}: its text is there {found} times; update the row ({row['fault']})")
            failed += 1
            continue
        open(path, "w", encoding="utf-8").write(text.replace(row["find"], row["replace"]))
        try:
            if run(build_tests, tree, log) != 0:
                verdict = "NOBUILD"  # a mutation that does not compile proves nothing
                failed += 1
            elif run(ctest + ["--stop-on-failure"], tree, log) == 0:
                verdict = "SURVIVED"
                failed += 1
            else:
                verdict = "killed"
        finally:
            open(path, "w", encoding="utf-8").write(text)
            os.utime(path)
        print(f"{verdict:8}{number:2} {row['file']}: {row['fault']} ({time.monotonic() - started:.0f} s)", flush=True)
    run(build_tests, tree, log)
    print(f"{len(rows) - failed} of {len(rows)} mutants killed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
