#!/usr/bin/env python3
"""The layer check: product code includes only what lies in its own layer or below.

Reads every #include of the product code (every source folder but tests/,
benchmarks/, fuzz/ and examples/), in quotes or in angle brackets (the root
and SDKBase/include are include folders, so <HubraLite/...> reaches the same
files as "HubraLite/..."), and fails, naming file and line, for each one that
reaches from a lower layer into a higher one. The layers are the table below,
top first; docs/structure.md draws the same table. A file belongs to the layer
of the longest path prefix that names it; a product file no prefix names fails
the check too, so a new folder gets its place here.

It also fails on clock reads and thread-name calls outside linux/ and
Embedded/: the engine reads its clocks through linux/Clock.h and names its
threads through linux/PlatformThread.h. A clock read is a call of now() on a
standard clock, written out or through an alias (`using Clock =
std::chrono::steady_clock;` and then `Clock::now()`); a clock alias is refused
too. The transport's deadline clock (HubraLite/Transport/DeadlineClock.h) is
no alias: it reads the real steady clock through linux/Clock.h.

And it fails, everywhere but linux/PlatformThread.cpp (Embedded/ included),
on a thread started any other way than through StartThread of
linux/PlatformThread.h, the one start that names the thread, marks it as the
library's and hands every failure back to its caller: a std::thread made with
something to run (`std::thread(f)`, `std::thread t(f)`, `std::thread{f}`,
`make_unique<std::thread>(f)`; an empty std::thread, a member or a reference
passes), std::jthread, std::async, pthread_create, a name given to
std::thread (`using Thread = std::thread;`, `using std::thread;`), std::thread
held by any template but std::unique_ptr and std::array (`std::vector<std::thread>`,
`std::optional<std::thread>`, `Make<std::thread, F>`: their emplace makes the
thread where no line shows it), a value made through decltype
(`decltype(t)(f)`, `decltype(t){f}`, `std::remove_reference_t<decltype(t)>(f)`)
or a name given to a decltype, and a std::thread member or variable (a name
declared `std::thread name;` anywhere) made from something to run in a
constructor's initialiser list (`: m_Thread(f)`, `, m_Thread{f}`).
And it fails, everywhere but linux/Lock.h and linux/Lock.cpp (Embedded/
included), on a lock that is not the library's own (linux/Lock.h, whose locks
count themselves and keep the lines written under them for after the last
one is let go): the standard library's mutexes (std::mutex,
std::recursive_mutex, std::timed_mutex, std::recursive_timed_mutex,
std::shared_mutex, std::shared_timed_mutex), its guards (std::lock_guard,
std::unique_lock, std::scoped_lock, std::shared_lock, std::lock), its
condition variables (std::condition_variable, std::condition_variable_any)
and the pthread mutex, read-write lock and condition calls.
It reads lines, not types: a template whose own type parameter is deduced as
std::thread and that makes a value of it (`template <typename T> void
Make(T& t) { t = T(f); }` called with a thread) is not seen; so neither is a
line broken inside one of the spellings above.

Prints "layers: OK (N includes checked)" and nothing else when clean.
--allowed also lists every upward include the forced relations let through.
scripts/check_layers_test.py holds the cases each rule must decide.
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
        # With the settings records (Definitions/Settings/).
        "HubraLite/Definitions/",
    ]),
    ("SDK foundations and math", [
        "SDKBase/Lifetime.",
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
# its reason: (including path prefix, included file, reason). At most two.
FORCED = [
    ("linux/PlatformSpecific.cpp", "SDKBase/Log.h",
     "the platform functions log their failures under their own tags through the library log"),
    ("HubraLite/Definitions/Settings/BaseSettings.cpp", "HubraLite/FileLoader/SettingsLoader.h",
     "the settings records load and save their own files, and the loader of those files lives with the "
     "other file loaders"),
]

# Folders that are not product code.
NOT_PRODUCT = {"tests", "benchmarks", "fuzz", "examples", "scripts", "cmake", "docs"}
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp")
# Where a quoted include is looked for after the including file's folder, and
# where an include in angle brackets is looked for.
INCLUDE_DIRS = ["", "SDKBase/include"]

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')

CLOCKS = r"(?:steady_clock|system_clock|high_resolution_clock)"
PLATFORM_CALL = re.compile(
    r"\b" + CLOCKS + r"\s*(?:::\s*now\b|\{\s*\}\s*\.\s*now\b)"
    r"|\bclock_gettime\s*\(|\bpthread_setname_np\s*\(|\bprctl\s*\(")
# `using Name = std::chrono::steady_clock;` and `typedef std::chrono::steady_clock Name;`
# (an alias of a clock's time_point or duration is no alias of the clock).
CLOCK_ALIAS = re.compile(
    r"\busing\s+(\w+)\s*=\s*(?:::\s*)?(?:std\s*::\s*)?(?:chrono\s*::\s*)?" + CLOCKS + r"\s*;"
    r"|\btypedef\s+(?:::\s*)?(?:std\s*::\s*)?(?:chrono\s*::\s*)?" + CLOCKS + r"\s+(\w+)\s*;")
PLATFORM_LAYER = ("linux/", "Embedded/")

# Thread starts: only the platform's one start may make a thread.
THREAD_START_HOME = "linux/PlatformThread.cpp"
STD_THREAD = r"\bstd\s*::\s*thread"
# What follows a thread that is given something to run: an opening bracket
# with something in it, or at the end of the line.
WITH_BODY = r"\s*[({]\s*(?:[^\s)}]|$)"
THREAD_START = re.compile(
    STD_THREAD + r"\s*(?:[A-Za-z_]\w*\s*)?" + WITH_BODY
    + r"|<\s*(?:::\s*)?" + STD_THREAD + r"\s*>\s*" + WITH_BODY
    + r"|\bstd\s*::\s*jthread\b|\bstd\s*::\s*async\b|\bpthread_create\b"
    + r"|\busing\s+\w+\s*=\s*(?:::\s*)?" + STD_THREAD + r"\s*;"
    + r"|\btypedef\s+(?:::\s*)?" + STD_THREAD + r"\s+\w+\s*;"
    + r"|\busing\s+(?:::\s*)?" + STD_THREAD + r"\s*;")
# std::thread as an object inside another template's arguments: a holder that
# can make the thread in place (emplace, emplace_back, in_place), which no
# line shows as a thread start. Only std::unique_ptr and std::array may hold
# one (std::thread::id, a pointer or a reference to a thread is no thread).
THREAD_HOLDERS = {"unique_ptr", "array"}
THREAD_IN_TEMPLATE = re.compile(
    r"\b(\w+)\s*<[^<>;]*?(?:::\s*)?" + STD_THREAD + r"\b(?!\s*(?:::|\*|&))")
# A value made through decltype (`decltype(t)(f)`, `decltype(t){f}`,
# `std::remove_reference_t<decltype(t)>(f)`) and a name given to a decltype:
# the check cannot see what type is made.
BALANCED = r"\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*\)"
DECLTYPE_VALUE = re.compile(r"\bdecltype\s*" + BALANCED + r"\s*(?:>\s*)*" + WITH_BODY)
DECLTYPE_ALIAS = re.compile(r"\busing\s+\w+\s*=[^;]*\bdecltype\b|\btypedef\s+[^;]*\bdecltype\b")
# `std::thread name;`: the names of thread objects, whose construction from
# something to run in a constructor's initialiser list (`: m_Thread(f)`,
# `, m_Thread{f}`) starts a thread as well.
THREAD_NAME = re.compile(STD_THREAD + r"\s+([A-Za-z_]\w*)\s*(?:;|\{\s*\}|=)")


# Locks: only the library's own lock type (linux/Lock.h) may wrap the system's.
LOCK_HOME = ("linux/Lock.h", "linux/Lock.cpp")
FOREIGN_LOCK = re.compile(
    r"\bstd\s*::\s*(?:recursive_timed_mutex|recursive_mutex|shared_timed_mutex|shared_mutex|timed_mutex|mutex"
    r"|lock_guard|unique_lock|scoped_lock|shared_lock|condition_variable_any|condition_variable|lock\s*\()"
    r"|\bpthread_(?:mutex|rwlock|cond)_\w+")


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


def resolve(including, target, angled, exists):
    candidates = [] if angled else [os.path.join(os.path.dirname(including), target)]
    candidates += [os.path.join(folder, target) for folder in INCLUDE_DIRS]
    for candidate in candidates:
        candidate = os.path.normpath(candidate).replace(os.sep, "/")
        if not candidate.startswith("../") and exists(candidate):
            return candidate
    return None  # a system or third-party header


def forced(including, included):
    return any(including.startswith(source) and included == target for source, target, _ in FORCED)


def code_of(line):
    return line.split("//", 1)[0]


def clock_aliases(sources):
    """The names given to a standard clock anywhere in the product code."""
    names = set()
    for text in sources.values():
        for line in text.splitlines():
            for match in CLOCK_ALIAS.finditer(code_of(line)):
                names.add(match.group(1) or match.group(2))
    return names


def thread_names(sources):
    """The names of std::thread objects (members and variables) anywhere in the product code."""
    names = set()
    for text in sources.values():
        for line in text.splitlines():
            for match in THREAD_NAME.finditer(code_of(line)):
                names.add(match.group(1))
    return names


class Checker:
    """Checks a set of product files, given as {path: text}."""

    def __init__(self, sources, exists=None):
        self.sources = sources
        self.exists = exists or (lambda path: path in sources)
        aliases = clock_aliases(sources)
        self.alias_read = re.compile(r"\b(" + "|".join(sorted(aliases)) + r")\s*::\s*now\b") if aliases else None
        names = thread_names(sources)
        self.thread_initialiser = re.compile(
            r"(?:^\s*|[:,]\s*)(" + "|".join(sorted(names)) + r")" + WITH_BODY) if names else None
        self.problems = []
        self.allowed = []
        self.checked = 0

    def check(self, path):
        layer = layer_of(path)
        if layer is None:
            self.problems.append(f"{path}: in no layer (give its folder a layer in scripts/check-layers.py)")
            return
        for number, line in enumerate(self.sources[path].splitlines(), 1):
            if not path.startswith(PLATFORM_LAYER):
                self.check_platform_calls(path, number, code_of(line))
            if path != THREAD_START_HOME:
                self.check_thread_start(path, number, code_of(line))
            if path not in LOCK_HOME:
                self.check_lock(path, number, code_of(line))
            self.check_include(path, layer, number, line)

    def check_platform_calls(self, path, number, code):
        call = PLATFORM_CALL.search(code)
        if call:
            self.problems.append(f"{path}:{number}: {call.group(0).rstrip('( ')} outside the platform layer "
                                 "(use linux/Clock.h or linux/PlatformThread.h)")
        found = [f"clock alias {match.group(1) or match.group(2)}" for match in CLOCK_ALIAS.finditer(code)]
        if self.alias_read:
            found += [f"{match.group(1)}::now, a clock read through an alias" for match in self.alias_read.finditer(code)]
        for what in found:
            self.problems.append(f"{path}:{number}: {what} outside the platform layer "
                                 "(read the clock through linux/Clock.h)")

    def check_thread_start(self, path, number, code):
        what = None
        start = THREAD_START.search(code)
        if start:
            what = start.group(0).rstrip("([{& ").strip()
        if what is None:
            for held in THREAD_IN_TEMPLATE.finditer(code):
                if held.group(1) not in THREAD_HOLDERS:
                    what = f"{held.group(1)}<std::thread>, a holder that makes its thread in place,"
                    break
        if what is None:
            for made in DECLTYPE_VALUE.finditer(code):
                # A trailing return type is no value.
                if not re.search(r"->\s*$", code[:made.start()]):
                    what = "a value made through decltype, whose type the check cannot see,"
                    break
        if what is None and DECLTYPE_ALIAS.search(code):
            what = "a name given to a decltype, whose type the check cannot see,"
        if what is None and self.thread_initialiser:
            initialised = self.thread_initialiser.search(code)
            if initialised:
                what = f"the thread {initialised.group(1)} made from something to run"
        if what:
            self.problems.append(f"{path}:{number}: {what} starts a thread outside "
                                 f"{THREAD_START_HOME} (start it through KalvoSDK::PlatformSpecific::StartThread)")

    def check_lock(self, path, number, code):
        foreign = FOREIGN_LOCK.search(code)
        if foreign:
            what = re.sub(r"\s+", "", foreign.group(0)).rstrip("(")
            self.problems.append(f"{path}:{number}: {what} is no lock of the library's own "
                                 "(use KalvoSDK::Mutex and its guards from linux/Lock.h)")

    def check_include(self, path, layer, number, line):
        match = INCLUDE.match(line)
        if not match:
            return
        written = match.group(1) or match.group(2)
        included = resolve(path, written, match.group(2) is not None, self.exists)
        if included is None:
            return
        self.checked += 1
        target = layer_of(included)
        if target is None or target >= layer:
            return
        if forced(path, included):
            self.allowed.append(f"{path}:{number}: includes {included}, forced")
            return
        shown = f'"{written}"' if match.group(1) is not None else f"<{written}>"
        self.problems.append(f'{path}:{number}: includes {shown}: '
                             f'from layer "{LAYERS[layer][0]}" up to layer "{LAYERS[target][0]}"')


def main(arguments):
    unknown = [argument for argument in arguments if argument != "--allowed"]
    if unknown:
        print(f"usage: {sys.argv[0]} [--allowed]")
        return 2
    sources = {}
    for path in product_files():
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as source:
            sources[path] = source.read()
    checker = Checker(sources, lambda path: os.path.isfile(os.path.join(ROOT, path)))
    for path in sources:
        checker.check(path)
    if "--allowed" in arguments:
        for line in checker.allowed:
            print(f"allowed: {line}")
    if checker.problems:
        for problem in checker.problems:
            print(problem)
        print(f"layers: FAILED ({len(checker.problems)} problems, {checker.checked} includes checked)")
        return 1
    print(f"layers: OK ({checker.checked} includes checked)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
