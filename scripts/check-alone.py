#!/usr/bin/env python3
"""Compiles every engine file of a batched build tree on its own, syntax only.

A quick check tree (the test and fuzz trees) compiles the engine's files a
batch at a time: one compiler run over a generated file that includes up to
eight files of one folder (kalvo_unity_build in cmake/CompilerOptions.cmake).
A file of a batch sees what the files before it declared, included or brought
in with a `using` line, so one that compiles only thanks to a neighbour
passes there and fails the release build, which compiles each file on its own.
This check runs the batch's own compile command over each such file alone,
with -fsyntax-only (parsing and template instantiation, no code generation):
the same flags, definitions, include folders and precompiled header as the
batch. The first file of a batch is compiled alone by the batch itself, and
files outside batches by the build; only the later files of each batch are
checked. Test, benchmark and fuzz files are not checked: they are not shipped.

Usage: scripts/check-alone.py [build tree] [-j jobs]
The tree (default build/test) must be built: the batches' precompiled headers
are used. Exits 1 when a file does not compile alone, with the compiler's
messages for it.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# Code that is compiled into the tree but not shipped.
NOT_SHIPPED = ("tests/", "benchmarks/", "fuzz/", "examples/")
BATCH_INCLUDE = re.compile(r'^#include "([^"]+)"', re.MULTILINE)


def alone_command(arguments, source):
    """The batch's compile arguments for source alone, without an output."""
    command = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
            continue
        if argument in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if argument in ("-c", "-MD", "-MMD"):
            continue
        command.append(argument)
    # The batch's generated file is the last argument.
    command[-1] = source
    command.insert(len(command) - 1, "-fsyntax-only")
    return command


def shipped(path):
    try:
        relative = Path(path).resolve().relative_to(ROOT).as_posix()
    except ValueError:
        return False
    return not relative.startswith(NOT_SHIPPED)


def checks(tree):
    """(source, command, directory) for every later file of a shipped batch."""
    database = json.loads((tree / "compile_commands.json").read_text())
    found = []
    batches = 0
    for entry in database:
        batch = entry["file"]
        if "/Unity/unity_" not in batch:
            continue
        sources = BATCH_INCLUDE.findall(Path(batch).read_text())
        if not sources or not all(shipped(source) for source in sources):
            continue
        batches += 1
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        if arguments[-1] != batch:
            sys.exit(f"check-alone: unexpected compile command for {batch}")
        for source in sources[1:]:
            found.append((source, alone_command(arguments, source), entry["directory"]))
    return found, batches


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tree", nargs="?", default="build/test")
    parser.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)))
    options = parser.parse_args()
    tree = Path(options.tree).resolve()
    if not (tree / "compile_commands.json").is_file():
        sys.exit(f"check-alone: {tree} has no compile_commands.json; configure and build it first")

    found, batches = checks(tree)

    def run(check):
        source, command, directory = check
        result = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        return source, result.returncode, result.stdout

    failed = []
    with ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        for source, code, output in pool.map(run, found):
            if code != 0:
                failed.append(source)
                relative = Path(source).resolve().relative_to(ROOT).as_posix()
                print(f"check-alone: {relative} does not compile on its own:\n{output}", flush=True)
    print(f"check-alone: {len(found)} engine files of {batches} batches compiled on their own, "
          f"{len(failed)} failing")
    if failed:
        print("check-alone: a file of a batch compiled only thanks to a file before it "
              "(an include or a using line it lacks); the release build (scripts/build.sh) "
              "compiles each file on its own and fails on these:")
        for source in failed:
            print("  " + Path(source).resolve().relative_to(ROOT).as_posix())
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
