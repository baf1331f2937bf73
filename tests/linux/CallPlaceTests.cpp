// The call marks of an exported function: the innermost export's name, kept
// as the export's own __func__, and the refusal lines that name it.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "linux/CallPlace.h"

namespace
{
using namespace KalvoSDK::PlatformSpecific;

// The refusal lines written while a test runs (its own thread only).
std::vector<std::pair<std::string, std::string>>& Written()
{
    static std::vector<std::pair<std::string, std::string>> s_Written;
    return s_Written;
}

void Capture(std::string_view function, std::string_view text)
{
    Written().emplace_back(std::string(function), std::string(text));
}

// A clock that moves a minute on every reading: the limiter lets every line
// through.
std::chrono::steady_clock::time_point MinuteByMinute()
{
    static std::chrono::steady_clock::time_point s_Now{};
    s_Now += std::chrono::minutes(1);
    return s_Now;
}

class CallMarks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Written().clear();
        m_Before = SetRefusalLineWriter(&Capture);
        SetRefusalLineClock(&MinuteByMinute);
    }
    void TearDown() override
    {
        SetRefusalLineClock(nullptr);
        SetRefusalLineWriter(m_Before);
    }

private:
    RefusalLineWriter m_Before = nullptr;
};

void Outer_Export()
{
    const LibraryCallMark mark(__func__);
    EXPECT_STREQ(InnermostExportName(), "Outer_Export");
    EXPECT_EQ(LibraryCallDepth(), 1u);
    {
        const LibraryCallMark inner("Inner_Export");
        EXPECT_STREQ(InnermostExportName(), "Inner_Export");
        EXPECT_EQ(LibraryCallDepth(), 2u);
        // A lifecycle call inside another call: refused, the line naming the
        // innermost export rather than the name the caller gives.
        EXPECT_TRUE(IsCallRefusedHere("Caller_Name"));
    }
    EXPECT_STREQ(InnermostExportName(), "Outer_Export");
    EXPECT_EQ(LibraryCallDepth(), 1u);
    // Inside its own mark only: free.
    EXPECT_FALSE(IsCallRefusedHere("Caller_Name"));
}
} // namespace

// Marks nest: the innermost export's name while it runs, the outer one's
// again once it returns, none outside every export; a refusal line names the
// innermost export, and outside every export the name the caller gives.
TEST_F(CallMarks, TheInnermostExportIsNamedAndTheOuterOneRestored)
{
    EXPECT_EQ(InnermostExportName(), nullptr);
    EXPECT_EQ(LibraryCallDepth(), 0u);
    Outer_Export();
    EXPECT_EQ(InnermostExportName(), nullptr);
    EXPECT_EQ(LibraryCallDepth(), 0u);
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0].first, "Inner_Export");
    EXPECT_EQ(Written()[0].second.rfind("Refused: called inside another call of the library.", 0), 0u)
        << Written()[0].second;

    const CallbackMark insideACallback;
    EXPECT_TRUE(IsCallRefusedHere("Caller_Name"));
    ASSERT_EQ(Written().size(), 2u);
    EXPECT_EQ(Written()[1].first, "Caller_Name");
}
