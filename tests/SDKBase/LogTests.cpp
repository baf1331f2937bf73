/*
 * Exercises the SDK's logging through its three outputs: a registered callback, the console and a
 * rotating file. Tests that need only the callback or the console run in the test process, with
 * LogCapture holding the callback for its scope and StdoutCapture collecting the printed text.
 * Tests that call SetLogLocation run in a child process, write lines there and read the file back
 * through paths relative to the working directory. Whether a callback is registered when
 * SetLogLocation is called decides if a file logger is created, so the order of captures and calls
 * matters throughout.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "SDKBase/Log.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StdoutCapture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using KalvoTest::StdoutCapture;
using KalvoTest::LogCapture;
using KalvoTest::ReadFile;

namespace
{
// The file log can be set up once per process, so scenarios that set it up run
// in a child process of their own; the child exits 0 when every check held.
#define EXPECT_IN_CHILD(body)                                                        \
    EXPECT_EXIT(                                                                     \
        {                                                                            \
            body;                                                                    \
            std::exit(::testing::Test::HasFailure() ? 1 : 0);                        \
        },                                                                           \
        ::testing::ExitedWithCode(0), "")
} // namespace

TEST(LogTest, CallbackReceivesSeverityTagAndMessageAndNothingGoesToTheConsole)
{
    // Opened before the callback and read after it is gone, so output printed while the callback
    // is being registered or removed would fail the test too.
    StdoutCapture console;
    {
        LogCapture log;
        KalvoSDK::Log::Warn("Tag", "text");
        const auto lines = log.Lines();
        // A fatal check, because the lines below index the first entry.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].severity, 2);
        EXPECT_EQ(lines[0].text, "Tag - text");
        // Tag (3), the separator (3) and text (4) make 10, so neither a line end nor a terminating
        // zero is counted in the length.
        EXPECT_EQ(lines[0].text.size(), 10u);
    }
    EXPECT_EQ(console.Text(), "");
}

TEST(LogTest, LevelsMapToSeverities)
{
    LogCapture log;
    KalvoSDK::Log::Debug("A", "d");
    KalvoSDK::Log::Info("B", "i");
    KalvoSDK::Log::Warn("C", "w");
    KalvoSDK::Log::Error("D", "e");
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 4u);
    const char* texts[] = {"A - d", "B - i", "C - w", "D - e"};
    // The index doubles as the expected severity, Debug 0 to Error 3, and as the position in the
    // capture, so the order of delivery is checked as well.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(lines[i].severity, i);
        EXPECT_EQ(lines[i].text, texts[i]);
    }
}

TEST(LogTest, MessagesAreNeverFormatTexts)
{
    LogCapture log;
    // Used as a format, this text would ask for arguments that nobody passes.
    const std::string outside = "name {} with {:>} braces %s";
    KalvoSDK::Log::Error("Tag", outside);
    // Here the first text is a format with two arguments; the braces inside the second argument
    // must come out unexpanded.
    KalvoSDK::Log::Info("Tag", "value {} and {}", 42, outside);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Tag - " + outside);
    EXPECT_EQ(lines[1].text, "Tag - value 42 and " + outside);
}

TEST(LogTest, WithoutCallbackTheConsoleShowsTheMessageWithoutItsTag)
{
    StdoutCapture console;
    KalvoSDK::Log::Info("SomeTag", "hello console");
    // Without a callback the console starts at info, so this line must not be printed.
    KalvoSDK::Log::Debug("SomeTag", "hidden debug line");
    const std::string text = console.Text();
    EXPECT_NE(text.find("hello console"), std::string::npos) << text;
    EXPECT_EQ(text.find("SomeTag"), std::string::npos) << text;
    EXPECT_EQ(text.find("hidden debug line"), std::string::npos) << text;
}

TEST(LogTest, FileLogTakesEveryLevelAndTheConsoleFromInfoOn)
{
    // The body is a single macro argument, so its commas must stay inside parentheses. A failed
    // ASSERT returns out of the statement, which googletest counts as a failed death test, so
    // leaving early cannot pass.
    EXPECT_IN_CHILD({
        StdoutCapture console;
        ASSERT_TRUE(KalvoSDK::Log::SetLogLocation("./logs/"));
        EXPECT_TRUE(KalvoSDK::Log::IsLoggerInitialized());
        KalvoSDK::Log::Info("Tag", "info line");
        KalvoSDK::Log::Debug("Tag", "debug line");
        KalvoSDK::Log::Warn("Tag", "warn line");
        spdlog::default_logger()->flush();
        const std::string consoleText = console.Text();

        const std::string file = ReadFile("logs/KalvoSDK.log");
        EXPECT_NE(file.find("] [info] info line"), std::string::npos) << file;
        EXPECT_NE(file.find("] [debug] debug line"), std::string::npos) << file;
        EXPECT_NE(file.find("] [warning] warn line"), std::string::npos) << file;
        EXPECT_EQ(file.find("Tag"), std::string::npos) << file;
        EXPECT_EQ(file.front(), '[');
        EXPECT_NE(consoleText.find("info line"), std::string::npos);
        EXPECT_EQ(consoleText.find("debug line"), std::string::npos);
        EXPECT_EQ(spdlog::default_logger()->name(), "kalvo_logger");
    });
}

// A line written with its tag kept shows the tag wherever it is written: in
// the file log, on the console and (once) in OnLog.
TEST(LogTest, ATaggedLineKeepsItsTagOnTheConsoleInTheFileAndInTheCallback)
{
    // The callback is registered only after the file and console have been read, because it takes
    // over the lines written while it exists. Comparing the whole text shows that the tag is not
    // added a second time.
    EXPECT_IN_CHILD({
        StdoutCapture console;
        ASSERT_TRUE(KalvoSDK::Log::SetLogLocation("./tagged/"));
        KalvoSDK::Log::WriteWithTag(KalvoSDK::Log::Level::Info, "Source", "info line");
        KalvoSDK::Log::WriteWithTag(KalvoSDK::Log::Level::Debug, "Source", "debug line");
        spdlog::default_logger()->flush();
        const std::string consoleText = console.Text();
        const std::string file = ReadFile("tagged/KalvoSDK.log");
        EXPECT_NE(file.find("] [info] Source - info line"), std::string::npos) << file;
        EXPECT_NE(file.find("] [debug] Source - debug line"), std::string::npos) << file;
        EXPECT_NE(consoleText.find("Source - info line"), std::string::npos) << consoleText;
        {
            LogCapture log;
            KalvoSDK::Log::WriteWithTag(KalvoSDK::Log::Level::Debug, "Source", "callback line");
            const auto lines = log.Lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].severity, 0);
            EXPECT_EQ(lines[0].text, "Source - callback line");
        }
    });
}

TEST(LogTest, SecondLogLocationIsRefusedWithAWarning)
{
    // The capture starts after the first SetLogLocation; registered earlier, it would keep that
    // call from creating the file logger, and the second call would not be refused. Severity 2 is
    // a warning.
    EXPECT_IN_CHILD({
        ASSERT_TRUE(KalvoSDK::Log::SetLogLocation("./first/"));
        LogCapture log;
        EXPECT_FALSE(KalvoSDK::Log::SetLogLocation("./second/"));
        EXPECT_EQ(log.Count("SetLogLocation - Logger already initialized, cannot change log path.", 2), 1u);
        EXPECT_FALSE(fs::exists("second"));
        EXPECT_EQ(KalvoSDK::Log::GetLogLocation(), "./first/");
    });
}

TEST(LogTest, ExistingLogFileIsAppendedTo)
{
    // Searching backwards from position 0 can match only at the start, so the old line must still
    // come first. No flush is requested, so the warning has to reach the file by itself.
    EXPECT_IN_CHILD({
        fs::create_directories("logs");
        std::ofstream("logs/KalvoSDK.log") << "earlier line\n";
        ASSERT_TRUE(KalvoSDK::Log::SetLogLocation("./logs/"));
        KalvoSDK::Log::Warn("Tag", "later line");
        const std::string file = ReadFile("logs/KalvoSDK.log");
        EXPECT_EQ(file.rfind("earlier line\n", 0), 0u) << file;
        EXPECT_NE(file.find("later line"), std::string::npos);
    });
}

TEST(LogTest, LogLocationWhileACallbackIsRegisteredOnlyStoresTheDirectory)
{
    // The first call succeeds without creating a logger, which is why the second, made once the
    // callback is gone, is still accepted and decides where the file goes.
    EXPECT_IN_CHILD({
        {
            LogCapture log;
            EXPECT_TRUE(KalvoSDK::Log::SetLogLocation("./quiet/"));
            EXPECT_FALSE(KalvoSDK::Log::IsLoggerInitialized());
            EXPECT_FALSE(fs::exists("quiet/KalvoSDK.log"));
        }
        EXPECT_TRUE(KalvoSDK::Log::SetLogLocation("./loud/"));
        KalvoSDK::Log::Warn("Tag", "now in a file");
        EXPECT_FALSE(fs::exists("quiet/KalvoSDK.log"));
        EXPECT_NE(ReadFile("loud/KalvoSDK.log").find("now in a file"), std::string::npos);
    });
}

TEST(LogTest, HomeRelativeDirectoryGoesToTheHomeDirectory)
{
    // Also checks that no directory literally called ~ appears in the working directory.
    EXPECT_IN_CHILD({
        ASSERT_TRUE(KalvoSDK::Log::SetLogLocation("~/kalvo-logs/"));
        KalvoSDK::Log::Warn("Tag", "at home");
        EXPECT_FALSE(fs::exists("~"));
        EXPECT_NE(ReadFile(KalvoTest::HomeDir() + "/kalvo-logs/KalvoSDK.log").find("at home"), std::string::npos);
    });
}

TEST(LogTest, FullLogFileRotatesAndKeepsAtMostTenOldFiles)
{
    // The current file holds 5242870 bytes, 10 short of 5 MiB, and the message alone has 31
    // characters, so writing it forces a rotation. The full file becomes number 1, each older one
    // moves up by one and the former number 10 is dropped.
    EXPECT_IN_CHILD({
        fs::create_directories("logs");
        // A current file just below the limit and ten rotated files already.
        std::ofstream("logs/KalvoSDK.log") << std::string(5 * 1024 * 1024 - 10, 'x');
        for (int i = 1; i <= 10; ++i)
        {
            // Each file names its own number, so finding "old 9" in file 10 proves the shift.
            std::ofstream("logs/KalvoSDK." + std::to_string(i) + ".log") << "old " << i << "\n";
        }
        ASSERT_TRUE(KalvoSDK::Log::SetLogLocation("./logs/"));
        KalvoSDK::Log::Warn("Tag", "this line does not fit any more");
        spdlog::default_logger()->flush();

        EXPECT_FALSE(fs::exists("logs/KalvoSDK.11.log"));
        EXPECT_EQ(fs::file_size("logs/KalvoSDK.1.log"), 5u * 1024u * 1024u - 10u);
        EXPECT_EQ(ReadFile("logs/KalvoSDK.10.log"), "old 9\n");
        EXPECT_NE(ReadFile("logs/KalvoSDK.log").find("this line does not fit any more"), std::string::npos);
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator("logs"))
        {
            (void)entry;
            // The expected 11 are the current file and ten rotated ones.
            ++files;
        }
        EXPECT_EQ(files, 11u);
    });
}

TEST(LogTest, UnopenableLogFileFallsBackToTheConsole)
{
    // The fallback still counts as an initialised logger, so a later call with a usable directory
    // is refused.
    EXPECT_IN_CHILD({
        // A regular file where the directory should be: the sink cannot open.
        std::ofstream("blocked") << "x";
        StdoutCapture console;
        EXPECT_TRUE(KalvoSDK::Log::SetLogLocation("./blocked/"));
        EXPECT_TRUE(KalvoSDK::Log::IsLoggerInitialized());
        KalvoSDK::Log::Info("Tag", "still visible");
        const std::string text = console.Text();
        EXPECT_NE(text.find("still visible"), std::string::npos) << text;
        EXPECT_FALSE(KalvoSDK::Log::SetLogLocation("./logs/"));
    });
}
