// The parts of a client's recording that hold no connection: the history of
// frames kept before a start, the missing ids a stop fetches, and the line
// that says what a recording lacks.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/InterHubra/Connectors/ConnectorData.h"
#include "HubraLite/InterHubra/Connectors/RecordingCut.h"
#include "HubraLite/InterHubra/Connectors/RecordingFetch.h"
#include "HubraLite/InterHubra/RecordingBudget.h"
#include "tests/support/LogCapture.h"

namespace RecordingPartsTests
{
namespace
{
using namespace HubraLite;
using namespace HubraLite::InterHubra;
using Brotocol::InterHubraStreamMessage;

// A frame whose device landscape lists that many gloves.
std::unique_ptr<InterHubraStreamMessage> FrameWithGloves(uint32_t id, uint32_t gloves)
{
    auto frame = std::make_unique<InterHubraStreamMessage>(id, Definitions::Timestamp::DateTimeUTCNow());
    // With no gloves the landscape stays null, which gives the tests their smallest frame.
    if (gloves > 0)
    {
        frame->m_DeviceLandscape = std::make_unique<Definitions::DeviceLandscape>("DeviceService");
        // Ids run from 1 and differ, so each glove is an entry of its own and the frame grows with
        // the count.
        for (uint32_t glove = 1; glove <= gloves; ++glove)
        {
            frame->m_DeviceLandscape->AddGlove(new Definitions::GloveLandscapeData(
                glove, Definitions::DeviceClassType::Glove, Definitions::DeviceFamilyType::Tarvi2,
                Definitions::Side::Left, false, Definitions::PairedState::Paired, 7, Definitions::Version(),
                Definitions::Version(), Definitions::Timestamp(), Definitions::DeviceUpdateStatus::None, 0, 0, {},
                Definitions::Timestamp(), false));
        }
    }
    return frame;
}

TEST(FrameHistory, KeepsTheLatestFramesWithinItsCountAndItsBytes)
{
    struct Case
    {
        const char* name;
        uint32_t gloves;
    };
    const Case cases[] = {{"small frames: the count bounds", 0},
                          {"frames of 16 gloves: the count bounds", 16},
                          {"frames of 2,000 gloves: the bytes bound", 2000}};
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        // A frame's size must not depend on its id: this one has id 0 and stands for all the
        // frames added below.
        const size_t frameBytes = ApproximateFrameBytes(*FrameWithGloves(0, each.gloves));
        // The tighter of the two bounds decides. The division rounds down, as a frame is kept
        // whole or not at all: if the bytes had room for two and a half frames, two would fit.
        const size_t fit = std::min(FrameHistory::s_MaxFrames, FrameHistory::s_MaxBytes / frameBytes);
        FrameHistory history;
        // Three times the count bound, so the history fills up and then has to drop frames for a
        // long while.
        const uint32_t added = 3 * FrameHistory::s_MaxFrames;
        for (uint32_t id = 1; id <= added; ++id)
        {
            history.Add(FrameWithGloves(id, each.gloves));
            // Checked after every add, because the bounds must hold at each step and not just at
            // the end.
            ASSERT_LE(history.GetBytes(), FrameHistory::s_MaxBytes);
            ASSERT_LE(history.size(), FrameHistory::s_MaxFrames);
        }
        EXPECT_EQ(history.size(), fit);
        // The byte count must match the frames held exactly; a drop that took off too little or
        // too much would show here.
        EXPECT_EQ(history.GetBytes(), fit * frameBytes);
        EXPECT_EQ(history.back()->m_FrameID, added) << "the newest is kept";
        // The ids held have no gaps. Where the count bounds at M frames, 3M are added and the
        // oldest one left is 3M - M + 1 = 2M + 1.
        EXPECT_EQ(history.front()->m_FrameID, added - fit + 1) << "the oldest go";
        const FrameHistory::FrameList taken = history.TakeAll();
        EXPECT_EQ(taken.size(), fit);
        EXPECT_TRUE(history.empty());
        EXPECT_EQ(history.GetBytes(), 0u);
    }
    // Bears out the name of the second case: a full count of 16-glove frames stays below the byte
    // bound.
    EXPECT_LT(ApproximateFrameBytes(*FrameWithGloves(0, 16)) * FrameHistory::s_MaxFrames, FrameHistory::s_MaxBytes);
}

TEST(FrameHistory, AFrameLargerThanItsBytesIsKeptAloneAsTheNewest)
{
    FrameHistory history;
    history.Add(FrameWithGloves(1, 0));
    uint32_t gloves = 1000;
    // Doubles the gloves until one frame alone is over the byte bound, so the test holds whatever
    // that bound is.
    while (ApproximateFrameBytes(*FrameWithGloves(0, gloves)) <= FrameHistory::s_MaxBytes)
    {
        gloves *= 2;
    }
    // Frame 1 has to go, and frame 2 stays although it breaks the bound by itself: the newest
    // frame is not dropped.
    history.Add(FrameWithGloves(2, gloves));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.back()->m_FrameID, 2u);
    // Once frame 2 is no longer the newest it loses that exception, and the small frame 3 pushes
    // it out.
    history.Add(FrameWithGloves(3, 0));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.back()->m_FrameID, 3u);
    EXPECT_EQ(history.GetBytes(), ApproximateFrameBytes(*history.back()));
}

TEST(MissedFrames, ListsTheIdsTheSortedFramesLackUpToTheBound)
{
    ConnectorData::FrameList frames;
    // Sorted by id, with 11 held twice: a duplicate must be neither listed as missed nor counted
    // as two ids covered.
    for (const uint32_t id : {10u, 11u, 11u, 14u, 20u})
    {
        frames.push_back(FrameWithGloves(id, 0));
    }
    struct Case
    {
        // The most ids that Plan may list; all tells whether every missed id fitted.
        size_t bound;
        bool all;
        std::vector<uint32_t> asked;
    };
    // Seven ids are missing. A bound of 3 keeps the lowest three and drops the rest.
    const Case cases[] = {{100, true, {12, 13, 15, 16, 17, 18, 19}}, {3, false, {12, 13, 15}}};
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.bound);
        MissedFrames missed;
        EXPECT_EQ(missed.Plan(frames, 10, 20, each.bound), each.all);
        // Zero stands for no reason, when nothing was left out; otherwise the reason is the count
        // bound.
        EXPECT_EQ(missed.GetNotFetched(), each.all ? 0u : CutReason::CountBound);
        std::vector<uint32_t> asked;
        while (missed.HasNext())
        {
            asked.push_back(missed.TakeNext());
        }
        EXPECT_EQ(asked, each.asked);
    }
    // 10 to 20 are 11 ids, of which 10, 11, 14 and 20 are held, so 7 are uncovered. No bound
    // applies to this count. The next check does the same sum over a far longer range, in size_t
    // because INT32_MAX + 1 would overflow an int.
    EXPECT_EQ(MissedFrames::Uncovered(frames, 10, 20), 7u);
    // Ids that jump as far ahead as ids reach.
    EXPECT_EQ(MissedFrames::Uncovered(frames, 10, 10u + INT32_MAX), size_t{INT32_MAX} + 1 - 4);
    // A last id that comes before the first makes an empty range, not one of four billion ids.
    EXPECT_EQ(MissedFrames::Uncovered(frames, 10, UINT32_MAX), 0u) << "0xFFFFFFFF comes 11 ids before 10";
}

// The ids wrap from 0xFFFFFFFF to 1 (0 is never given): the ids missed are
// those given between the first and the last frame, across the wrap.
TEST(MissedFrames, ListsTheIdsMissedAcrossTheWrapOfTheIds)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> held; // in the order they were given
        std::vector<uint32_t> asked;
    };
    // In the first case the ids run from 0xFFFFFFFC over the wrap to 4. These are 9 numbers, or 8
    // ids without the 0; 4 are held and 4 missed.
    const Case cases[] = {
        {"missed on both sides of the wrap", {UINT32_MAX - 3, UINT32_MAX - 1, 2, 4}, {UINT32_MAX - 2, UINT32_MAX, 1, 3}},
        {"the wrap itself missed", {UINT32_MAX - 1, 2}, {UINT32_MAX, 1}},
        {"nothing missed", {UINT32_MAX - 1, UINT32_MAX, 1, 2}, {}},
        {"a net device that gives 0 after all", {UINT32_MAX, 0, 1}, {}},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        ConnectorData::FrameList frames;
        for (const uint32_t id : each.held)
        {
            frames.push_back(FrameWithGloves(id, 0));
        }
        // First and last go by the order the ids were given in. Across the wrap, first is the
        // larger number.
        const uint32_t first = each.held.front();
        const uint32_t last = each.held.back();
        MissedFrames missed;
        EXPECT_TRUE(missed.Plan(frames, first, last, 100));
        std::vector<uint32_t> asked;
        while (missed.HasNext())
        {
            asked.push_back(missed.TakeNext());
        }
        EXPECT_EQ(asked, each.asked);
        // The count and the list must agree, also in leaving out the 0.
        EXPECT_EQ(MissedFrames::Uncovered(frames, first, last), each.asked.size());
    }

    // The frames after the newest one held go on across the wrap.
    const auto now = Definitions::Timestamp::DateTimeUTCNow();
    RecordingEnd end;
    // The stop and the newest frame carry the same time, and more frames are still wanted: an
    // equal time does not prove that the end was reached.
    end.SetStopTime(now);
    end.Plan(InterHubraStreamMessage(UINT32_MAX, now));
    ASSERT_TRUE(end.Wanted());
    EXPECT_EQ(end.NextID(), 1u);
    // Moves on to the next id. One frame fetched does not complete the end.
    end.Fetched(1);
    EXPECT_TRUE(end.Wanted());
    EXPECT_EQ(end.NextID(), 2u);
}

// The figures a net device can make up (ids that jump, a stop far ahead)
// read at most what a recording can hold, marked "or more".
TEST(RecordingCut, TheLineCapsTheFiguresANetDeviceCanInflate)
{
    const RecordingBudget budget("Client| ", "clientRecordingLimitMiB");
    const size_t most = budget.GetMostFrames();
    ASSERT_GT(most, 1000000u) << "a GiB holds millions of the smallest frames";
    // The made-up figure of the first case must lie above the cap, or that case would test
    // nothing.
    ASSERT_LT(most, size_t{809997846});
    struct Case
    {
        const char* name;
        size_t missed;
        int64_t gapMs;
        int64_t mostMs;
        std::vector<std::string> parts;
    };
    // Each of the first two cases puts one figure over its cap and leaves the other as it is; the
    // third stays under both and must be written without "or more".
    const Case cases[] = {
        {"ids that jump", 809997846, 850, 60000,
         {"net device 1's recording lacks " + std::to_string(most) + " or more frames: " + std::to_string(most) +
              " or more frames missed on the network were not fetched (more were missing than a stop fetches)",
          "its end is missing: the frames of its last 850 ms before"}},
        {"a stop a lifetime ahead", 3, 2335219197029, 60000,
         {"net device 1's recording lacks 3 frames: 3 frames missed on the network were not fetched",
          "its end is missing: the frames of its last 60000 or more ms before the net device's stop, after frame "
          "4711, were not fetched (fetches were not answered)"}},
        {"nothing made up", 3, 850, 60000,
         {"net device 1's recording lacks 3 frames: 3 frames missed",
          "its end is missing: the frames of its last 850 ms before"}},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        RecordingCut cut;
        cut.mostFrames = most;
        cut.mostMs = each.mostMs;
        cut.missed = each.missed;
        cut.notFetched = CutReason::CountBound;
        // Lets the line name the newest frame held, 4711, as the point after which the end is
        // missing.
        cut.holdsFrames = true;
        cut.newestFrameID = 4711;
        cut.endMissing = true;
        cut.endNotFetched = CutReason::NotAnswered;
        cut.endGapMs = each.gapMs;
        // The total is capped like the figure in the line, so the two cannot disagree.
        EXPECT_EQ(cut.Lacking(), std::min(each.missed, most));
        KalvoTest::LogCapture log;
        cut.Report(1);
        ASSERT_EQ(log.Count("Client| The recording was cut: "), 1u);
        for (const std::string& part : each.parts)
        {
            EXPECT_EQ(log.Count(part), 1u) << part;
        }
    }

    // A recording that lacks nothing is not cut, and reporting it must write no line.
    KalvoTest::LogCapture log;
    RecordingCut whole;
    whole.holdsFrames = true;
    whole.Report(1);
    EXPECT_FALSE(whole.IsCut());
    EXPECT_EQ(log.Count("The recording was cut"), 0u);
}
// The end's part of the line names a time only when there is one: a newest
// frame of the stop's own millisecond (or a recording shorter than a
// millisecond) leaves the time out rather than saying "0 ms".
TEST(RecordingCut, TheEndsPartNamesTheTimeMissingOnlyWhenThereIsOne)
{
    struct Case
    {
        int64_t gapMs;
        int64_t mostMs;
        const char* part;
    };
    // The time is left out when the gap is 0 and also when the cap is 0, even with a gap of 850
    // ms. A gap of 1 ms is the smallest that is named.
    const Case cases[] = {
        {0, 60000,
         "its end is missing: the frames after frame 4711 up to the net device's stop were not fetched (fetches "
         "were not answered)"},
        {850, 0, "its end is missing: the frames after frame 4711 up to the net device's stop were not fetched"},
        {1, 60000, "its end is missing: the frames of its last 1 ms before the net device's stop, after frame 4711"},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.gapMs);
        RecordingCut cut;
        cut.holdsFrames = true;
        cut.newestFrameID = 4711;
        cut.endMissing = true;
        cut.endNotFetched = CutReason::NotAnswered;
        cut.endGapMs = each.gapMs;
        cut.mostMs = each.mostMs;
        // Looks at the text itself, without going through the log.
        const std::string text = cut.Text(1);
        EXPECT_NE(text.find(each.part), std::string::npos) << text;
        // The space before the 0 matters: without it, a proper "850 ms" would match as well.
        EXPECT_EQ(text.find(" 0 ms"), std::string::npos) << text;
    }
}
} // namespace
} // namespace RecordingPartsTests
