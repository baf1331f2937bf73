#include "HubraLite/Brotocol/BrotoReadNotes.h"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "HubraLite/Brotocol/BrotoConversions.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Time.h"
#include "tests/HubraLite/Brotocol/BrotoTestSupport.h"
#include "tests/support/LogCapture.h"

namespace
{
using namespace HubraLite::Brotocol;
using namespace HubraLite::Definitions;
using namespace BrotoTest;

// A glove as a 3.1.x sender writes it, with a time-code as its generation
// time.
BitStream GloveWithTimecodeTime()
{
    BitStream stream;
    const TarviGloveRaw raw;
    GloveInfoConversion::Write(stream, v3_1_1, GloveInfo(3, Side::Right, DeviceFamilyType::Tarvi2));
    GloveRawConversion::Write(stream, v3_1_1, &raw);
    TimestampConversion::Write(stream, v3_1_1, Timestamp(Timestamp::s_TimecodeBit | 12));
    return stream;
}

// A time-code names no moment: the glove keeps its time of receipt, and the
// reader's caller hears of it (and logs it within its peer's limit); read
// with no notes collected, it is logged at once.
TEST(BrotoReadNotes, AGloveTimeGivenAsATimecodeIsNotedAndTheTimeOfReceiptKept)
{
    KalvoTest::LogCapture log;
    const auto before = Time::GetPreciseSystemTime();
    {
        BrotoReadNotes notes;
        for (int glove = 0; glove < 3; ++glove)
        {
            BitStream stream = GloveWithTimecodeTime();
            std::unique_ptr<Glove> read;
            ASSERT_TRUE(GloveConversion::Read(stream, v3_1_1, read));
            EXPECT_GE(read->GetGeneratedTime(), before);
        }
        {
            BrotoReadNotes inner;
            BitStream stream = GloveWithTimecodeTime();
            std::unique_ptr<Glove> read;
            ASSERT_TRUE(GloveConversion::Read(stream, v3_1_1, read));
            EXPECT_EQ(inner.GetTimecodeGloveTimes(), 1u);
        }
        EXPECT_EQ(notes.GetTimecodeGloveTimes(), 3u);
        EXPECT_EQ(log.Count(BrotoReadNotes::s_TimecodeText), 0u);
    }

    BitStream stream = GloveWithTimecodeTime();
    std::unique_ptr<Glove> read;
    ASSERT_TRUE(GloveConversion::Read(stream, v3_1_1, read));
    EXPECT_EQ(log.Count(BrotoReadNotes::s_TimecodeText), 1u);
}
} // namespace
