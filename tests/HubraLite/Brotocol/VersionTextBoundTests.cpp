// The texts of a version as a receiver takes them: at most 64 bytes each, a
// longer one failing the version and with it the landscape around it (the
// stream frame keeps its gloves); and the cut a sender makes so that its
// landscapes are read.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Brotocol/BrotoConversions.h"
#include "HubraLite/Brotocol/BrotoMessages.h"
#include "tests/HubraLite/Brotocol/BrotoTestSupport.h"

namespace VersionTextBoundTests
{
namespace
{
using namespace HubraLite::Brotocol;
using namespace HubraLite::Definitions;
using namespace BrotoTest;

// Taken from the conversion itself, so the cases at the bound and one byte over it follow when it
// changes.
constexpr size_t kMax = VersionConversion::s_MaxTextBytes;

// Allocates an entry to be handed to AddGlove, whose landscape holds its entries by smart pointer.
// Dongle id 9, battery 80 and strength -40 are distinct values, so the cutting test can tell that
// each of them survives.
GloveLandscapeData* GloveEntry(uint32_t id, const Version& hardware, const Version& firmware)
{
    return new GloveLandscapeData(id, DeviceClassType::Glove, DeviceFamilyType::Tarvi2, Side::Left, true,
                                  PairedState::Paired, 9, hardware, firmware, Timestamp(uint64_t{5}),
                                  DeviceUpdateStatus::None, 80, -40, {IMUCalibrationInfo(1, 2, 3, 4)},
                                  Timestamp(uint64_t{6}), false);
}

// The id is passed a second time as the left glove's id, which the cutting test reads back as 5.
DongleLandscapeData* DongleEntry(uint32_t id, const Version& hardware)
{
    return new DongleLandscapeData(id, DeviceClassType::Dongle, DeviceFamilyType::Tarvi2, false, hardware,
                                   Version(2, 0, 0), Timestamp(uint64_t{7}), 3, DeviceUpdateStatus::None,
                                   Timestamp(uint64_t{8}), id, 0);
}

TEST(VersionTextBound, EachTextIsReadUpToItsBoundAndALongerOneFailsTheVersion)
{
    const std::string atBound(kMax, 'a');
    const std::string over(kMax + 1, 'a');
    struct Case
    {
        const char* name;
        Version version;
        bool read;
    };
    // Each text goes over the bound on its own, so a check missing for one of the three shows up
    // in its own row.
    const Case cases[] = {
        {"every text at the bound", Version(1, 2, 3, atBound, atBound, atBound), true},
        {"a label over it", Version(1, 2, 3, over, "", ""), false},
        {"a SHA over it", Version(1, 2, 3, "", over, ""), false},
        {"a tag over it", Version(1, 2, 3, "", "", over), false},
        {"a tag of 60,000 bytes", Version(1, 2, 3, "", "", std::string(60000, 'x')), false},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        BitStream stream;
        ASSERT_TRUE(VersionConversion::Write(stream, v3_1_1, each.version)) << "the writer sends what it is given";
        // Starts as 9.9.9 to show that a failed read leaves the target alone: the major stays 9,
        // where a good read makes it 1.
        Version read(9, 9, 9);
        EXPECT_EQ(VersionConversion::Read(stream, v3_1_1, read), each.read);
        EXPECT_EQ(read.GetMajor(), each.read ? 1u : 9u);
        if (each.read)
        {
            EXPECT_EQ(read.GetTag(), each.version.GetTag());
        }
    }
}

TEST(VersionTextBound, AFrameWhoseLandscapeHasALongTextArrivesWithItsGlovesAndWithoutTheLandscape)
{
    InterHubraStreamMessage frame(7, Timestamp(uint64_t{1}));
    frame.m_Gloves.push_back(std::make_unique<Glove>(GloveInfo(4, Side::Right, DeviceFamilyType::Tarvi2),
                                                     new TarviGloveRaw()));
    frame.m_DeviceLandscape = std::make_unique<DeviceLandscape>("dev");
    // One long hardware label is enough to lose the whole landscape, although the firmware version
    // beside it would be read.
    frame.m_DeviceLandscape->AddGlove(
        GloveEntry(1, Version(1, 0, 0, std::string(60000, 'x'), "", ""), Version(1, 0, 0)));

    BitStream stream;
    // Writing succeeds with the long text inside; the landscape is lost only on the reading side.
    ASSERT_TRUE(frame.Write(stream, v3_1_1));
    const std::unique_ptr<BrotoMessage> read = BrotoMessage::Read(stream, v3_1_1);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetType(), BrotoMessageType::InterHubraStream);
    // The cast relies on the type asserted just above.
    const auto& back = static_cast<const InterHubraStreamMessage&>(*read);
    EXPECT_EQ(back.m_FrameID, 7u);
    ASSERT_EQ(back.m_Gloves.size(), 1u);
    EXPECT_EQ(back.m_Gloves[0]->GetInfo().GetDeviceID(), 4u);
    EXPECT_EQ(back.m_DeviceLandscape, nullptr);
}

TEST(VersionTextBound, ASendersLandscapeIsCutToWhatIsReadAndOtherwiseLeftAsItIs)
{
    // "é" takes two bytes: one starting at the bound is left out whole.
    const std::string accented = std::string(kMax - 1, 'a') + "\xC3\xA9" + "tail";
    // The label goes from 100 bytes to 64. In the SHA the two-byte character fills bytes 64 and
    // 65, so a plain cut at 64 would split it; 63 bytes are kept instead.
    const Version longHardware(1, 2, 3, std::string(100, 'l'), accented, "tag");
    // An invalid version with a tag five bytes too long: cutting the tag must not turn it into a
    // valid one.
    const Version invalid = Version::FromFirmwareNumber(Version::s_InvalidNumber, std::string(kMax + 5, 't'));
    DeviceLandscape landscape("dev");
    landscape.AddGlove(GloveEntry(1, longHardware, invalid));
    landscape.AddGlove(GloveEntry(2, Version(1, 0, 0, "short", "", ""), Version(2, 0, 0)));
    landscape.AddDongle(DongleEntry(5, longHardware));
    // Set through its own setter and not by the constructor, so a copy built from constructor
    // arguments alone would lose it.
    landscape.GetGloves().at(1)->SetNetDeviceID(3);
    // The address is kept, not a copy, because an equal but new object would also be a failure
    // here.
    const GloveLandscapeData* fittingBefore = landscape.GetGloves().at(2).get();

    // The count is of entries, not texts: glove 1 has three long texts and dongle 5 has two, which
    // makes 2, and glove 2 adds nothing.
    EXPECT_EQ(DeviceLandscapeConversion::FitVersionTexts(landscape), 2u);

    // Looked up after the fitting and not before it, since an entry that was cut may be a new
    // object.
    const GloveLandscapeData& glove = *landscape.GetGloves().at(1);
    EXPECT_EQ(glove.GetHardwareVersion().GetLabel(), std::string(kMax, 'l'));
    EXPECT_EQ(glove.GetHardwareVersion().GetSHA(), std::string(kMax - 1, 'a'));
    EXPECT_EQ(glove.GetHardwareVersion().GetTag(), "tag");
    // Equality leaves the texts aside: a version built without them still matches. That is why
    // label, SHA and tag are each checked on their own above.
    EXPECT_EQ(glove.GetHardwareVersion(), Version(1, 2, 3));
    EXPECT_FALSE(glove.GetFirmwareVersion().GetIsValid()) << "an invalid version stays invalid";
    EXPECT_EQ(glove.GetFirmwareVersion().GetTag().size(), kMax);
    EXPECT_EQ(glove.GetDongleID(), 9u);
    EXPECT_EQ(glove.GetBatteryPercentage(), 80u);
    EXPECT_EQ(glove.GetTransmissionStrength(), -40);
    EXPECT_EQ(glove.GetImuCalibrationInfo().size(), 1u);
    EXPECT_EQ(glove.GetNetDeviceID(), 3u);
    EXPECT_EQ(landscape.GetGloves().at(2).get(), fittingBefore) << "an entry that fits is not copied";
    EXPECT_EQ(landscape.GetDongles().at(5)->GetHardwareVersion().GetLabel().size(), kMax);
    EXPECT_EQ(landscape.GetDongles().at(5)->GetLeftGloveID(), 5u);

    // Now every receiver takes it.
    BitStream stream;
    DeviceLandscapeConversion::Write(stream, v3_1_1, &landscape);
    std::unique_ptr<DeviceLandscape> read;
    DeviceLandscapeConversion::Read(stream, v3_1_1, read);
    // A refused landscape shows as a null pointer, as in the frame test, so this is the check that
    // the cut was enough.
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetGloves().size(), 2u);
    EXPECT_EQ(read->GetDongles().size(), 1u);
    // Fitting again finds nothing to do, so a text of exactly the bound counts as fitting.
    EXPECT_EQ(DeviceLandscapeConversion::FitVersionTexts(landscape), 0u);
}
} // namespace
} // namespace VersionTextBoundTests
