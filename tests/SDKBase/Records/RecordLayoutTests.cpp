// Links the C translation unit whose static assertions check the layout of
// the public records, so the layout is verified on every test build.
#include <gtest/gtest.h>

extern "C" int KalvoRecordLayoutChecked(void);

TEST(RecordLayout, PublicHeadersCompileAsCWithTheExpectedLayout)
{
    EXPECT_EQ(KalvoRecordLayoutChecked(), 1);
}
