#!/usr/bin/env python3
"""The layer check: product code includes only what lies in its own layer or below.

Reads every #include "..." of the product code (every source folder but tests/,
benchmarks/, fuzz/ and examples/) and fails, naming file and line, for each one
that reaches from a lower layer into a higher one. The layers are the table
below, top first; the README's "Structure" section draws the same table. A file
belongs to the layer of the longest path prefix that names it; a product file
no prefix names fails the check too, so a new folder gets its place here.

With --platform-calls (or PLATFORM_CALLS_CHECKED below) it also fails on direct
clock reads and thread-name calls outside linux/ and Embedded/: the engine
reads its clocks through linux/Clock.h and names its threads through
linux/PlatformThread.h.

Prints "layers: OK (N includes checked)" and nothing else when clean.
"""

import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# Top first. A prefix ending in "/" names a folder with its sub-folders; any
# other prefix names the files whose path starts with it.
LAYERS = [
    ("exported functions and component adapters", [
        "SDKBase/Api/",
        "SDKBase/HubraSdkLibrary.cpp",
    ]),
    ("connection and components", [
        # The engine as the exported functions reach it: interfaces and
        # functions declared here, defined in the engine.
        "SDKBase/HubraConnection.",
        "SDKBase/Components/",
        "SDKBase/TimestampPacking.",
        "HubraLite/HubraLiteConnection",
        "HubraLite/Components/",
    ]),
    ("engine wiring and host-to-host", [
        "HubraLite/EngineServices/",
        "HubraLite/InterHubra/",
    ]),
    ("side services", [
        "HubraLite/Calibration/",
        "HubraLite/Gestures/",
        "HubraLite/SkeletonSystem/",
    ]),
    ("coordinator", [
        "HubraLite/Coordinator/",
    ]),
    ("devices, users, callbacks, telemetry, estimation", [
        "HubraLite/Devices/",
        "HubraLite/Users/",
        "HubraLite/Callbacks/",
        "HubraLite/Telemetry/",
        "HubraLite/EstimationSystem/",
    ]),
    ("runtime, settings, retargeting, skeletons, files", [
        "HubraLite/Service.",
        "HubraLite/CommandQueue.",
        "HubraLite/ICommand.",
        "HubraLite/Broroutine.",
        "HubraLite/ByteStream.",
        "HubraLite/Hook.h",
        "HubraLite/Settings/",
        # The settings records with their files: built with their conversions
        # and loader into one library, above the file formats.
        "HubraLite/Definitions/Settings/",
        "HubraLite/RetargetingSystem/",
        "HubraLite/Skeletons/",
        "HubraLite/FileLoader/",
        "HubraLite/FileDefinitions/",
        # The built-in hand skeletons: files, built with the file formats.
        "HubraLite/EstimationSystem/Files/",
    ]),
    ("protocol, conversions, transport", [
        "HubraLite/Brotocol/",
        "HubraLite/SDKConversion/",
        "HubraLite/Transport/",
    ]),
    ("data model", [
        "HubraLite/Definitions/",
    ]),
    ("SDK foundations and math", [
        "SDKBase/Log.",
        "SDKBase/include/",
        "SDKBase/Records/",
        "SDKBase/SkeletonSetup/",
        "Math/",
    ]),
    ("platform and dongle library", [
        "linux/",
        "Embedded/",
    ]),
]

# Upward includes that the names of the system's own parts force, each with
# its reason: (including path prefix, included file, reason). At most five.
FORCED = [
    ("linux/PlatformSpecific.cpp", "SDKBase/Log.h",
     "the platform functions log their failures under their own tags through the library log"),
]

# Folders that are not product code.
NOT_PRODUCT = {"tests", "benchmarks", "fuzz", "examples", "scripts", "cmake"}
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp")
# Where a quoted include is looked for after the including file's folder.
INCLUDE_DIRS = ["", "SDKBase/include"]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

# Turned on once no product code outside the platform layer reads a clock or
# names a thread by itself.
PLATFORM_CALLS_CHECKED = True
PLATFORM_CALL = re.compile(
    r"\bstd::chrono::(?:steady_clock|system_clock|high_resolution_clock)::now\b"
    r"|\bclock_gettime\s*\(|\bpthread_setname_np\s*\(|\bprctl\s*\(")
PLATFORM_LAYER = ("linux/", "Embedded/")


def product_files():
    for entry in sorted(os.listdir(ROOT)):
        path = os.path.join(ROOT, entry)
        if not os.path.isdir(path) or entry.startswith(".") or entry.startswith("build") or entry in NOT_PRODUCT:
            continue
        for folder, subfolders, names in os.walk(path):
            subfolders.sort()
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), ROOT).replace(os.sep, "/")


def layer_of(path):
    best, best_length = None, -1
    for index, (_, prefixes) in enumerate(LAYERS):
        for prefix in prefixes:
            if path.startswith(prefix) and len(prefix) > best_length:
                best, best_length = index, len(prefix)
    return best


def resolve(including, target):
    candidates = [os.path.join(os.path.dirname(including), target)]
    candidates += [os.path.join(folder, target) for folder in INCLUDE_DIRS]
    for candidate in candidates:
        candidate = os.path.normpath(candidate).replace(os.sep, "/")
        if not candidate.startswith("../") and os.path.isfile(os.path.join(ROOT, candidate)):
            return candidate
    return None  # a system or third-party header


def forced(including, included):
    return any(including.startswith(source) and included == target for source, target, _ in FORCED)


def main(arguments):
    check_platform_calls = PLATFORM_CALLS_CHECKED or "--platform-calls" in arguments
    problems = []
    checked = 0
    for path in product_files():
        layer = layer_of(path)
        if layer is None:
            problems.append(f"{path}: in no layer (give its folder a layer in scripts/check-layers.py)")
            continue
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                if check_platform_calls and not path.startswith(PLATFORM_LAYER):
                    code = line.split("//", 1)[0]
                    call = PLATFORM_CALL.search(code)
                    if call:
                        problems.append(f"{path}:{number}: {call.group(0).rstrip('( ')} outside the platform layer "
                                        "(use linux/Clock.h or linux/PlatformThread.h)")
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = resolve(path, match.group(1))
                if included is None:
                    continue
                checked += 1
                target = layer_of(included)
                if target is None or target >= layer or forced(path, included):
                    continue
                problems.append(f'{path}:{number}: includes "{match.group(1)}": '
                                f'from layer "{LAYERS[layer][0]}" up to layer "{LAYERS[target][0]}"')
    if problems:
        for problem in problems:
            print(problem)
        print(f"layers: FAILED ({len(problems)} problems, {checked} includes checked)")
        return 1
    print(f"layers: OK ({checked} includes checked)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
