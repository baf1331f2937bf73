// Every public record the library writes a text into: the text is always
// terminated, and a text longer than its buffer is cut at a UTF-8 character
// boundary, never inside a multi-byte character.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/CalibrationStepData.h"
#include "HubraLite/Definitions/PeerInfo.h"
#include "HubraLite/SDKConversion/LandscapeConversion.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/SDKConversion/SkeletonConversion.h"
#include "HubraLite/SDKConversion/StreamConversion.h"
#include "SDKBase/SkeletonSetup/SkeletonSetupManager.h"
#include "linux/PlatformSpecific.h"

namespace
{
namespace Definitions = HubraLite::Definitions;
namespace Conversion = HubraLite::SDKConversion;

// Texts longer than every buffer, of two- and three-byte characters, so a cut
// at the buffer's size minus one falls inside a character for most sizes.
const std::vector<std::string> s_LongTexts = {[] {
                                                  // The first text is 600 two-byte characters, 1200
                                                  // bytes, so character boundaries lie at even
                                                  // offsets. A 64-byte field leaves 63 bytes for text,
                                                  // which is inside a character, so the expected cut
                                                  // is 62.
                                                  std::string text;
                                                  for (int i = 0; i < 600; ++i)
                                                  {
                                                      text += "\xC3\xA9"; // e acute
                                                  }
                                                  return text;
                                              }(),
                                              [] {
                                                  std::string text;
                                                  // The second text is 400 three-byte characters, also
                                                  // 1200 bytes, with boundaries at multiples of three.
                                                  // A limit of 63 or 255 is a boundary for this text
                                                  // but not for the two-byte one, which is why both
                                                  // are run. Both texts must stay at least as long as
                                                  // the largest field tested, because GiveInFull
                                                  // copies a whole field's worth of bytes from them.
                                                  for (int i = 0; i < 400; ++i)
                                                  {
                                                      text += "\xE2\x82\xAC"; // euro sign
                                                  }
                                                  return text;
                                              }()};

// The bytes a record's text field held after the library wrote the text.
struct WrittenText
{
    // This is a copy of the whole array, including the bytes behind the terminator. It has to be a
    // copy because the record it came from is destroyed when the row's function returns.
    std::vector<char> field;
};

// One record type and text field: writes the text through the library's own
// road into a poisoned record and returns the field's bytes.
struct TextCase
{
    // Shown in the trace of a failing row, so it names the record and the field.
    std::string name;
    // Takes the text, returns the field as the library left it, and keeps no state between calls,
    // so one row can be run with several texts.
    std::function<WrittenText(const std::string& text)> write;
};

// The array is taken by reference so that N is deduced from the field itself. A pointer parameter
// would lose the size, and the test needs it to tell a missing terminator from a late one.
template <size_t N>
WrittenText FieldOf(const char (&field)[N])
{
    return WrittenText{std::vector<char>(field, field + N)};
}

// Record must be trivially copyable, since its bytes are overwritten as raw memory.
template <typename Record>
std::unique_ptr<Record> Poisoned()
{
    auto record = std::make_unique<Record>();
    // make_unique value-initialises the record, which would leave zeros in the text fields and
    // make a forgotten terminator look like a written one. Filling with a nonzero byte means a
    // zero found later was put there by the library.
    std::memset(record.get(), 0x7A, sizeof(Record));
    return record;
}

// Fills the whole field with the start of the text, with no terminating zero,
// as an application may give it.
template <size_t N>
void GiveInFull(char (&field)[N], const std::string& text)
{
    // Reads exactly N bytes, so the text must hold at least that many. The last character may be
    // split at the end of the field, so the receiving side has to deal with both a missing
    // terminator and half a character.
    std::memcpy(field, text.data(), N);
}

// Builds the table that the first test walks through. The earlier rows call a conversion function
// directly; the later ones pass a record into a SkeletonSetupManager and read it back. A new
// public text field needs a row of its own here to be covered.
std::vector<TextCase> TextCases()
{
    return {
        {"UserLandscapeData.name",
         [](const std::string& text) {
             auto record = Poisoned<::UserLandscapeData>();
             Conversion::UserLandscapeDataToWrapper(Definitions::UserLandscapeData(1, text, 0, 0, 0), *record);
             return FieldOf(record->name);
         }},
        {"SkeletonLandscapeData.rootBoneName",
         [](const std::string& text) {
             auto record = Poisoned<::SkeletonLandscapeData>();
             Conversion::SkeletonLandscapeDataToWrapper(
                 Definitions::SkeletonLandscapeData(1, 1, 0, Definitions::SkeletonType::Hand, text, false), *record);
             return FieldOf(record->rootBoneName);
         }},
        {"TrackerLandscapeData.id",
         [](const std::string& text) {
             auto record = Poisoned<::TrackerLandscapeData>();
             Conversion::TrackerLandscapeDataToWrapper(
                 Definitions::TrackerLandscapeData(text, Definitions::TrackerType::LeftHand), *record);
             return FieldOf(record->id);
         }},
        {"NetDeviceLandscapeData.hostName",
         [](const std::string& text) {
             auto record = Poisoned<::NetDeviceLandscapeData>();
             // Both texts of the device are given the same long value, and each of the two rows
             // looks at one field only. A failure therefore names the field that was cut wrongly.
             Conversion::NetDeviceLandscapeDataToWrapper(Definitions::NetDeviceLandscapeData(1, text, text), *record);
             return FieldOf(record->hostName);
         }},
        {"NetDeviceLandscapeData.ipAddress",
         [](const std::string& text) {
             auto record = Poisoned<::NetDeviceLandscapeData>();
             Conversion::NetDeviceLandscapeDataToWrapper(Definitions::NetDeviceLandscapeData(1, text, text), *record);
             return FieldOf(record->ipAddress);
         }},
        {"GestureLandscapeData.name",
         [](const std::string& text) {
             auto record = Poisoned<::GestureLandscapeData>();
             Conversion::CopyGestureLandcapeDataToWrapper(Definitions::GestureLandscapeData(1, text), *record);
             return FieldOf(record->name);
         }},
        {"Version.label",
         [](const std::string& text) {
             auto record = Poisoned<::Version>();
             // Label, sha and tag are all overlong at once, so a write running past one field
             // cannot be hidden by short neighbours.
             Conversion::VersionToWrapper(Definitions::Version(1, 2, 3, text, text, text), *record);
             return FieldOf(record->label);
         }},
        {"Version.sha",
         [](const std::string& text) {
             auto record = Poisoned<::Version>();
             Conversion::VersionToWrapper(Definitions::Version(1, 2, 3, text, text, text), *record);
             return FieldOf(record->sha);
         }},
        {"Version.tag",
         [](const std::string& text) {
             auto record = Poisoned<::Version>();
             Conversion::VersionToWrapper(Definitions::Version(1, 2, 3, text, text, text), *record);
             return FieldOf(record->tag);
         }},
        {"GloveCalibrationStepData.title",
         [](const std::string& text) {
             auto record = Poisoned<::GloveCalibrationStepData>();
             Conversion::CopyGloveCalibrationStepDataToWrapper(
                 Definitions::Calibration::CalibrationStepData(0, text, text, 1.0f), *record);
             return FieldOf(record->title);
         }},
        {"GloveCalibrationStepData.description",
         [](const std::string& text) {
             auto record = Poisoned<::GloveCalibrationStepData>();
             Conversion::CopyGloveCalibrationStepDataToWrapper(
                 Definitions::Calibration::CalibrationStepData(0, text, text, 1.0f), *record);
             return FieldOf(record->description);
         }},
        {"InterHubraPeerInfo.name",
         [](const std::string& text) {
             auto record = Poisoned<::InterHubraPeerInfo>();
             // The texts of the nested version are not given here, since the Version rows cover
             // them. Name and address share the long text.
             Conversion::PeerInfoToWrapper(Definitions::PeerInfo(text, text, 1, Definitions::Version(1, 0, 0), {}),
                                           *record);
             return FieldOf(record->name);
         }},
        {"InterHubraPeerInfo.address",
         [](const std::string& text) {
             auto record = Poisoned<::InterHubraPeerInfo>();
             Conversion::PeerInfoToWrapper(Definitions::PeerInfo(text, text, 1, Definitions::Version(1, 0, 0), {}),
                                           *record);
             return FieldOf(record->address);
         }},
        // Records the application gives in full, without a terminator, and
        // reads back from the skeleton setup buffer.
        {"SkeletonSetupInfo.name",
         [](const std::string& text) {
             // A new manager for each call keeps the rows independent: no setup from an earlier
             // text can be returned by the read.
             KalvoSDK::SkeletonSetupManager setups;
             SkeletonSetupInfo given;
             SkeletonSetupInfo_Init(&given);
             GiveInFull(given.name, text);
             uint32_t index = 0;
             // The checks in these functions are EXPECT and not ASSERT because a fatal assertion
             // returns without a value, which a function returning WrittenText cannot do. After a
             // failed call the row still goes on to read the record.
             EXPECT_EQ(setups.CreateSkeletonSetup(given, index), SdkResult_Success);
             // The record read into is a separate, poisoned one, so the bytes checked come from
             // the manager's answer and not from the record that was given.
             auto record = Poisoned<SkeletonSetupInfo>();
             EXPECT_EQ(setups.GetSkeletonSetupInfo(index, record.get()), SdkResult_Success);
             return FieldOf(record->name);
         }},
        {"SkeletonTargetAnimationData.id",
         [](const std::string& text) {
             KalvoSDK::SkeletonSetupManager setups;
             SkeletonSetupInfo given;
             SkeletonSetupInfo_Init(&given);
             // The target type is set to match the member filled on the next line.
             given.settings.targetType = SkeletonTargetType_AnimationData;
             GiveInFull(given.settings.skeletonTargetAnimationData.id, text);
             uint32_t index = 0;
             EXPECT_EQ(setups.CreateSkeletonSetup(given, index), SdkResult_Success);
             // Overwriting goes the same way.
             EXPECT_EQ(setups.OverwriteSkeletonSetup(index, given), SdkResult_Success);
             // The read comes after both the create and the overwrite, so the bytes checked are
             // those left by the overwrite.
             auto record = Poisoned<SkeletonSetupInfo>();
             EXPECT_EQ(setups.GetSkeletonSetupInfo(index, record.get()), SdkResult_Success);
             return FieldOf(record->settings.skeletonTargetAnimationData.id);
         }},
        {"NodeSetup.name",
         [](const std::string& text) {
             KalvoSDK::SkeletonSetupManager setups;
             SkeletonSetupInfo info;
             SkeletonSetupInfo_Init(&info);
             uint32_t index = 0;
             EXPECT_EQ(setups.CreateSkeletonSetup(info, index), SdkResult_Success);
             NodeSetup node;
             NodeSetup_Init(&node);
             // The id stays the same for every text, which is harmless because the setup is new
             // each time.
             node.id = 4;
             GiveInFull(node.name, text);
             EXPECT_EQ(setups.AddNodeToSkeletonSetup(index, node), SdkResult_Success);
             auto record = Poisoned<NodeSetup>();
             // The count of 1 matches both the single record behind the pointer and the single
             // node added above.
             EXPECT_EQ(setups.GetSkeletonNodes(index, record.get(), 1), SdkResult_Success);
             return FieldOf(record->name);
         }},
        {"NodeSetup.name (overwritten)",
         [](const std::string& text) {
             KalvoSDK::SkeletonSetupManager setups;
             SkeletonSetupInfo info;
             SkeletonSetupInfo_Init(&info);
             uint32_t index = 0;
             EXPECT_EQ(setups.CreateSkeletonSetup(info, index), SdkResult_Success);
             NodeSetup node;
             NodeSetup_Init(&node);
             node.id = 4;
             // The node is first added with the name that NodeSetup_Init left, so the long text
             // can only reach the setup through the overwrite below.
             EXPECT_EQ(setups.AddNodeToSkeletonSetup(index, node), SdkResult_Success);
             GiveInFull(node.name, text);
             // The same node record is passed again with id 4 unchanged and only its name
             // replaced.
             EXPECT_EQ(setups.OverwriteNodeToSkeletonSetup(index, node), SdkResult_Success);
             auto record = Poisoned<NodeSetup>();
             EXPECT_EQ(setups.GetSkeletonNodes(index, record.get(), 1), SdkResult_Success);
             return FieldOf(record->name);
         }},
    };
}

// Runs each row with both texts and checks three things about the field: a zero exists, the bytes
// before it are an unchanged start of the text, and the cut lies between characters while wasting
// no more than one character's space.
TEST(RecordTextTest, EveryRecordTextIsTerminatedAndCutAtACharacterBoundary)
{
    for (const TextCase& row : TextCases())
    {
        for (const std::string& text : s_LongTexts)
        {
            // The trace shows the text's first byte as a number, 195 for the two-byte text and 226
            // for the three-byte one, which keeps raw UTF-8 out of the message.
            SCOPED_TRACE(row.name + ", " + std::to_string(static_cast<unsigned char>(text[0])) + "...");
            const WrittenText written = row.write(text);
            const std::vector<char>& field = written.field;
            const auto zero = std::find(field.begin(), field.end(), '\0');
            // Fatal, because the length computed next has no meaning when no zero was found.
            ASSERT_NE(zero, field.end()) << "no terminating zero in " << field.size() << " bytes";
            const size_t length = static_cast<size_t>(zero - field.begin());
            // The longest start of the text that fits and ends between
            // characters: one character is never more than three bytes here.
            EXPECT_GE(length + 3, field.size() - 1);
            // Comparing with the same number of bytes from the source catches changed or skipped
            // bytes, which a check of the length alone would miss.
            EXPECT_EQ(std::string(field.data(), length), text.substr(0, length));
            // Looks at the first byte that was left out. UTF-8 continuation bytes have the form
            // 10xxxxxx, so masking with 0xC0 gives 0x80 for them. For the two-byte text, a cut at
            // 63 would meet 0xA9 and fail, while a cut at 62 meets the lead byte 0xC3 and passes.
            EXPECT_NE(static_cast<unsigned char>(text[length]) & 0xC0u, 0x80u) << "cut inside a character at " << length;
        }
    }
}

// Checks the cutting rule itself, without a record around it, on lengths small enough to follow by
// hand.
TEST(RecordTextTest, TheCutNeverEndsInsideACharacter)
{
    struct Case
    {
        std::string text;
        // The number of text bytes allowed, with no room counted for a terminator.
        size_t maxBytes;
        // The number of bytes to keep, never above maxBytes.
        size_t expected;
    };
    // In the third row, byte 2 of the text is the continuation byte 0xA9, so a limit of 2 moves
    // back to 1 and keeps just the "a". With a limit of 3, the four-byte character has no earlier
    // boundary than 0, so nothing is kept. In the row of 0x80 bytes there is no lead byte to move
    // back to, and the limit is used as it is.
    const std::vector<Case> cases = {
        {"abc", 5, 3},                          // fits
        {"abc", 2, 2},                          // plain ASCII
        {"a\xC3\xA9", 2, 1},                    // inside a two-byte character
        {"a\xE2\x82\xAC", 3, 1},                // inside a three-byte character
        {"\xF0\x9F\x98\x80x", 3, 0},            // inside a four-byte character
        {"\xF0\x9F\x98\x80x", 4, 4},            // just after it
        {"\x80\x80\x80\x80\x80\x80", 5, 5},     // not UTF-8: a plain cut
        {"", 0, 0},
    };
    for (const Case& c : cases)
    {
        // The message gives sizes and not the text, because some of these strings are not valid
        // UTF-8.
        EXPECT_EQ(KalvoSDK::PlatformSpecific::Utf8PrefixLength(c.text, c.maxBytes), c.expected)
            << c.text.size() << " bytes cut to " << c.maxBytes;
    }
}
} // namespace
