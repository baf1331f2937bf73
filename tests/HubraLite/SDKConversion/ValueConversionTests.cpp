/*
 * Checks how text is copied into fixed char buffers and how engine values turn into the SDK's
 * plain wrapper structs and back. The buffer tests come first because they pin down the cutting
 * and termination rules that the version texts later show again at struct level. The value tests
 * convert one way, compare fields, and mostly convert back into a second object. Each test builds
 * its own values, so they share no state and can run in any order.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/SDKConversion/SDKConversion.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace Conversion = HubraLite::SDKConversion;
namespace Definitions = HubraLite::Definitions;
using HubraLite::StringToCharPtr;

TEST(StringToCharPtr, LongTextIsCutToTheCapacityMinusOne)
{
    const std::string text(300, 'a');
    char buffer[256];
    // The fill makes the check of index 255 meaningful: a zero there can't be left over from
    // uninitialized stack memory, so the call must have written it.
    std::memset(buffer, 'x', sizeof(buffer));
    StringToCharPtr(text, buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer), std::string(255, 'a'));
    EXPECT_EQ(buffer[255], '\0');
}

TEST(StringToCharPtr, ShortTextIsCopiedWhole)
{
    char buffer[16];
    // "hand" fills indexes 0 to 3 and its NUL index 4, so index 5 is the first byte that must keep
    // its 'x'. A copy that pads the rest with zeros, as strncpy does, would fail here.
    std::memset(buffer, 'x', sizeof(buffer));
    StringToCharPtr("hand", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "hand");
    // Nothing beyond the terminating NUL is touched.
    EXPECT_EQ(buffer[5], 'x');
}

TEST(StringToCharPtr, TextOfExactlyTheCapacityLosesItsLastCharacter)
{
    char buffer[4];
    // Four characters need five bytes. The terminator takes index 3, so 'd' is dropped rather than
    // the NUL.
    StringToCharPtr("abcd", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "abc");
}

TEST(StringToCharPtr, CapacityZeroWritesNothing)
{
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // With no room even for a terminator the buffer stays unterminated, so the loop compares
    // single characters instead of reading it as a C string.
    StringToCharPtr("abc", buffer, 0);
    for (const char c : buffer)
    {
        EXPECT_EQ(c, 'x');
    }
}

TEST(StringToCharPtr, CapacityOneGivesTheEmptyText)
{
    char buffer[2] = {'x', 'x'};
    // The capacity passed is smaller than the real array, which shows that the argument sets the
    // limit: index 0 gets the NUL and index 1 stays untouched.
    StringToCharPtr("abc", buffer, 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
}

TEST(StringToCharPtr, NullBufferWritesNothing)
{
    // Any write through a null buffer faults, so the calls run in a child
    // process: it must come back from them and end normally, and a write
    // fails this test instead of ending the whole run.
    int signalNumber = -1;
    const int exitCode = KalvoTest::RunInChild(
        [] {
            StringToCharPtr("abc", nullptr, 16);
            // Empty text has no characters to copy but would still need a terminator, so this
            // covers the write that the first call might not reach.
            StringToCharPtr("", nullptr, 1);
            return 0;
        },
        signalNumber);
    EXPECT_EQ(exitCode, 0);
    // The variable starts at -1, so 0 also proves that RunInChild reported an outcome.
    EXPECT_EQ(signalNumber, 0);
}

TEST(ValueConversion, VectorsCopyTheirComponents)
{
    KalvoVec3 vec3;
    // Exact comparison works because the floats are copied without arithmetic. Different values
    // per component expose a swap.
    EXPECT_TRUE(Conversion::Vector3ToWrapper(glm::vec3(1.5f, -2.0f, 3.25f), vec3));
    EXPECT_EQ(vec3.x, 1.5f);
    EXPECT_EQ(vec3.y, -2.0f);
    EXPECT_EQ(vec3.z, 3.25f);
    glm::vec3 engine3;
    EXPECT_TRUE(Conversion::Vector3FromWrapper(vec3, engine3));
    EXPECT_EQ(engine3, glm::vec3(1.5f, -2.0f, 3.25f));

    KalvoVec2 vec2;
    EXPECT_TRUE(Conversion::Vector2ToWrapper(glm::vec2(4.0f, -5.5f), vec2));
    EXPECT_EQ(vec2.x, 4.0f);
    EXPECT_EQ(vec2.y, -5.5f);
    glm::vec2 engine2;
    EXPECT_TRUE(Conversion::Vector2FromWrapper(vec2, engine2));
    EXPECT_EQ(engine2, glm::vec2(4.0f, -5.5f));
}

TEST(ValueConversion, QuaternionsKeepWFirst)
{
    KalvoQuaternion wrapper;
    // This constructor takes w before x, y and z, so 0.1 is w. Four distinct values reveal any
    // shift in the order.
    EXPECT_TRUE(Conversion::QuaternionToWrapper(glm::quat(0.1f, 0.2f, 0.3f, 0.4f), wrapper));
    EXPECT_EQ(wrapper.w, 0.1f);
    EXPECT_EQ(wrapper.x, 0.2f);
    EXPECT_EQ(wrapper.y, 0.3f);
    EXPECT_EQ(wrapper.z, 0.4f);

    glm::quat engine;
    EXPECT_TRUE(Conversion::QuaternionFromWrapper(wrapper, engine));
    EXPECT_EQ(engine.w, 0.1f);
    EXPECT_EQ(engine.x, 0.2f);
    EXPECT_EQ(engine.y, 0.3f);
    EXPECT_EQ(engine.z, 0.4f);
}

TEST(ValueConversion, TransformsCarryPositionRotationAndScale)
{
    // The rotation has unit length (four times 0.25 is 1), and its single negative part, y, marks
    // its position.
    const Definitions::Transform engine(glm::vec3(1.0f, 2.0f, 3.0f),
                                        glm::quat(0.5f, 0.5f, -0.5f, 0.5f),
                                        glm::vec3(2.0f, 3.0f, 4.0f));
    KalvoTransform wrapper;
    EXPECT_TRUE(Conversion::TransformToWrapper(engine, wrapper));
    EXPECT_EQ(wrapper.position.x, 1.0f);
    EXPECT_EQ(wrapper.position.y, 2.0f);
    EXPECT_EQ(wrapper.position.z, 3.0f);
    EXPECT_EQ(wrapper.rotation.w, 0.5f);
    EXPECT_EQ(wrapper.rotation.y, -0.5f);
    EXPECT_EQ(wrapper.scale.x, 2.0f);
    EXPECT_EQ(wrapper.scale.z, 4.0f);

    Definitions::Transform back = Definitions::Transform::Default();
    EXPECT_TRUE(Conversion::TransformFromWrapper(wrapper, back));
    // The round trip also covers the parts not compared above: rotation x and z, and scale y.
    EXPECT_EQ(back.GetPosition(), engine.GetPosition());
    EXPECT_EQ(back.GetRotation(), engine.GetRotation());
    EXPECT_EQ(back.GetScale(), engine.GetScale());
}

TEST(ValueConversion, TimestampsCopyThePackedWord)
{
    // The braces widen the numbers before the shift; shifting a 32-bit int by 36 would be
    // undefined. The word needs more than 32 bits, so a narrowing copy would show.
    const uint64_t word = (uint64_t{2024} << 36) | (uint64_t{5} << 32) | 123;
    KalvoTimestamp wrapper;
    KalvoTimestamp_Init(&wrapper);
    EXPECT_TRUE(Conversion::TimestampToWrapper(Definitions::Timestamp(word), wrapper));
    EXPECT_EQ(wrapper.time, word);

    Definitions::Timestamp engine;
    // One more than before, so the result can't be mistaken for the word of the first conversion.
    wrapper.time = word + 1;
    EXPECT_TRUE(Conversion::TimestampFromWrapper(wrapper, engine));
    EXPECT_EQ(engine.GetTime(), word + 1);
}

TEST(ValueConversion, VersionTextsAreCutToFifteenCharacters)
{
    const Definitions::Version engine(3, 1, 1, "a-label-longer-than-fifteen", "0123456789abcdefXYZ", "tag");
    ::Version wrapper;
    Version_Init(&wrapper);
    // Cutting isn't a failure: the call still returns true with a 27-character label and a
    // 19-character sha, and each keeps its first 15 characters.
    EXPECT_TRUE(Conversion::VersionToWrapper(engine, wrapper));
    EXPECT_EQ(wrapper.major, 3u);
    EXPECT_EQ(wrapper.minor, 1u);
    EXPECT_EQ(wrapper.patch, 1u);
    EXPECT_STREQ(wrapper.label, "a-label-longer-");
    EXPECT_STREQ(wrapper.sha, "0123456789abcde");
    EXPECT_STREQ(wrapper.tag, "tag");
}

TEST(ValueConversion, VersionFromWrapperFollowsTheEngineVersionRules)
{
    ::Version wrapper;
    Version_Init(&wrapper);
    wrapper.major = 2;
    wrapper.minor = 4;
    wrapper.patch = 6;
    std::strcpy(wrapper.label, "beta");
    std::strcpy(wrapper.sha, "abc123");
    std::strcpy(wrapper.tag, "v2");

    Definitions::Version engine;
    EXPECT_TRUE(Conversion::VersionFromWrapper(wrapper, engine));
    EXPECT_TRUE(engine.GetIsValid());
    EXPECT_EQ(engine.GetMajor(), 2u);
    EXPECT_EQ(engine.GetMinor(), 4u);
    EXPECT_EQ(engine.GetPatch(), 6u);
    EXPECT_EQ(engine.GetLabel(), "beta");
    EXPECT_EQ(engine.GetSHA(), "abc123");
    EXPECT_EQ(engine.GetTag(), "v2");

    // The engine object still holds the valid 2.4.6, so this also shows that old state is
    // replaced. The conversion returns true even for an invalid version; callers must ask
    // GetIsValid.
    wrapper.major = 0xFFFFFFFF;
    EXPECT_TRUE(Conversion::VersionFromWrapper(wrapper, engine));
    EXPECT_FALSE(engine.GetIsValid());
    EXPECT_EQ(engine.GetMajor(), 0u);
}

TEST(ValueConversion, VersionFromWrapperStopsAtTheBufferEndWithoutATerminator)
{
    ::Version wrapper;
    Version_Init(&wrapper);
    // The whole array is filled, leaving no NUL. Reading must be bounded by the array size, since
    // a plain C-string read would run past the label.
    std::memset(wrapper.label, 'L', sizeof(wrapper.label));
    Definitions::Version engine;
    EXPECT_TRUE(Conversion::VersionFromWrapper(wrapper, engine));
    EXPECT_EQ(engine.GetLabel(), std::string(sizeof(wrapper.label), 'L'));
}

TEST(ValueConversion, FirmwareVersionsCarryNumberAndBuildTime)
{
    const Definitions::FirmwareVersion engine(0x0125, Definitions::Timestamp(uint64_t{987654321}));
    ::FirmwareVersion wrapper;
    FirmwareVersion_Init(&wrapper);
    EXPECT_TRUE(Conversion::FirmwareVersionToWrapper(engine, wrapper));
    // The number crosses as a whole, 0x0125, without being split into parts.
    EXPECT_EQ(wrapper.version, 0x0125);
    EXPECT_EQ(wrapper.timestamp.time, 987654321u);
}

TEST(ValueConversion, ValueConversionsLogNothing)
{
    // The capture must exist before the conversions run, or their lines would be missed. The
    // 40-character label below forces a cut, which must be silent too.
    KalvoTest::LogCapture log;
    ::Version wrapper;
    Version_Init(&wrapper);
    Conversion::VersionToWrapper(Definitions::Version(1, 2, 3, std::string(40, 'x'), "", ""), wrapper);
    KalvoTransform transform;
    Conversion::TransformToWrapper(Definitions::Transform::Default(), transform);
    EXPECT_TRUE(log.Lines().empty());
}
} // namespace
