#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Embedded/base/LibraryLog.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

// Every test runs in a fresh working directory (tests/support/TestMain.cpp).

TEST(LibraryLog, APlainLineCreatesAnEmptyLogFileAndPrintsNothing)
{
    ASSERT_FALSE(fs::exists("log.txt"));
    testing::internal::CaptureStdout();
    const int result = debug_printf_console(KALVO_LOG_INFO, "Adding   RevE: %X\n", 0x1234u);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed, "");
    ASSERT_TRUE(fs::exists("log.txt"));
    EXPECT_EQ(fs::file_size("log.txt"), 0u);
}

TEST(LibraryLog, TheFileKeepsItsContentsUntilItPassesTwentyMillionBytes)
{
    {
        std::ofstream("log.txt") << "kept";
    }
    debug_printf_console(KALVO_LOG_ERROR, "line\n");
    EXPECT_EQ(KalvoTest::ReadFile("log.txt"), "kept");

    // Exactly the limit: kept. One byte more: emptied by the next line.
    fs::resize_file("log.txt", 20000000);
    debug_printf_console(KALVO_LOG_ERROR, "line\n");
    EXPECT_EQ(fs::file_size("log.txt"), 20000000u);
    fs::resize_file("log.txt", 20000001);
    debug_printf_console(KALVO_LOG_ERROR, "line\n");
    EXPECT_EQ(fs::file_size("log.txt"), 0u);
}

// The error line belongs to the first line of the process only, so this runs
// in a fresh process of its own (the death-test machinery re-executes the
// test binary): "log.txt" is a directory there, so it cannot be opened.
TEST(LibraryLogDeathTest, AnUnopenableFileIsReportedOnTheFirstLineOfTheProcessOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fs::create_directory("log.txt");
            if (std::freopen("stdout.txt", "w", stdout) == nullptr)
                std::exit(3);
            const int first = debug_printf_console(KALVO_LOG_INFO, "one\n");
            const int second = debug_printf_console(KALVO_LOG_INFO, "two\n");
            std::fflush(stdout);
            const std::string printed = KalvoTest::ReadFile("stdout.txt");
            const bool ok = printed == "ERROR : opening file returned null pointer\n" && first == 43 && second == 0;
            if (!ok)
                std::fprintf(stderr, "printed '%s', results %d %d\n", printed.c_str(), first, second);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
