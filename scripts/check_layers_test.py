#!/usr/bin/env python3
"""The layer check's own test: include, clock and thread-start lines with the verdict each must get.

Every row puts one line into one file of a small tree of product files and
runs the check on that file alone: "ok" when the line must pass, otherwise a
piece of the problem it must report. Runs in CTest (LayerCheckRules) and on
its own: python3 scripts/check_layers_test.py
"""

import importlib.util
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
LOADER_SPEC = importlib.util.spec_from_file_location("check_layers", os.path.join(HERE, "check-layers.py"))
check_layers = importlib.util.module_from_spec(LOADER_SPEC)
LOADER_SPEC.loader.exec_module(check_layers)

# Files the includes of the rows reach, one of each layer that matters here.
TREE = [
    "SDKBase/Api/HubraSdkLifecycle.cpp",
    "SDKBase/Log.h",
    "SDKBase/include/HubraSdk.h",
    "HubraLite/Coordinator/CoordinatorService.h",
    "HubraLite/Devices/DeviceService.h",
    "HubraLite/FileLoader/SettingsLoader.h",
    "HubraLite/Definitions/Settings/BaseSettings.h",
    "HubraLite/Definitions/Timestamp.h",
    "HubraLite/Transport/TransportPeer.h",
    "linux/Clock.h",
]

UP = "up to layer"
PLATFORM = "outside the platform layer"
THREAD = "starts a thread outside linux/PlatformThread.cpp"
LOCK = "is no lock of the library's own"

# (file, line, verdict)
CASES = [
    # Includes in quotes: down and across pass, up fails.
    ("HubraLite/Coordinator/A.cpp", '#include "HubraLite/Devices/DeviceService.h"', "ok"),
    ("HubraLite/Devices/A.cpp", '#include "HubraLite/Devices/DeviceService.h"', "ok"),
    ("HubraLite/Devices/A.cpp", '#include "HubraLite/Coordinator/CoordinatorService.h"', UP),
    ("HubraLite/Devices/A.cpp", '#  include "HubraLite/Coordinator/CoordinatorService.h"', UP),
    ("HubraLite/Devices/A.cpp", '#include "DeviceService.h"', "ok"),
    ("HubraLite/Coordinator/A.cpp", '#include "CoordinatorService.h"', "ok"),
    ("linux/A.cpp", '#include "HubraSdk.h"', UP),
    # Includes in angle brackets reach the same files through the include folders.
    ("HubraLite/Devices/A.cpp", "#include <HubraLite/Coordinator/CoordinatorService.h>", UP),
    ("HubraLite/Coordinator/A.cpp", "#include <HubraLite/Devices/DeviceService.h>", "ok"),
    ("linux/A.cpp", "#include <HubraSdk.h>", UP),
    ("linux/A.cpp", "#include <SDKBase/Log.h>", UP),
    ("HubraLite/Devices/A.cpp", "#include <linux/hidraw.h>", "ok"),
    ("HubraLite/Devices/A.cpp", "#include <json/value.h>", "ok"),
    # An angle include does not look beside the including file.
    ("HubraLite/Devices/A.cpp", "#include <DeviceService.h>", "ok"),
    # The forced relations hold for the file they name, and only for it.
    ("linux/PlatformSpecific.cpp", '#include "SDKBase/Log.h"', "ok"),
    ("linux/PlatformSpecific.cpp", "#include <SDKBase/Log.h>", "ok"),
    ("linux/Clock.cpp", '#include "SDKBase/Log.h"', UP),
    ("HubraLite/Definitions/Settings/BaseSettings.cpp", '#include "HubraLite/FileLoader/SettingsLoader.h"', "ok"),
    ("HubraLite/Definitions/Settings/Other.cpp", '#include "HubraLite/FileLoader/SettingsLoader.h"', UP),
    ("HubraLite/Definitions/Timestamp.cpp", '#include "HubraLite/Definitions/Settings/BaseSettings.h"', "ok"),
    # A folder the table does not place.
    ("Newfolder/A.cpp", '#include "linux/Clock.h"', "in no layer"),
    # Clock reads written out.
    ("HubraLite/Coordinator/A.cpp", "auto t = std::chrono::steady_clock::now();", PLATFORM),
    ("HubraLite/Coordinator/A.cpp", "auto t = std::chrono::system_clock::now();", PLATFORM),
    ("HubraLite/Coordinator/A.cpp", "auto t = std::chrono::high_resolution_clock::now();", PLATFORM),
    ("HubraLite/Coordinator/A.cpp", "auto t = ::std::chrono::steady_clock :: now();", PLATFORM),
    ("HubraLite/Coordinator/A.cpp", "auto t = steady_clock::now(); // after using namespace std::chrono", PLATFORM),
    ("HubraLite/Coordinator/A.cpp", "auto t = std::chrono::steady_clock{}.now();", PLATFORM),
    ("HubraLite/Coordinator/A.cpp", "clock_gettime(CLOCK_MONOTONIC, &now);", PLATFORM),
    ("HubraLite/Coordinator/A.cpp", 'pthread_setname_np(pthread_self(), "x");', PLATFORM),
    ("HubraLite/Coordinator/A.cpp", "// std::chrono::steady_clock::now() in a comment", "ok"),
    ("HubraLite/Coordinator/A.cpp", "auto t = KalvoSDK::PlatformSpecific::Clock::SteadyNow();", "ok"),
    ("HubraLite/Coordinator/A.cpp", "auto t = KalvoSDK::PlatformSpecific::Clock::DeadlineNow();", "ok"),
    ("HubraLite/Coordinator/A.cpp", "std::chrono::steady_clock::time_point due{};", "ok"),
    ("linux/Clock.cpp", "return std::chrono::steady_clock::now();", "ok"),
    ("Embedded/LibraryCode/A.cpp", "auto t = std::chrono::steady_clock::now();", "ok"),
    # Clock aliases, and reads through them.
    ("HubraLite/Coordinator/A.h", "using Clock = std::chrono::steady_clock;", "clock alias Clock " + PLATFORM),
    ("HubraLite/Coordinator/A.h", "    using Wall = ::std::chrono::system_clock;", "clock alias Wall"),
    ("HubraLite/Coordinator/A.h", "using Clock = chrono::steady_clock;", "clock alias Clock"),
    ("HubraLite/Coordinator/A.h", "typedef std::chrono::steady_clock Ticker;", "clock alias Ticker"),
    ("HubraLite/Coordinator/A.h", "using TimePoint = std::chrono::steady_clock::time_point;", "ok"),
    ("HubraLite/Coordinator/A.h", "using Duration = std::chrono::steady_clock::duration;", "ok"),
    ("HubraLite/Coordinator/A.cpp", "const auto now = Clock::now();", "Clock::now, a clock read through an alias"),
    ("HubraLite/Coordinator/A.cpp", "const auto now = TransportPeer::Clock::now();", "a clock read through an alias"),
    ("HubraLite/Coordinator/A.cpp", "Clock::time_point when{};", "ok"),
    ("HubraLite/Coordinator/A.cpp", "const auto now = Clock::SteadyNow();", "ok"),
    ("linux/A.cpp", "using Clock = std::chrono::steady_clock;", "ok"),
    # The transport's deadline clock reads the platform clock: no alias, and no
    # exception for the transport's own files.
    ("HubraLite/Transport/TransportPeerInternals.h", "using Clock = DeadlineClock;", "ok"),
    ("HubraLite/Transport/DeadlineClock.h", "    static time_point now() { return Clock::DeadlineNow(); }", "ok"),
    ("HubraLite/Transport/TransportPeerInternals.h", "using Clock = std::chrono::steady_clock;", "clock alias Clock"),
    ("HubraLite/Transport/TransportPeerThread.cpp", "const auto now = Clock::now();", "a clock read through an alias"),
    ("HubraLite/Transport/NewPart.cpp", "using Clock = std::chrono::steady_clock;", "clock alias Clock"),
    ("HubraLite/Transport/NewPart.cpp", "const auto now = Clock::now();", "a clock read through an alias"),
    ("HubraLite/Transport/TransportPeerThread.cpp", "auto t = std::chrono::steady_clock::now();", PLATFORM),
    # Thread starts: only the platform's one start makes a thread, in every
    # folder (Embedded/ and the rest of linux/ included).
    ("HubraLite/Devices/A.cpp", "m_Thread = std::thread(&Bridge::Update, this);", THREAD),
    ("HubraLite/Devices/A.cpp", "m_Thread = std :: thread ( [this] { Run(); });", THREAD),
    ("HubraLite/Devices/A.cpp", "std::thread worker([this] { Run(); });", THREAD),
    ("HubraLite/Devices/A.cpp", "std::thread worker{work};", THREAD),
    ("HubraLite/Devices/A.cpp", "std::thread worker(", THREAD),
    ("HubraLite/Devices/A.cpp", "m_Thread = std::make_unique<std::thread>(&Bridge::Update, this);", THREAD),
    ("HubraLite/Devices/A.cpp", "auto t = std::make_shared<::std::thread>([] {});", THREAD),
    ("HubraLite/Devices/A.cpp", "auto t = new std::thread(work);", THREAD),
    ("HubraLite/Devices/A.cpp", "std::jthread worker(work);", THREAD),
    ("HubraLite/Devices/A.cpp", "auto done = std::async(std::launch::async, work);", THREAD),
    ("HubraLite/Devices/A.cpp", "pthread_create(&id, nullptr, &Run, this);", THREAD),
    ("HubraLite/Devices/A.h", "using Thread = std::thread;", THREAD),
    ("HubraLite/Devices/A.h", "typedef std::thread Thread;", THREAD),
    ("HubraLite/Devices/A.cpp", "using std::thread;", THREAD),
    ("Embedded/LibraryCode/A.cpp", "m_thread = std::thread(&Manager::run, this);", THREAD),
    ("linux/A.cpp", "m_Thread = std::thread(work);", THREAD),
    # A holder that makes its thread in place, a value made through decltype,
    # and a thread member made in a constructor's initialiser list.
    ("HubraLite/Devices/A.h", "std::vector<std::thread> m_Workers;", THREAD),
    ("HubraLite/Devices/A.cpp", "std::vector<std::thread>().emplace_back(work);", THREAD),
    ("HubraLite/Devices/A.h", "std::optional<std::thread> m_Worker;", THREAD),
    ("HubraLite/Devices/A.cpp", "std::optional<std::thread> worker(std::in_place, work);", THREAD),
    ("HubraLite/Devices/A.h", "std::deque<std::pair<int, std::thread>> m_Workers;", THREAD),
    ("HubraLite/Devices/A.cpp", "auto t = Make<std::thread, Work>(work);", THREAD),
    ("HubraLite/Devices/A.cpp", "std::thread t; t = decltype(t)(work);", THREAD),
    ("HubraLite/Devices/A.cpp", "auto t = decltype(m_Thread){work};", THREAD),
    ("HubraLite/Devices/A.cpp", "m_Thread = std::remove_reference_t<decltype(m_Thread)>(work);", THREAD),
    ("HubraLite/Devices/A.h", "using Worker = decltype(m_Thread);", THREAD),
    ("HubraLite/Devices/A.cpp", "    : m_Thread(work)", THREAD),
    ("HubraLite/Devices/A.cpp", "    , m_Thread{[this] { Run(); }}", THREAD),
    ("HubraLite/Devices/A.cpp", "std::vector<std::thread*> watched;", "ok"),
    ("HubraLite/Devices/A.cpp", "std::atomic<std::thread::id> m_Owner{};", "ok"),
    ("HubraLite/Devices/A.cpp", "std::function<void(std::thread&)> join;", "ok"),
    ("HubraLite/Devices/A.cpp", "constexpr size_t N = decltype(n)::value;", "ok"),
    ("HubraLite/Devices/A.cpp", "static_assert(std::tuple_size_v<decltype(fingers)> == 5);", "ok"),
    ("HubraLite/Devices/A.cpp", "auto Omitted(const T& value, int) -> decltype(Codec::Omitted(value)) { return {}; }", "ok"),
    ("HubraLite/Devices/A.cpp", "    : m_Thread()", "ok"),
    ("HubraLite/Devices/A.cpp", "JoinIfRunning(m_Thread);", "ok"),
    ("linux/PlatformThread.cpp", "thread = std::thread(std::move(body));", "ok"),
    ("HubraLite/Devices/A.h", "std::thread m_Thread;", "ok"),
    ("HubraLite/Devices/A.h", "std::thread m_Thread{};", "ok"),
    ("HubraLite/Devices/A.h", "std::unique_ptr<std::thread> m_Thread;", "ok"),
    ("HubraLite/Devices/A.cpp", "std::unique_ptr<std::thread> thread(new (std::nothrow) std::thread());", "ok"),
    ("HubraLite/Devices/A.cpp", "std::unique_ptr<std::thread> thread(new (std::nothrow) std::thread);", "ok"),
    ("HubraLite/Devices/A.cpp", "void JoinWorker(std::thread& worker);", "ok"),
    ("HubraLite/Devices/A.cpp", "std::array<std::thread, 4> workers;", "ok"),
    ("HubraLite/Devices/A.cpp", "for (std::thread& worker : workers)", "ok"),
    ("HubraLite/Devices/A.cpp", "std::thread::id owner = std::this_thread::get_id();", "ok"),
    ("HubraLite/Devices/A.cpp", "StartThread(m_Thread, s_ThreadName, [this] { Update(); }, reason);", "ok"),
    ("HubraLite/Devices/A.cpp", "// m_Thread = std::thread(&Bridge::Update, this); in a comment", "ok"),
    # Locks: the library's own lock type, nothing else, outside linux/Lock.*.
    ("HubraLite/Devices/A.h", "    std::mutex m_Mutex;", LOCK),
    ("HubraLite/Devices/A.h", "    mutable std :: recursive_mutex m_Mutex;", LOCK),
    ("HubraLite/Devices/A.h", "    std::shared_mutex m_Mutex;", LOCK),
    ("HubraLite/Devices/A.h", "    std::timed_mutex m_Mutex;", LOCK),
    ("HubraLite/Devices/A.cpp", "    std::lock_guard<std::mutex> lock(m_Mutex);", LOCK),
    ("HubraLite/Devices/A.cpp", "    std::unique_lock lock(m_Mutex);", LOCK),
    ("HubraLite/Devices/A.cpp", "    std::scoped_lock lock(m_A, m_B);", LOCK),
    ("HubraLite/Devices/A.cpp", "    std::shared_lock lock(m_Mutex);", LOCK),
    ("HubraLite/Devices/A.cpp", "    std::lock(m_A, m_B);", LOCK),
    ("HubraLite/Devices/A.h", "    std::condition_variable m_Condition;", LOCK),
    ("HubraLite/Devices/A.h", "    std::condition_variable_any m_Condition;", LOCK),
    ("Embedded/LibraryCode/A.cpp", "    pthread_mutex_lock(&mutex);", LOCK),
    ("linux/A.cpp", "    pthread_cond_wait(&condition, &mutex);", LOCK),
    ("linux/Lock.h", "    std::mutex m_Native;", "ok"),
    ("HubraLite/Devices/A.h", "    KalvoSDK::Mutex m_Mutex;", "ok"),
    ("HubraLite/Devices/A.cpp", "    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);", "ok"),
    ("HubraLite/Devices/A.cpp", "    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_Mutex, std::defer_lock);", "ok"),
    ("HubraLite/Devices/A.cpp", "    std::call_once(s_Once, [] { Load(); });", "ok"),
    ("HubraLite/Devices/A.cpp", "    // std::mutex in a comment", "ok"),
]


def verdict(path, line):
    """The problems the check reports for `line` in `path`, in a tree that
    also holds the files of TREE, one clock alias named Clock and one thread
    member named m_Thread."""
    sources = {name: "" for name in TREE}
    sources["HubraLite/Transport/TransportPeer.h"] = "using Clock = std::chrono::steady_clock;\n"
    sources["HubraLite/Transport/TransportPeerThread.h"] = "    std::thread m_Thread;\n"
    sources[path] = line + "\n"
    checker = check_layers.Checker(sources)
    checker.check(path)
    return checker.problems


class LayerCheckRules(unittest.TestCase):
    def test_every_line_gets_its_verdict(self):
        for path, line, expected in CASES:
            with self.subTest(path=path, line=line):
                problems = verdict(path, line)
                if expected == "ok":
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(expected, problems[0])
                    self.assertTrue(problems[0].startswith(path), problems[0])

    def test_an_upward_include_names_file_line_and_both_layers(self):
        problems = verdict("HubraLite/Devices/A.cpp", "#include <HubraLite/Coordinator/CoordinatorService.h>")
        self.assertEqual(problems, [
            'HubraLite/Devices/A.cpp:1: includes <HubraLite/Coordinator/CoordinatorService.h>: from layer '
            '"devices, users, callbacks, telemetry, estimation" up to layer "coordinator"'])

    def test_at_most_two_forced_relations_each_with_its_reason(self):
        self.assertLessEqual(len(check_layers.FORCED), 2)
        for source, target, reason in check_layers.FORCED:
            self.assertGreater(check_layers.layer_of(source), check_layers.layer_of(target), source)
            self.assertTrue(reason)

    def test_no_file_may_keep_a_clock_alias(self):
        self.assertFalse(hasattr(check_layers, "CLOCK_ALIAS_ALLOWED"))

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
