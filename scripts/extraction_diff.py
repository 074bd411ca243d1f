#!/usr/bin/env python3
"""Compares what two builds of the extraction find in every text file of
tests/data and fuzz/corpus: indicators, IOC list lines, rules, CVE and family
tags.

    scripts/extraction_diff.py OLD NEW [--jobs N] [--files PATH...]

OLD and NEW each name a commit (anything `git rev-parse` reads) or a build
folder that holds bin/extraction_dump (the target of tests/tools/). A commit is checked out in a
worktree under build/extraction_diff/<commit>/ with this checkout's
tests/tools/ copied in (older commits lack it), and only the extraction_dump
target is built there (Release, ccache when it is installed); later runs reuse
both. The files read are this checkout's, so both builds see the same input.

Prints every finding that differs, grouped by file, as "- old" and "+ new"
lines under "<file> [<view>] <kind>", then the counts per kind. Exits 0 when
nothing differs and 1 when something does.
"""

import argparse
import collections
import os
import pathlib
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HELPER = pathlib.Path("bin/extraction_dump")
INPUT_FOLDERS = ("tests/data", "fuzz/corpus")


def run(args, **kwargs):
    return subprocess.run(args, check=True, **kwargs)


def git(*args, cwd=ROOT):
    return run(["git", *args], cwd=cwd, capture_output=True, text=True).stdout.strip()


def add_helper_sources(checkout):
    """Copies this checkout's helper into `checkout` and lists it in its tests."""
    tools = checkout / "tests" / "tools"
    shutil.rmtree(tools, ignore_errors=True)
    shutil.copytree(ROOT / "tests" / "tools", tools)
    tests_cmake = checkout / "tests" / "CMakeLists.txt"
    text = tests_cmake.read_text()
    if "add_subdirectory(tools)" not in text:
        tests_cmake.write_text(text + "\nadd_subdirectory(tools)\n")


def build_commit(commit, jobs):
    """Builds the helper of `commit`; returns the path of the program."""
    sha = git("rev-parse", "--short=12", commit + "^{commit}")
    base = ROOT / "build" / "extraction_diff" / sha
    checkout = base / "src"
    build = base / "build"
    if not checkout.exists():
        base.mkdir(parents=True, exist_ok=True)
        run(["git", "worktree", "add", "--detach", str(checkout), sha], cwd=ROOT,
            stdout=subprocess.DEVNULL)
    add_helper_sources(checkout)
    configure = ["cmake", "-S", str(checkout), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                 "-DZELVO_BUILD_TESTS=ON"]
    if shutil.which("ccache"):
        configure += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
    run(configure, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", str(build), "-j", str(jobs), "--target", "extraction_dump"],
        stdout=subprocess.DEVNULL)
    return build / HELPER


def helper_of(name, jobs):
    folder = pathlib.Path(name)
    if folder.is_dir():
        program = folder / HELPER
        if not program.is_file():
            sys.exit(f"{name}: no {HELPER} in this build folder "
                     f"(cmake --build {name} --target extraction_dump)")
        return program
    return build_commit(name, jobs)


def text_files(paths):
    """Every file below `paths` that holds no NUL byte, relative to the root."""
    files = []
    for top in paths:
        top = (ROOT / top) if not pathlib.Path(top).is_absolute() else pathlib.Path(top)
        candidates = [top] if top.is_file() else sorted(p for p in top.rglob("*") if p.is_file())
        for path in candidates:
            if b"\0" not in path.read_bytes():
                files.append(os.path.relpath(path, ROOT))
    return files


def findings(program, files):
    """(file, view, kind) -> counted values, as the helper prints them."""
    found = collections.defaultdict(collections.Counter)
    chunks = [files[i:i + 200] for i in range(0, len(files), 200)]
    for chunk in chunks:
        result = subprocess.run([str(program.resolve()), *chunk], cwd=ROOT, capture_output=True)
        if result.returncode != 0:
            # One file took the helper down: read the chunk file by file.
            for name in chunk:
                one = subprocess.run([str(program.resolve()), name], cwd=ROOT, capture_output=True)
                if one.returncode != 0:
                    found[(name, "-", "crash")][f"exit {one.returncode}"] += 1
                else:
                    add_lines(found, one.stdout)
            continue
        add_lines(found, result.stdout)
    return found


def add_lines(found, output):
    for line in output.decode("utf-8", "replace").splitlines():
        parts = line.split("\t", 3)
        if len(parts) == 4:
            found[(parts[0], parts[1], parts[2])][parts[3]] += 1
        elif len(parts) == 3:
            found[(parts[0], parts[1], "-")][parts[2]] += 1


def compare(old, new):
    """Prints the differences; returns the counts per kind."""
    counts = collections.defaultdict(lambda: [0, 0])
    last_file = None
    for key in sorted(set(old) | set(new)):
        removed = old.get(key, collections.Counter()) - new.get(key, collections.Counter())
        added = new.get(key, collections.Counter()) - old.get(key, collections.Counter())
        if not removed and not added:
            continue
        file, view, kind = key
        if file != last_file:
            print(f"\n{file}")
            last_file = file
        print(f"  [{view}] {kind}")
        for value in sorted(removed.elements()):
            print(f"    - {value}")
        for value in sorted(added.elements()):
            print(f"    + {value}")
        counts[kind][0] += sum(removed.values())
        counts[kind][1] += sum(added.values())
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("old", help="commit or build folder of the old extraction")
    parser.add_argument("new", help="commit or build folder of the new extraction")
    parser.add_argument("--jobs", type=int, default=4, help="build jobs (default 4)")
    parser.add_argument("--files", nargs="+", default=list(INPUT_FOLDERS),
                        help="files or folders to read (default: tests/data fuzz/corpus)")
    args = parser.parse_args()

    old_program = helper_of(args.old, args.jobs)
    new_program = helper_of(args.new, args.jobs)
    files = text_files(args.files)
    old = findings(old_program, files)
    new = findings(new_program, files)
    counts = compare(old, new)
    print(f"\n{len(files)} files read; old {args.old}, new {args.new}")
    if not counts:
        print("no differences")
        return 0
    for kind in sorted(counts):
        removed, added = counts[kind]
        print(f"{kind}: {removed} only in old, {added} only in new")
    return 1


if __name__ == "__main__":
    sys.exit(main())
