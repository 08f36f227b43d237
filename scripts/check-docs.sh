#!/usr/bin/env bash
# scripts/check-docs.sh [BUILD]: the documents stay true of the tree. Every
# path in backticks names a file of the tree (a bare file name, one of its
# files anywhere), every link's file and anchor exist, and every
# `ctest -R PATTERN` and `-L LABEL` a document names matches a test of the
# build in BUILD (build/ by default). Prints each fault; fails on any.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
cd "$ROOT"
tests="$(ctest --test-dir "$BUILD" -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p')"
labels="$(ctest --test-dir "$BUILD" --print-labels 2>/dev/null | sed -n 's/^  //p')"
TESTS="$tests" LABELS="$labels" exec python3 - <<'PY'
import fnmatch, os, re, subprocess, sys

files = subprocess.run(["git", "ls-files"], capture_output=True, text=True, check=True).stdout.split()
names = {os.path.basename(f) for f in files}
folders = {os.path.dirname(f) for f in files}
folders |= {p for f in folders for p in [f[: i] for i in range(len(f)) if f[i] == "/"]}
tops = {f.split("/")[0] for f in files}
tests = os.environ["TESTS"].splitlines()
labels = set(os.environ["LABELS"].split())
documents = [f for f in files if f.endswith(".md")]
faults = []

def anchors(path):
    found, fence = set(), False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            fence = not fence
        if fence or not line.startswith("#"):
            continue
        title = line.lstrip("#").strip().lower()
        title = re.sub(r"[^\w\- ]", "", title)
        found.add(title.replace(" ", "-"))
    return found

def exists(token):
    token = token.rstrip("/")
    if any(c in token for c in "*?["):
        return any(fnmatch.fnmatch(f, token) or fnmatch.fnmatch(f, token + "/*") for f in files)
    return token in files or token in folders

# A word in capitals stands for any name (`test_NAME.cpp`, `-R PATTERN`).
placeholder = re.compile(r"(?<![A-Za-z])(NAME|PATTERN|LABEL|STAGE|SIZE|MODE|FILE|KEY|RUN|STEP|N)(?![a-z])")

for doc in documents:
    text = open(doc, encoding="utf-8").read()
    here = os.path.dirname(doc)
    prose = re.sub(r"```.*?```", "", text, flags=re.S)
    for token in re.findall(r"`([^`\s]+)`", prose):
        if placeholder.search(token):
            continue
        if "/" in token and token.split("/")[0] in tops and "…" not in token and "..." not in token:
            if not exists(token):
                faults.append(f"{doc}: `{token}` is no file or folder of the tree")
        elif re.fullmatch(r"[\w+-]+\.(cpp|h|md|ui|py|sh|cmake)", token) and token not in names:
            faults.append(f"{doc}: `{token}` is no file of the tree")
    for target, anchor in re.findall(r"\]\(([^)#\s]*)(?:#([^)\s]*))?\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        path = os.path.normpath(os.path.join(here, target)) if target else doc
        if target and not (os.path.exists(path)):
            faults.append(f"{doc}: the link to {target} leads nowhere")
        elif anchor and path.endswith(".md") and anchor not in anchors(path):
            faults.append(f"{doc}: {target or doc} has no heading #{anchor}")
    for command in re.findall(r"ctest[^`\n]*", text):
        for flag, pattern in re.findall(r"(-R|-L)\s+('[^']*'|\"[^\"]*\"|[^\s`]+)", command):
            pattern = pattern.strip("'\"")
            if placeholder.fullmatch(pattern):
                continue
            if flag == "-R" and not any(re.search(pattern, t) for t in tests):
                faults.append(f"{doc}: ctest -R {pattern} matches no test")
            if flag == "-L" and not any(re.fullmatch(pattern, l) or re.search(pattern, l) for l in labels):
                faults.append(f"{doc}: ctest -L {pattern} matches no label")

for fault in faults:
    print(fault)
print(f"check-docs: {len(documents)} documents, {len(faults)} faults")
sys.exit(1 if faults else 0)
PY
