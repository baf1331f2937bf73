/*
 * Checks the Linux platform functions of the library against fixed inputs and then against the
 * machine the tests run on. Parsers and conversions get made-up text or numbers, so their edge
 * cases do not depend on the machine; the functions that read the real system are compared with
 * what the kernel or the C library reports. Tests that look at log output hold a LogCapture, which
 * registers a callback that fills one global list under a mutex, so only one capture may exist at
 * a time. Tests that change environment variables first name them in an EnvironmentGuard. Two
 * tests need a machine without /proc or without network devices: they fork a child into a new
 * namespace and read its result from the exit status or a pipe, and skip where that is not
 * permitted.
 */
#include "linux/PlatformSpecific.h"
#include "linux/PlatformSpecificDetail.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SDKBase/Log.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace PS = KalvoSDK::PlatformSpecific;
using KalvoTest::EnvironmentGuard;
using KalvoTest::SetVariable;

// Log capture ----------------------------------------------------------------

struct LogLine
{
    // The failures checked below, those of CopyString and of the operations that are not
    // implemented, all arrive with severity 3.
    int severity;
    std::string text;
};

// Guards g_LogLines, since a line may be written on another thread than the one that reads the
// list.
std::mutex g_LogMutex;
std::vector<LogLine> g_LogLines;

// Has the signature that Log::RegisterCallback expects behind its void pointer; the cast there
// hides a mismatch from the compiler, so change both together. The text is copied by its length,
// without relying on a terminator.
void CaptureLogLine(int severity, const char* text, uint32_t length)
{
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_LogLines.push_back({severity, std::string(text, length)});
}

// Routes log lines into g_LogLines while it exists.
class LogCapture
{
public:
    // Empties the list before the callback is registered, so a test counts only lines written
    // during its own capture.
    LogCapture()
    {
        Clear();
        KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&CaptureLogLine));
    }

    // Unregisters before clearing; the other way round, a line written between the two steps would
    // stay in the list.
    ~LogCapture()
    {
        KalvoSDK::Log::RegisterCallback(nullptr);
        Clear();
    }

    // Returns a copy made under the lock, so a test can index the lines while further ones arrive.
    std::vector<LogLine> Lines() const
    {
        std::lock_guard<std::mutex> lock(g_LogMutex);
        return g_LogLines;
    }

private:
    static void Clear()
    {
        std::lock_guard<std::mutex> lock(g_LogMutex);
        g_LogLines.clear();
    }
};

// Environment ----------------------------------------------------------------

class PlatformEnvironmentTest : public ::testing::Test
{
protected:
    // Names each variable that the tests of this fixture set or unset; a test that changes another
    // one has to add it here.
    EnvironmentGuard m_Environment{"HOME", "XDG_CONFIG_HOME", "LC_ALL", "LC_CTYPE", "LANG"};
};

// Directory strings ----------------------------------------------------------

TEST(PlatformSpecificIsPathValid, AcceptsDirectoryStrings)
{
    // An accepted string starts with "/", "./", "../" or "~/" and ends with a slash. Spaces may
    // stand inside a name, and a tilde may stand inside a name of an absolute path.
    const char* accepted[] = {
        "/a/",       "./",        "../",         "~/a/",     "/var/log/app/", "../logs/",
        "~/x/y/",    "./a b/",    "/a~b/",       "./../",    "~/",            "/opt/Kalvo SDK/logs/",
    };
    for (const char* path : accepted)
    {
        EXPECT_TRUE(PS::IsPathValid(path)) << "path: \"" << path << "\"";
    }
}

TEST(PlatformSpecificIsPathValid, RefusesOtherStrings)
{
    // Near misses of the accepted forms: no slash at the end, the bare root, empty names as in
    // "/a//", and characters such as ':' or '|'. The start matters too: "./a~b/" is refused
    // although "/a~b/" is accepted, and "x/../" has none of the allowed beginnings.
    const char* refused[] = {
        "/a",     "a/",   "/",      "",         "./a~b/", "/a:b/",   "./logs", "C:\\x\\", "~",       "~/a",
        "//",     ".//",  "/a//",   "/a|b/",    "/a?b/",  "/a*b/",   "/a<b/",  "/a>b/",   "/a\"b/",  "/a\\b/",
        "/a\nb/", "~a/",  ".../",   "x/../",    " ./",    "./a/b",   "~/~/",
    };
    for (const char* path : refused)
    {
        EXPECT_FALSE(PS::IsPathValid(path)) << "path: \"" << path << "\"";
    }
}

// Builds "/name/name/.../" of exactly the given length (at least 3).
std::string MakeLongPath(size_t length)
{
    std::string path = "/";
    while (path.size() < length)
    {
        // Each round adds a name of up to 20 characters and its slash, 21 in all. For 4095, 194
        // full rounds after the first slash reach 4075; the 20 that remain become a name of 19 and
        // the last slash.
        const size_t remaining = length - path.size();
        const size_t nameLength = std::min<size_t>(remaining - 1, 20);
        path += std::string(nameLength, 'd');
        path += '/';
    }
    return path;
}

TEST(PlatformSpecificIsPathValid, LengthLimitIs4095Characters)
{
    // Tries both sides of the limit: 4095 characters pass and 4096 do not, with the same kind of
    // short names, so only the length can make the difference.
    const std::string longest = MakeLongPath(4095);
    ASSERT_EQ(longest.size(), 4095u);
    EXPECT_TRUE(PS::IsPathValid(longest));

    const std::string tooLong = MakeLongPath(4096);
    ASSERT_EQ(tooLong.size(), 4096u);
    EXPECT_FALSE(PS::IsPathValid(tooLong));

    // One name spanning almost the whole limit.
    const std::string oneName = "/" + std::string(4093, 'n') + "/";
    ASSERT_EQ(oneName.size(), 4095u);
    EXPECT_TRUE(PS::IsPathValid(oneName));
    // One more character in the name gives 1 + 4094 + 1 = 4096, just over the limit.
    EXPECT_FALSE(PS::IsPathValid("/" + std::string(4094, 'n') + "/"));
    EXPECT_FALSE(PS::IsPathValid("./" + std::string(10000, 'n') + "/"));
}

// Checks the longest paths on a thread with a small stack; matching must not
// need stack in proportion to the path's length.
void* CheckLongPathsOnThread(void* result)
{
    // Covers three shapes of the longest path, because a matcher could recurse per name or per
    // character. The relative one is 2 + 4092 + 1 = 4095 characters long.
    const bool manyNames = PS::IsPathValid(MakeLongPath(4095));
    const bool oneName = PS::IsPathValid("/" + std::string(4093, 'n') + "/");
    const bool relative = PS::IsPathValid("./" + std::string(4092, 'n') + "/");
    *static_cast<bool*>(result) = manyNames && oneName && relative;
    return nullptr;
}

TEST(PlatformSpecificIsPathValid, LongPathsNeedLittleStack)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // 256 KiB is far below the usual default of several MiB, so a matcher that recurses for each
    // character would overflow here and crash the test.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    bool result = false;
    pthread_t thread;
    // The thread writes through a pointer to this function's local variable, so it must be joined
    // before the result is read or goes out of scope.
    ASSERT_EQ(pthread_create(&thread, &attributes, &CheckLongPathsOnThread, &result), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(result);
}

TEST(PlatformSpecificIsPathValid, ConcurrentCallsAgree)
{
    std::vector<std::thread> threads;
    // One counter for each thread, all created before the first thread starts. A thread touches
    // only its own element and the vector does not grow, so no lock is needed; the counters are
    // read after the joins.
    std::vector<int> failures(8, 0);
    for (size_t index = 0; index < failures.size(); ++index)
    {
        threads.emplace_back([index, &failures]() {
            for (int round = 0; round < 50; ++round)
            {
                // Mixes accepted and refused strings, so a result leaking from one thread's call
                // into another's would show as a wrong answer.
                if (!PS::IsPathValid("/var/log/app/") || PS::IsPathValid("./a~b/") || !PS::IsPathValid("~/a/"))
                {
                    ++failures[index];
                }
            }
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (int failure : failures)
    {
        EXPECT_EQ(failure, 0);
    }
}

// Paths ----------------------------------------------------------------------

TEST(PlatformSpecificPaths, CombinePathAlwaysInsertsASlash)
{
    // The slash is added without looking at what the first part ends with: "a/" and "b" give
    // "a//b", and an empty first part gives "/b". Callers therefore pass the directory without a
    // slash at its end.
    EXPECT_EQ(PS::CombinePath("a/", "b"), "a//b");
    EXPECT_EQ(PS::CombinePath("a", "b"), "a/b");
    EXPECT_EQ(PS::CombinePath("", "b"), "/b");
    EXPECT_EQ(PS::CombinePath("/opt/lib", "Firmware"), "/opt/lib/Firmware");
}

TEST_F(PlatformEnvironmentTest, SettingsDirUsesConfigHomeAndTurnsBackslashes)
{
    SetVariable("XDG_CONFIG_HOME", "/cfg");
    SetVariable("HOME", "/home/u");
    // HOME is set as well, which shows that XDG_CONFIG_HOME wins over it. The backslashes of the
    // argument come out as slashes, and the space in the name is kept.
    EXPECT_EQ(PS::GetSettingsDir("Kalvo\\Hubra 3\\"), "/cfg/Kalvo/Hubra 3/");
    EXPECT_EQ(PS::GetSettingsDir(""), "/cfg/");
}

TEST_F(PlatformEnvironmentTest, SettingsDirFallsBackToHomeConfig)
{
    SetVariable("HOME", "/home/u");

    SetVariable("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(PS::GetSettingsDir("Kalvo\\Hubra 3\\"), "/home/u/.config/Kalvo/Hubra 3/");

    // A variable that is set but empty counts as unset; otherwise the result would start at the
    // root, as "/Kalvo/Hubra 3/".
    SetVariable("XDG_CONFIG_HOME", "");
    EXPECT_EQ(PS::GetSettingsDir("Kalvo\\Hubra 3\\"), "/home/u/.config/Kalvo/Hubra 3/");
}

TEST_F(PlatformEnvironmentTest, SettingsDirIsEmptyWithoutABaseDirectory)
{
    SetVariable("XDG_CONFIG_HOME", nullptr);
    SetVariable("HOME", nullptr);
    // With no base directory the result is an empty string rather than a path relative to the
    // working directory, so a caller has to check for it.
    EXPECT_EQ(PS::GetSettingsDir("Kalvo\\Hubra 3\\"), "");

    SetVariable("XDG_CONFIG_HOME", "");
    EXPECT_EQ(PS::GetSettingsDir("Kalvo\\Hubra 3\\"), "");

    SetVariable("HOME", "");
    EXPECT_EQ(PS::GetSettingsDir("Kalvo\\Hubra 3\\"), "");
}

TEST(PlatformSpecificPaths, SettingsDirInTheTestEnvironment)
{
    EXPECT_EQ(PS::GetSettingsDir("Kalvo\\Hubra 3\\"), KalvoTest::ConfigDir() + "/Kalvo/Hubra 3/");
}

TEST_F(PlatformEnvironmentTest, ResolveHomeDirectoryReplacesOnlyALeadingTildeSlash)
{
    SetVariable("HOME", "/home/u");
    EXPECT_EQ(PS::ResolveHomeDirectory("~/logs/"), "/home/u/logs/");
    EXPECT_EQ(PS::ResolveHomeDirectory("~/"), "/home/u/");
    EXPECT_EQ(PS::ResolveHomeDirectory("./logs/"), "./logs/");
    EXPECT_EQ(PS::ResolveHomeDirectory("/var/~/"), "/var/~/");
    // A tilde alone and the "~user/" form of the shell come back unchanged; only "~/" at the very
    // start is replaced.
    EXPECT_EQ(PS::ResolveHomeDirectory("~"), "~");
    EXPECT_EQ(PS::ResolveHomeDirectory("~user/"), "~user/");
    EXPECT_EQ(PS::ResolveHomeDirectory(""), "");
}

TEST_F(PlatformEnvironmentTest, ResolveHomeDirectoryIsEmptyWithoutHome)
{
    SetVariable("HOME", nullptr);
    EXPECT_EQ(PS::ResolveHomeDirectory("~/logs/"), "");
    // A missing HOME matters only to paths that begin with "~/"; others pass through as before.
    EXPECT_EQ(PS::ResolveHomeDirectory("./logs/"), "./logs/");

    SetVariable("HOME", "");
    EXPECT_EQ(PS::ResolveHomeDirectory("~/logs/"), "");
}

TEST(PlatformSpecificPaths, ResolveHomeDirectoryInTheTestEnvironment)
{
    EXPECT_EQ(PS::ResolveHomeDirectory("~/a/b/"), KalvoTest::HomeDir() + "/a/b/");
}

TEST(PlatformSpecificPaths, LibraryDirectoryIsTheAbsoluteDirectoryOfThisProgram)
{
    const std::string directory = PS::GetKalvoDllDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.front(), '/');
    EXPECT_NE(directory.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    // The kernel's link names the running program whatever the working directory or the command
    // line was, which gives a second source to compare the directory with.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(directory) / program.filename()));
    EXPECT_EQ(directory, program.parent_path().string());
    // The working directory of a test is a fresh temporary folder, not the
    // build folder, so a name relative to the start folder would not resolve.
    EXPECT_NE(std::filesystem::current_path().string(), directory);
}

TEST(PlatformSpecificPaths, FirmwareDirectoryIsBesideTheLibrary)
{
    const std::string directory = PS::GetKalvoDllDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(PS::GetFirmwareBaseDirectory(), directory + "/Firmware");
}

TEST(PlatformSpecificPaths, UploadToolName)
{
    EXPECT_EQ(PS::GetNrfUtil(), "nrfutil");
}

// Machine facts --------------------------------------------------------------

TEST(PlatformSpecificUptime, ParsesTheFirstNumber)
{
    // The first field is seconds with a fraction, and the result is milliseconds: 12.5 becomes
    // 12500. The second field is ignored.
    EXPECT_EQ(PS::Detail::ParseUptimeMilliseconds("12.5 3.25\n"), 12500u);
    EXPECT_EQ(PS::Detail::ParseUptimeMilliseconds("  7 1\n"), 7000u);
    EXPECT_EQ(PS::Detail::ParseUptimeMilliseconds("0.25 0.00\n"), 250u);
    EXPECT_EQ(PS::Detail::ParseUptimeMilliseconds("86400.125 1.0"), 86400125u);
}

TEST(PlatformSpecificUptime, NoNumberGivesZero)
{
    EXPECT_EQ(PS::Detail::ParseUptimeMilliseconds(""), 0u);
    EXPECT_EQ(PS::Detail::ParseUptimeMilliseconds("\n"), 0u);
    EXPECT_EQ(PS::Detail::ParseUptimeMilliseconds("uptime"), 0u);
    EXPECT_EQ(PS::Detail::ParseUptimeMilliseconds("-5.0 1.0"), 0u);
    // The C library's number parsers accept "nan", "inf" and "1e300", but converting such a value
    // to a 64-bit integer is undefined in C++. They have to be turned into 0 before the
    // conversion.
    EXPECT_EQ(PS::Detail::ParseUptimeMilliseconds("nan 1.0"), 0u);
    EXPECT_EQ(PS::Detail::ParseUptimeMilliseconds("inf 1.0"), 0u);
    EXPECT_EQ(PS::Detail::ParseUptimeMilliseconds("1e300 1.0"), 0u);
}

TEST(PlatformSpecificUptime, ThisMachineHasBeenUp)
{
    const uint64_t first = PS::GetSystemUptime();
    EXPECT_GT(first, 0u);
    const uint64_t second = PS::GetSystemUptime();
    // Equal values are allowed, since both calls can fall within the same millisecond.
    EXPECT_GE(second, first);
}

// The clock the uptime comes from, as ReadUptimeMilliseconds asks it: which
// clock was asked, and what it answers (a failure without a time).
clockid_t s_UptimeClockAsked = CLOCK_REALTIME;
// When false, the scripted clock fails the way clock_gettime does: it returns -1 and sets errno.
bool s_UptimeClockAnswers = true;
timespec s_UptimeClockTime = {};

// Has the shape of clock_gettime, so it can stand in for it. It notes the clock asked for before
// it decides to fail, and on failure leaves the caller's time unwritten.
int UptimeScriptedClock(clockid_t clock, timespec* now)
{
    s_UptimeClockAsked = clock;
    if (!s_UptimeClockAnswers)
    {
        errno = EINVAL;
        return -1;
    }
    *now = s_UptimeClockTime;
    return 0;
}

// The boot clock first (no file is read then); the file in the form of
// /proc/uptime only where the clock cannot be read; 0 without either.
TEST(PlatformSpecificUptime, ReadsTheBootClockAndTheFileOnlyWithoutIt)
{
    const std::string file = "uptime-as-proc-shows-it";
    {
        // The inner block closes the stream, so the text is on disk before the cases read it.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "86400.125 1.0\n";
    }
    // Nanoseconds are cut, not rounded: 12 s and 345678901 ns give 12345 ms. In the second row
    // 999999 ns give 0 although the file would give 86400125, so a clock that answers 0 is still
    // believed and the file stays unused.
    const struct
    {
        const char* name;
        bool clockAnswers;
        timespec clockTime;
        const char* path;
        uint64_t expected;
    } cases[] = {
        {"the clock, no file", true, {12, 345678901}, "no-such-uptime-file", 12345u},
        {"the clock beside a file", true, {0, 999999}, file.c_str(), 0u},
        {"the clock at a day", true, {86400, 125000000}, "no-such-uptime-file", 86400125u},
        {"no clock: the file", false, {}, file.c_str(), 86400125u},
        {"neither", false, {}, "no-such-uptime-file", 0u},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        // Reset for each row to a clock that is not expected, so a value left from the row before
        // cannot satisfy the check on CLOCK_BOOTTIME.
        s_UptimeClockAsked = CLOCK_REALTIME;
        s_UptimeClockAnswers = row.clockAnswers;
        s_UptimeClockTime = row.clockTime;
        EXPECT_EQ(PS::Detail::ReadUptimeMilliseconds(&UptimeScriptedClock, row.path), row.expected);
        EXPECT_EQ(s_UptimeClockAsked, CLOCK_BOOTTIME);
    }
}

// Where /proc is not mounted (a container or chroot without it, here a mount
// namespace that covers it), the machine's uptime is still known: an engine
// start does not wait its 20 s for an uptime read as 0.
TEST(PlatformSpecificUptime, IsKnownWithoutProc)
{
    // An exit status of its own, apart from 0, 1 and 2, which carry the outcome of the check.
    constexpr int s_NotPermitted = 77;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The first attempt works for a privileged process. The second adds a user namespace, in
        // which an ordinary user gains the right to mount, if the system allows it.
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        {
            _exit(s_NotPermitted);
        }
        // Makes all mounts private before /proc is covered; with shared propagation the new mount
        // could otherwise spread to the namespace the tests run in.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
        {
            _exit(s_NotPermitted);
        }
        // Makes sure the cover took effect; with the file still readable, a good uptime would
        // prove nothing.
        if (access("/proc/uptime", F_OK) == 0)
        {
            _exit(2);
        }
        // The child leaves through _exit, so it does not run the exit handlers or flush the output
        // buffers it inherited from the test program.
        _exit(PS::GetSystemUptime() > 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by itself; one killed by a signal
    // fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == s_NotPermitted)
    {
        GTEST_SKIP() << "covering /proc in a mount namespace is not permitted here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the uptime read 0 without /proc; 2: /proc was not covered";
}

TEST(PlatformSpecificCpu, TakesTheFirstModelNameLine)
{
    // The value starts after the colon and its space and runs to the end of the line. The second
    // processor's name must not replace the first.
    std::istringstream text("processor\t: 0\n"
                            "vendor_id\t: GenuineMaker\n"
                            "model name\t: Maker(R) Fast CPU @ 3.00GHz\n"
                            "flags\t\t: fpu vme\n"
                            "processor\t: 1\n"
                            "model name\t: Second CPU\n");
    EXPECT_EQ(PS::Detail::ParseCpuModelName(text), "Maker(R) Fast CPU @ 3.00GHz");
}

TEST(PlatformSpecificCpu, MissingOrShortLinesAreHandled)
{
    std::istringstream none("processor\t: 0\nflags\t: fpu\n");
    EXPECT_EQ(PS::Detail::ParseCpuModelName(none), "");

    std::istringstream empty("");
    EXPECT_EQ(PS::Detail::ParseCpuModelName(empty), "");

    // A colon at the very end of the text: nothing after it, and nothing is read
    // beyond the line.
    std::istringstream colonAtEnd("model name\t:");
    EXPECT_EQ(PS::Detail::ParseCpuModelName(colonAtEnd), "");

    // The first line that begins with the key ends the search even without a colon, so the later,
    // complete line is not used.
    std::istringstream noColon("model name without colon\nmodel name\t: Later\n");
    EXPECT_EQ(PS::Detail::ParseCpuModelName(noColon), "");

    std::istringstream noNewline("model name\t: Last Line");
    EXPECT_EQ(PS::Detail::ParseCpuModelName(noNewline), "Last Line");

    // The key has to start in the first column; the indented line is passed over and the search
    // goes on.
    std::istringstream notAtStart("  model name\t: Indented\nmodel name\t: Real\n");
    EXPECT_EQ(PS::Detail::ParseCpuModelName(notAtStart), "Real");
}

TEST(PlatformSpecificCpu, LongLinesAreBoundedAndNotSplit)
{
    // The tail of an over-long line is not taken for a line of its own.
    const std::string longLine = std::string(255, 'x') + "model name\t: Fake\n";
    // The 255 filler characters use up the whole line limit, so a reader that took the rest as a
    // new line would find "Fake" first. The rest must be skipped up to the newline.
    std::istringstream text(longLine + "model name\t: Real\n");
    EXPECT_EQ(PS::Detail::ParseCpuModelName(text), "Real");

    // A value is cut where its line reaches 255 characters.
    const std::string prefix = "model name\t: ";
    std::istringstream longValue(prefix + std::string(400, 'A') + "\n");
    // The prefix has 13 characters, which leaves 255 - 13 = 242 of the 400 letters.
    EXPECT_EQ(PS::Detail::ParseCpuModelName(longValue), std::string(255 - prefix.size(), 'A'));
}

TEST(PlatformSpecificCpu, ThisMachinesProcessor)
{
    const std::string cpuinfo = KalvoTest::ReadFile("/proc/cpuinfo");
    // Looks for the key at the very start of the text or right after a newline, the same places
    // the parser accepts. Some processor types do not list a model name, hence the skip.
    const bool hasModelName = cpuinfo.rfind("model name", 0) == 0 || cpuinfo.find("\nmodel name") != std::string::npos;
    if (!hasModelName)
    {
        GTEST_SKIP() << "/proc/cpuinfo has no model name line on this machine";
    }
    const std::string cpu = PS::GetCPU();
    EXPECT_FALSE(cpu.empty());
    EXPECT_EQ(cpu.find('\n'), std::string::npos);
    EXPECT_NE(cpuinfo.find(cpu), std::string::npos);
}

TEST(PlatformSpecificRam, RoundsUpToWholeGiB)
{
    constexpr long pageSize = 4096;
    // 2^30 / 4096 = 262144 pages. Half of 31 times that is 4063232 pages, or 15.5 GiB, which
    // rounds up to 16; a single page above 16 GiB already gives 17. The last case reaches 2^50
    // bytes, so the product needs 64 bits.
    constexpr long pagesPerGiB = (1L << 30) / pageSize;
    EXPECT_EQ(PS::Detail::RamInGiB(pagesPerGiB * 31 / 2, pageSize), 16); // 15.5 GiB
    EXPECT_EQ(PS::Detail::RamInGiB(pagesPerGiB * 16, pageSize), 16);
    EXPECT_EQ(PS::Detail::RamInGiB(pagesPerGiB * 16 + 1, pageSize), 17);
    EXPECT_EQ(PS::Detail::RamInGiB(1, pageSize), 1);
    EXPECT_EQ(PS::Detail::RamInGiB(pagesPerGiB * 1024 * 1024, pageSize), 1024 * 1024); // 1 PiB
}

TEST(PlatformSpecificRam, UnknownValuesGiveZero)
{
    EXPECT_EQ(PS::Detail::RamInGiB(0, 4096), 0);
    // sysconf answers -1 for a value it cannot tell, so a negative page count or page size has to
    // give 0 and not a product of the two.
    EXPECT_EQ(PS::Detail::RamInGiB(-1, 4096), 0);
    EXPECT_EQ(PS::Detail::RamInGiB(1000, -1), 0);
    EXPECT_EQ(PS::Detail::RamInGiB(-1, -1), 0);
}

TEST(PlatformSpecificRam, ThisMachineHasMemory)
{
    const int64_t ram = PS::GetRAM();
    EXPECT_GE(ram, 1);
    // The bound also catches a wrong unit: a machine with 1 GiB counted in KiB would give 1048576,
    // which is already too much.
    EXPECT_LT(ram, 1024 * 1024);
}

TEST_F(PlatformEnvironmentTest, LocaleComesFromTheEnvironmentWithoutChangingTheProcess)
{
    // A null locale only asks for the current one. The answer is copied into a string because a
    // later setlocale call may overwrite the text it points to.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    SetVariable("LC_ALL", "C.UTF-8");
    EXPECT_EQ(PS::GetLocale(), "C.UTF-8");
    EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), before);
    // The process itself is still in the "C" locale, so the "C.UTF-8" above can only have come
    // from the environment.
    EXPECT_EQ(before, "C");
}

TEST_F(PlatformEnvironmentTest, LocaleFollowsTheUsualVariableOrder)
{
    // Starts with LANG alone, then sets LC_CTYPE and at last LC_ALL. Each step gives the stronger
    // variable a value that differs from the one below it, so the result shows which one won.
    SetVariable("LC_ALL", nullptr);
    SetVariable("LC_CTYPE", nullptr);
    SetVariable("LANG", "C.UTF-8");
    EXPECT_EQ(PS::GetLocale(), "C.UTF-8");

    SetVariable("LC_CTYPE", "C");
    EXPECT_EQ(PS::GetLocale(), "C");

    SetVariable("LC_CTYPE", "C.UTF-8");
    SetVariable("LC_ALL", "C");
    EXPECT_EQ(PS::GetLocale(), "C");
    EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), "C");
}

TEST_F(PlatformEnvironmentTest, UnavailableLocaleGivesC)
{
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    // A locale name the system does not have; the result falls back to "C" instead of repeating
    // the name.
    SetVariable("LC_ALL", "xx_NOWHERE.UTF-8");
    EXPECT_EQ(PS::GetLocale(), "C");
    EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), before);
}

TEST(PlatformDoNotTrack, AnyValueButEmptyOrZeroDeclinesTracking)
{
    EnvironmentGuard environment{"DO_NOT_TRACK"};
    // A null value stands for the variable being unset. The value is compared as text and not as a
    // number, so "00" declines tracking while "0" does not.
    const std::vector<std::pair<const char*, bool>> cases = {
        {nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"true", true}, {"yes", true}, {"00", true}};
    for (const auto& [value, declined] : cases)
    {
        SetVariable("DO_NOT_TRACK", value);
        EXPECT_EQ(PS::IsDoNotTrackSet(), declined) << (value != nullptr ? value : "(unset)");
    }
}

TEST(PlatformSpecificMac, FormatsUpperCaseHexWithColons)
{
    // Has bytes below 0x10, which need a leading zero, and bytes with letters, which must be upper
    // case.
    const unsigned char bytes[6] = {0x0a, 0xbc, 0x00, 0xff, 0x12, 0x9e};
    EXPECT_EQ(PS::Detail::FormatMac(bytes), "0A:BC:00:FF:12:9E");
}

TEST(PlatformSpecificMac, PicksTheFirstAddressThatIsNotZero)
{
    // Addresses of all zeros, as a loopback device has, are passed over. The same text is the
    // result when no other address is left or the list is empty.
    EXPECT_EQ(PS::Detail::PickMac({"00:00:00:00:00:00", "AA:BB:CC:DD:EE:01", "AA:BB:CC:DD:EE:02"}), "AA:BB:CC:DD:EE:01");
    EXPECT_EQ(PS::Detail::PickMac({"00:00:00:00:00:00", "00:00:00:00:00:00"}), "00:00:00:00:00:00");
    EXPECT_EQ(PS::Detail::PickMac({}), "00:00:00:00:00:00");
}

TEST(PlatformSpecificMac, ThisMachinesAddressHasTheRightForm)
{
    const std::string mac = PS::GetMAC();
    // Six pairs of digits and five colons make 17 characters. The colons stand at 2, 5, 8, 11 and
    // 14, the places whose remainder by 3 is 2.
    ASSERT_EQ(mac.size(), 17u);
    for (size_t index = 0; index < mac.size(); ++index)
    {
        const char c = mac[index];
        if (index % 3 == 2)
        {
            EXPECT_EQ(c, ':') << mac;
        }
        else
        {
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << mac;
        }
    }
}

TEST(PlatformSpecificMac, OnlyLoopbackGivesAllZeros)
{
    // Made before the fork so that both processes have it; the child's memory is its own, and the
    // address it finds has to travel back through the pipe.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(pipeEnds[0]);
        // A fresh network namespace has only a loopback device.
        if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        {
            _exit(77);
        }
        const std::string mac = PS::GetMAC();
        const ssize_t written = write(pipeEnds[1], mac.data(), mac.size());
        // A short or failed write gives 1, so the parent does not compare a partial address.
        _exit(written == static_cast<ssize_t>(mac.size()) ? 0 : 1);
    }
    // The parent must close its own writing end before it reads: as long as one is open anywhere,
    // read waits for more instead of reporting the end.
    close(pipeEnds[1]);
    std::string received;
    char buffer[64];
    ssize_t count;
    while ((count = read(pipeEnds[0], buffer, sizeof(buffer))) > 0 && received.size() < 1024)
    {
        received.append(buffer, static_cast<size_t>(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Looked at before the received text, since a child that could not make the namespace has
    // written nothing.
    if (WEXITSTATUS(status) == 77)
    {
        GTEST_SKIP() << "creating a network namespace is not permitted here";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(received, "00:00:00:00:00:00");
}

TEST(PlatformSpecificNetwork, OneAdapterWithAnEmptyName)
{
    // The list has exactly one element, an empty string; an empty list would not be equal.
    EXPECT_EQ(PS::GetNetworkAdapters(), std::vector<std::string>{std::string()});
}

TEST(PlatformSpecificNetwork, HostNameIsTheSystemsNodeName)
{
    const std::string name = PS::GetHostName();
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "QZT-XXX");
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    EXPECT_EQ(name, system.nodename);
}

TEST(PlatformSpecificNetwork, InterfaceAddressesOfTheHintsFamily)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    std::vector<sockaddr*> addresses;
    // Already in the list before the call, to show that addresses are appended and earlier entries
    // are kept.
    sockaddr existing{};
    addresses.push_back(&existing);

    PS::GetAddressesForAllNetworkInterfaces(nullptr, hints, addresses);
    // At least the existing entry and one real address, as the loopback device is expected to have
    // an IPv4 address.
    ASSERT_GE(addresses.size(), 2u);
    EXPECT_EQ(addresses.front(), &existing);
    bool sawLoopback = false;
    for (size_t index = 1; index < addresses.size(); ++index)
    {
        ASSERT_NE(addresses[index], nullptr);
        ASSERT_EQ(addresses[index]->sa_family, AF_INET);
        // The cast is valid only because the family was checked just above. The address is in
        // network byte order, so the constant is converted with htonl.
        const auto* address = reinterpret_cast<const sockaddr_in*>(addresses[index]);
        sawLoopback = sawLoopback || address->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    }
    EXPECT_TRUE(sawLoopback);
}

TEST(PlatformSpecificNetwork, InterfaceAddressesStayValidAndAreNotDuplicated)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    std::vector<sockaddr*> first;
    PS::GetAddressesForAllNetworkInterfaces(nullptr, hints, first);
    ASSERT_FALSE(first.empty());
    // Copies of the addresses themselves; the pointers alone could not show whether the storage
    // behind them was changed later.
    std::vector<sockaddr_in> copies;
    for (sockaddr* address : first)
    {
        copies.push_back(*reinterpret_cast<const sockaddr_in*>(address));
    }

    for (int round = 0; round < 20; ++round)
    {
        // The lists hold pointers, so comparing them checks that the storage and the order are the
        // same, not merely that the addresses have equal contents.
        std::vector<sockaddr*> again;
        PS::GetAddressesForAllNetworkInterfaces(nullptr, hints, again);
        // The same addresses are handed out from the same storage, so repeated
        // calls do not pile up memory.
        EXPECT_EQ(again, first);
    }
    for (size_t index = 0; index < first.size(); ++index)
    {
        EXPECT_EQ(std::memcmp(first[index], &copies[index], sizeof(sockaddr_in)), 0);
    }
}

TEST(PlatformSpecificNetwork, NoInterfaceAddressesForOtherFamilies)
{
    // The system's interface list on Linux also has AF_PACKET entries, which must not be handed
    // out. AF_UNSPEC does not mean every family here; it gives nothing.
    for (int family : {AF_PACKET, AF_UNSPEC, AF_UNIX})
    {
        addrinfo hints{};
        hints.ai_family = family;
        std::vector<sockaddr*> addresses;
        PS::GetAddressesForAllNetworkInterfaces(nullptr, hints, addresses);
        EXPECT_TRUE(addresses.empty()) << "family " << family;
    }
}

// Texts ----------------------------------------------------------------------

TEST(PlatformSpecificCopyString, FittingTextIsCopiedWithItsTerminator)
{
    LogCapture capture;
    char buffer[256];
    std::memset(buffer, 'x', sizeof(buffer));
    // The longest text that fits: 255 characters and the terminator fill the 256 bytes. The buffer
    // starts full of 'x', so the zero at its end must have been written by the call.
    const std::string text(255, 'a');
    EXPECT_EQ(PS::CopyString(buffer, sizeof(buffer), text), 0);
    EXPECT_EQ(std::string(buffer), text);
    EXPECT_EQ(buffer[255], '\0');

    // The smallest buffer that can hold anything: an empty text needs one byte for its terminator.
    char single[1] = {'x'};
    EXPECT_EQ(PS::CopyString(single, sizeof(single), ""), 0);
    EXPECT_EQ(single[0], '\0');
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(PlatformSpecificCopyString, TooLongTextLeavesTheBufferUntouched)
{
    LogCapture capture;
    char buffer[256];
    std::memset(buffer, 'x', sizeof(buffer));
    // One character too many, as the terminator would need a 257th byte. The text is not cut to
    // fit: the call returns 3 and no byte of the buffer changes.
    const std::string text(256, 'a');
    EXPECT_EQ(PS::CopyString(buffer, sizeof(buffer), text), 3);
    EXPECT_TRUE(std::all_of(buffer, buffer + sizeof(buffer), [](char c) { return c == 'x'; }));

    const std::vector<LogLine> lines = capture.Lines();
    // Stops the test when the count is wrong, since the checks that follow index the first line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, 3);
    EXPECT_EQ(lines[0].text, "CopyString - Tried to copy a string that was longer than 256 characters, which makes it too "
                             "big for its target buffer. The string was \"" +
                                 text + "\".");
}

TEST(PlatformSpecificCopyString, NullTargetIsRefused)
{
    LogCapture capture;
    EXPECT_EQ(PS::CopyString(nullptr, 256, "abc"), 2);
    const std::vector<LogLine> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, 3);
    EXPECT_EQ(lines[0].text, "CopyString - Tried to copy a string, but the target was null. The string was \"abc\".");
}

TEST(PlatformSpecificCopyString, ZeroSizedTargetIsRefused)
{
    LogCapture capture;
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // Shares the result 2 with the null target; only the logged message tells the two apart.
    EXPECT_EQ(PS::CopyString(buffer, 0, "abc"), 2);
    EXPECT_TRUE(std::all_of(buffer, buffer + sizeof(buffer), [](char c) { return c == 'x'; }));
    const std::vector<LogLine> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, 3);
    EXPECT_EQ(lines[0].text, "CopyString - Tried to copy a string, but the target's size is zero. The string was \"abc\".");
}

TEST(PlatformSpecificCopyString, BracesInTheTextAreLoggedAsTheyAre)
{
    LogCapture capture;
    // The text must reach the logger as an argument and not as part of the format string, where
    // "{0}" would be replaced and "{:>9999}" would ask for a huge padding.
    EXPECT_EQ(PS::CopyString(nullptr, 1, "{} {0} {:>9999}"), 2);
    const std::vector<LogLine> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text,
              "CopyString - Tried to copy a string, but the target was null. The string was \"{} {0} {:>9999}\".");
}

TEST(PlatformSpecificTexts, Utf8Conversions)
{
    // The literal is split before the "e" because a hex escape takes all hex digits that follow,
    // and "\x9fe" would be read as one number.
    EXPECT_EQ(PS::ToUTF8String(std::string("Gr\xc3\xbc\xc3\x9f" "e")), "Gr\xc3\xbc\xc3\x9f" "e");
    // The wide overload gives an empty string even for plain ASCII, so callers cannot use it to
    // convert.
    EXPECT_EQ(PS::ToUTF8String(std::wstring(L"abc")), "");
}

TEST(PlatformSpecificTexts, HostNameVectorStopsAtTheFirstZero)
{
    EXPECT_EQ(PS::HostNameVectorToString({'a', 'b', '\0', 'c'}), "ab");
    // Without a zero the whole vector is taken; the length comes from the vector, so nothing past
    // its end is read.
    EXPECT_EQ(PS::HostNameVectorToString({'a', 'b', 'c'}), "abc");
    EXPECT_EQ(PS::HostNameVectorToString({}), "");
    EXPECT_EQ(PS::HostNameVectorToString({'\0', 'x'}), "");
}

// Socket helpers and application control ------------------------------------

TEST(PlatformSpecificSockets, Helpers)
{
    EXPECT_EQ(PS::StartSocketApi(), 0);
    EXPECT_EQ(PS::StopSocketApi(), 0);
    // EAGAIN is what a receive on a non-blocking socket reports when no data is waiting; here it
    // becomes 0 and not an error.
    EXPECT_EQ(PS::HandleRecvFromError(EAGAIN), 0);
    // Set right before the call, as other library calls in between could change errno.
    errno = EACCES;
    EXPECT_EQ(PS::GetLastError(), EACCES);
}

TEST(PlatformSpecificSockets, RemoveSocketClosesIt)
{
    const int handle = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(PS::RemoveSocket(handle), 0);
    errno = 0;
    // Asking for the flags of a closed descriptor fails with EBADF. errno is cleared first, so the
    // value cannot be left over from an earlier call.
    EXPECT_EQ(fcntl(handle, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);

    // An invalid handle is reported with -1.
    EXPECT_EQ(PS::RemoveSocket(-1), -1);
}

TEST(PlatformSpecificApplications, NotImplementedOperationsLogOneError)
{
    LogCapture capture;
    // Each call returns its empty or false result and writes one line. The order of these calls
    // has to match the expected texts below, which are compared by position.
    EXPECT_EQ(PS::GetKalvoHubraDir(), "");
    EXPECT_FALSE(PS::StartApplication("/bin/true", "--x"));
    EXPECT_FALSE(PS::IsApplicationRunning("true"));
    EXPECT_FALSE(PS::PushApplicationToFront("true"));

    const std::vector<LogLine> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 4u);
    const char* expected[] = {
        "GetKalvoHubraDir - GetKalvoHubraDir not implemented.",
        "StartApplication - StartApplication not implemented.",
        "IsApplicationRunning - IsApplicationRunning not implemented.",
        "PushApplicationToFront - PushApplicationToFront not implemented.",
    };
    for (size_t index = 0; index < lines.size(); ++index)
    {
        EXPECT_EQ(lines[index].severity, 3);
        EXPECT_EQ(lines[index].text, expected[index]);
    }
}
} // namespace
