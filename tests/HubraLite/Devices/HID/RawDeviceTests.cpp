// What the bytes of each glove and dongle report mean.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/ByteStream.h"
#include "HubraLite/Devices/HID/HIDText.h"
#include "HubraLite/Devices/HID/RawDevice.h"
#include "HubraLite/Devices/LibraryData/BatteryData.h"
#include "HubraLite/Devices/LibraryData/ConnectedGloves.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "tests/HubraLite/Devices/HID/HidDescriptors.h"
#include "tests/support/LogCapture.h"

namespace
{
using HubraLite::ByteStream;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Side;
using namespace HubraLite::Devices::HID;
using namespace HubraLite::Devices::LibraryData;
using namespace KalvoTest::Hid;
using ReportID = RawDevice::ReportIDType;

// Makes a device with no owner and binds it to the descriptor. The check is an EXPECT because the
// ASSERT macros return without a value and so cannot be used in a function that returns one.
std::unique_ptr<RawDevice> Bound(const std::vector<uint8_t>& descriptor, uint32_t id = 0)
{
    auto device = std::make_unique<RawDevice>(nullptr, id, id);
    ByteStream stream(descriptor);
    EXPECT_TRUE(device->SetReportMapData(stream));
    return device;
}

// The body comes without its report ID, which is passed separately. The device hands back a raw
// pointer that the caller owns, and null means that the report gave no record.
std::unique_ptr<BaseLibraryData> Interpret(RawDevice& device, ReportID id, const std::vector<uint8_t>& body)
{
    ByteStream stream(body);
    return std::unique_ptr<BaseLibraryData>(device.InterpretDataStream(id, stream));
}

// A glove that has announced itself as the product.
std::unique_ptr<RawDevice> Glove(uint16_t product = 0x424, uint32_t id = 0x11223344)
{
    auto glove = Bound(GloveDescriptor());
    glove->SetUSBProductID(product);
    // Flex reports give no record before the device info report has announced the glove, so tests
    // that are about data start from here.
    EXPECT_NE(Interpret(*glove, ReportID::DeviceInfo, DeviceInfoBody(product, id)), nullptr);
    return glove;
}
} // namespace

TEST(RawDeviceTest, ProductTable)
{
    struct Case
    {
        uint16_t product;
        DeviceFamilyType family;
        Side side;
        bool haptics;
    };
    // In both glove pairs the even product is the left hand and the odd one the right. 0x416 lies
    // between the pairs, so a lookup by range instead of by exact value would fail on it.
    const Case cases[] = {
        {0x401, DeviceFamilyType::Tarvi3, Side::Invalid, true},  {0x414, DeviceFamilyType::Tarvi3, Side::Left, false},
        {0x415, DeviceFamilyType::Tarvi3, Side::Right, false},   {0x424, DeviceFamilyType::Tarvi3, Side::Left, true},
        {0x425, DeviceFamilyType::Tarvi3, Side::Right, true},    {0x416, DeviceFamilyType::Unknown, Side::Invalid, false},
    };
    for (const Case& test : cases)
    {
        // Products are printed in decimal when a check fails: 0x424 shows as 1060.
        EXPECT_EQ(RawDevice::ToFamilyType(test.product), test.family) << test.product;
        EXPECT_EQ(RawDevice::ToSide(test.product), test.side) << test.product;
        EXPECT_EQ(RawDevice::IsHaptics(test.product), test.haptics) << test.product;
    }
}

TEST(RawDeviceTest, BindingSelectsReportsByKind)
{
    auto glove = Bound(GloveDescriptor());
    // No product ID has been set at this point, so the kind must come from the descriptor alone.
    EXPECT_FALSE(glove->IsDongle());
    EXPECT_NE(glove->GetFlexReport(), nullptr);
    EXPECT_NE(glove->GetIMUReport(), nullptr);
    EXPECT_NE(glove->GetDeviceInfoReport(), nullptr);
    EXPECT_NE(glove->GetVersionInfoReport(), nullptr);
    EXPECT_NE(glove->GetBatteryReport(), nullptr);
    EXPECT_EQ(glove->GetPairedDevicesReport(), nullptr);

    auto dongle = Bound(DongleDescriptor());
    EXPECT_TRUE(dongle->IsDongle());
    // The dongle does have a report 1, but there it holds version info. The same number means flex
    // on a glove, so the kind has to be settled before reports are assigned.
    EXPECT_EQ(dongle->GetFlexReport(), nullptr);
    EXPECT_NE(dongle->GetVersionInfoReport(), nullptr);
    EXPECT_NE(dongle->GetPairedDevicesReport(), nullptr);
    EXPECT_NE(dongle->GetDeviceListReport(), nullptr);

    RawDevice broken(nullptr, 1, 1);
    // The last item, 0x85, announces one data byte and the stream ends before it. The bind must
    // fail and leave no report behind.
    ByteStream cut(std::vector<uint8_t>{0xA1, 0x01, 0x85});
    EXPECT_FALSE(broken.SetReportMapData(cut));
    EXPECT_EQ(broken.GetFlexReport(), nullptr);
    // A well-formed item that sets a usage page but declares no report is refused as well.
    ByteStream none(std::vector<uint8_t>{0x05, 0x01});
    EXPECT_FALSE(broken.SetReportMapData(none));
}

TEST(RawDeviceTest, DeviceInfoAnnouncesOnceAndKeepsAnId)
{
    auto glove = Bound(GloveDescriptor());
    glove->SetUSBProductID(0x424);
    auto connect = Interpret(*glove, ReportID::DeviceInfo, DeviceInfoBody(0x424, 0xCAFE0001));
    ASSERT_NE(connect, nullptr);
    ASSERT_EQ(connect->GetType(), LibraryDataType::DeviceConnect);
    const auto& record = static_cast<const DeviceConnect&>(*connect);
    // Bound passed 0 as the ID, so all three numbers come from the report: a glove without a
    // dongle gives its own ID as serial and dongle ID.
    EXPECT_EQ(record.GetDeviceID(), 0xCAFE0001u);
    EXPECT_EQ(record.GetSerialNumber(), 0xCAFE0001u);
    EXPECT_EQ(record.GetDongleID(), 0xCAFE0001u);
    EXPECT_EQ(record.GetFamilyType(), DeviceFamilyType::Tarvi3);
    EXPECT_EQ(record.GetSide(), Side::Left);
    EXPECT_TRUE(record.HasHaptics());

    // A second report does not change the id.
    EXPECT_NE(Interpret(*glove, ReportID::DeviceInfo, DeviceInfoBody(0x425, 0x999)), nullptr);
    // The ID is kept from the first report, while the side follows the product of the latest:
    // 0x424 was left, 0x425 is right.
    EXPECT_EQ(glove->GetDeviceID(), 0xCAFE0001u);
    EXPECT_EQ(glove->GetSide(), Side::Right);

    // Cut short: no record.
    EXPECT_EQ(Interpret(*glove, ReportID::DeviceInfo, {0, 0x24}), nullptr);
}

TEST(RawDeviceTest, ProductID222IsNeverAnnouncedAndStaysSilent)
{
    auto glove = Bound(GloveDescriptor());
    // Nothing has been announced yet, so a complete flex report is dropped.
    EXPECT_EQ(Interpret(*glove, ReportID::Flex, FlexBody(std::vector<uint16_t>(10, 2048))), nullptr);
    // Product 222 gives no record, yet its ID 5 is stored, as the next check shows.
    EXPECT_EQ(Interpret(*glove, ReportID::DeviceInfo, DeviceInfoBody(222, 5)), nullptr);
    EXPECT_EQ(glove->GetDeviceID(), 5u);
    EXPECT_EQ(Interpret(*glove, ReportID::Flex, FlexBody(std::vector<uint16_t>(10, 2048))), nullptr);
    // The silence is not final: a later report with a known product announces the glove, and the
    // same flex body then gives a record.
    EXPECT_NE(Interpret(*glove, ReportID::DeviceInfo, DeviceInfoBody(0x414, 5)), nullptr);
    EXPECT_NE(Interpret(*glove, ReportID::Flex, FlexBody(std::vector<uint16_t>(10, 2048))), nullptr);
}

TEST(RawDeviceTest, FlexValues)
{
    auto glove = Glove();
    // The descriptor's logical range is 341 to 3753. 341 must give 0, and 3754, one above the
    // maximum, must give 1.
    auto record = Interpret(*glove, ReportID::Flex, FlexBody({341, 2048, 3754, 341, 341, 341, 341, 341, 341, 341}));
    ASSERT_NE(record, nullptr);
    const std::vector<float> values = static_cast<const FlexData&>(*record).GetData();
    ASSERT_EQ(values.size(), 10u);
    EXPECT_FLOAT_EQ(values[0], 0.0f);
    // The scale divides by 3413, one more than 3753 - 341: (2048 - 341) / 3413 = 0.50015. Dividing
    // by 3412 would give 0.50029 and miss the tolerance.
    EXPECT_NEAR(values[1], 0.5001466f, 1e-6);
    EXPECT_FLOAT_EQ(values[2], 1.0f);

    // One value short: no record, one line.
    KalvoTest::LogCapture log;
    std::vector<uint8_t> cut = FlexBody(std::vector<uint16_t>(10, 2048));
    // Leaves 19 bytes, the leading byte and nine values. A short body is refused as a whole, with
    // no partial record.
    cut.resize(cut.size() - 2);
    EXPECT_EQ(Interpret(*glove, ReportID::Flex, cut), nullptr);
    EXPECT_EQ(Interpret(*glove, ReportID::Flex, {}), nullptr);
}

TEST(RawDeviceTest, FlexCapsComeFromTheDescriptor)
{
    // 200 values, more than a report may carry.
    std::vector<uint8_t> many{0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,
                              0x75, 0x10, 0x95, 0xC8, 0x81, 0x02, 0x85, 0x04, 0x75, 0x08,
                              0x95, 0x01, 0xB1, 0x02, 0x75, 0x10, 0xB1, 0x02, 0x75, 0x20, 0xB1, 0x02, 0xC0};
    auto glove = Bound(many);
    glove->SetUSBProductID(0x414);
    // Announced first, so that the null below comes from the value count and not from a glove that
    // is still silent.
    ASSERT_NE(Interpret(*glove, ReportID::DeviceInfo, DeviceInfoBody(0x414, 3)), nullptr);
    // 401 bytes are the leading byte and 200 values of 2 bytes. The length agrees with the
    // descriptor, so it is the count that is refused.
    EXPECT_EQ(Interpret(*glove, ReportID::Flex, std::vector<uint8_t>(401, 0)), nullptr);

    // Values of 4 bytes.
    many[11] = 0x20;
    // Bytes 11 and 13 are the data of the size and count items, now 32 bits and 2 values. The
    // 9-byte body below fits that layout, which leaves the width as the reason for the refusal.
    many[13] = 0x02;
    auto wide = Bound(many);
    wide->SetUSBProductID(0x414);
    ASSERT_NE(Interpret(*wide, ReportID::DeviceInfo, DeviceInfoBody(0x414, 3)), nullptr);
    EXPECT_EQ(Interpret(*wide, ReportID::Flex, std::vector<uint8_t>(9, 0)), nullptr);
}

TEST(RawDeviceTest, IMUQuaternions)
{
    auto glove = Glove();
    std::vector<uint8_t> body{0};
    // Two quaternions in the order x, y, z, w: the first has w at its maximum, the second has x at
    // its minimum.
    for (const int16_t value : {0, 0, 0, 32767, -32768, 0, 0, 0})
    {
        AppendLE(body, static_cast<uint16_t>(value), 2);
    }
    // One leading byte and six quaternions of 8 bytes make 49; the four not written stay zero.
    body.resize(1 + 6 * 8, 0);
    auto record = Interpret(*glove, ReportID::IMU, body);
    ASSERT_NE(record, nullptr);
    const auto orientations = static_cast<const IMUData&>(*record).GetData();
    ASSERT_EQ(orientations.size(), 6u);
    // The raw range is not symmetric around 0, so the results may be off by a few
    // hundred-thousandths, which 1e-4 allows.
    EXPECT_NEAR(orientations[0].w, 1.0f, 1e-4);
    EXPECT_NEAR(orientations[0].x, 0.0f, 1e-4);
    EXPECT_NEAR(orientations[1].x, -1.0f, 1e-4);

    // The length must match exactly: one byte too many is refused, just as a short body is.
    body.push_back(0);
    EXPECT_EQ(Interpret(*glove, ReportID::IMU, body), nullptr);
}

TEST(RawDeviceTest, GloveVersionInfoAndBattery)
{
    auto glove = Glove();
    std::vector<uint8_t> body;
    AppendText16(body, u"v2.10.3+beta");
    AppendText16(body, u"v1.0.0+boot");
    AppendText16(body, u"");
    AppendText16(body, u"");
    // The byte after the four 64-byte texts is the board revision, which comes out as the major
    // number of a version.
    body.push_back(5);
    auto record = Interpret(*glove, ReportID::VersionInfo, body);
    ASSERT_NE(record, nullptr);
    const auto& info = static_cast<const DeviceInfo&>(*record);
    ASSERT_NE(info.GetFirmwareVersion(), nullptr);
    EXPECT_EQ(info.GetFirmwareVersion()->GetMajor(), 2u);
    EXPECT_EQ(info.GetFirmwareVersion()->GetMinor(), 10u);
    EXPECT_EQ(info.GetFirmwareVersion()->GetPatch(), 3u);
    EXPECT_EQ(info.GetFirmwareVersion()->GetTag(), "beta");
    EXPECT_EQ(info.GetBoardRevision()->GetMajor(), 5u);
    EXPECT_EQ(info.GetBootloaderVersion()->GetMajor(), 1u);
    // An empty text leaves the timestamp null, so callers have to test the pointer before they use
    // it.
    EXPECT_EQ(info.GetFirmwareTimestamp(), nullptr);

    KalvoTest::LogCapture log;
    // All four texts are still complete, but without the last byte the whole record is refused.
    body.pop_back();
    EXPECT_EQ(Interpret(*glove, ReportID::VersionInfo, body), nullptr);
    EXPECT_EQ(log.Count("InterpretGloveDataStream - BLEEEEEEE: Version data is corrupt."), 1u);

    auto battery = Interpret(*glove, ReportID::Battery, {200});
    ASSERT_NE(battery, nullptr);
    // The battery byte is passed on unscaled, with no limit at 100.
    EXPECT_EQ(static_cast<const BatteryData&>(*battery).GetData(), 200);
    EXPECT_EQ(Interpret(*glove, ReportID::Battery, {}), nullptr);
    EXPECT_EQ(log.Count("ConvertBLEStreamToBatteryData - No more data in Battery stream?!"), 1u);
    // The glove's descriptor declares no report 9, so the bytes are ignored.
    EXPECT_EQ(Interpret(*glove, static_cast<ReportID>(9), {1, 2, 3}), nullptr);
}

TEST(RawDeviceTest, PairedGlovesAndDeviceList)
{
    auto dongle = Bound(DongleDescriptor(), 0x73);
    // Both entries are right-hand gloves. The later one takes the slot, so 0x20 is reported, 0x10
    // is lost and the left ID stays 0 for none.
    std::vector<uint8_t> paired = Entry(0x425, 0x10, 0x01);
    const std::vector<uint8_t> second = Entry(0x425, 0x20, 0x02);
    paired.insert(paired.end(), second.begin(), second.end());
    auto record = Interpret(*dongle, ReportID::PairedDevices, paired);
    ASSERT_NE(record, nullptr);
    const auto& gloves = static_cast<const ConnectedGloves&>(*record);
    EXPECT_EQ(gloves.GetDeviceID(), 0x73u);
    EXPECT_EQ(gloves.GetLeftID(), 0u);
    EXPECT_EQ(gloves.GetRightID(), 0x20u);
    ASSERT_TRUE(dongle->GetPairedRight().has_value());
    // The entry is kept byte for byte, including the six opaque bytes that follow product and ID.
    EXPECT_EQ(dongle->GetPairedRight()->rawEntry, second);

    std::vector<uint8_t> list;
    for (uint32_t i = 0; i < 8; ++i)
    {
        // The entry at index 2 has product 0 and is skipped, so later gloves move up by one:
        // advertised[2] is 0x103.
        const std::vector<uint8_t> entry = Entry(i == 2 ? 0 : 0x424, 0x100 + i);
        list.insert(list.end(), entry.begin(), entry.end());
    }
    // Null is the normal result here, because the list is stored in the device and not sent on as
    // a record.
    EXPECT_EQ(Interpret(*dongle, ReportID::DeviceList, list), nullptr);
    auto advertised = dongle->GetAdvertisedGloves();
    ASSERT_EQ(advertised.size(), 7u);
    EXPECT_EQ(advertised[1].gloveID, 0x101u);
    EXPECT_EQ(advertised[2].gloveID, 0x103u);
    EXPECT_EQ(advertised[2].side, Side::Left);

    list.resize(12 * 5);
    // Called directly because Interpret returns null for a good list too and could not show the
    // failure.
    EXPECT_FALSE([&] {
        ByteStream stream(list);
        return dongle->ConvertBLEStreamToDeviceList(stream);
    }());
    // 60 bytes hold five entries, one of them empty. The four gloves read before the data ran out
    // replace the earlier seven, even though the call fails.
    EXPECT_EQ(dongle->GetAdvertisedGloves().size(), 4u);
}

TEST(RawDeviceTest, DongleVersionInfo)
{
    auto dongle = Bound(DongleDescriptor(), 0x73);
    // Dongle texts have one byte per character, unlike the UTF-16 of the gloves, and zeros fill
    // the rest of the 64 bytes.
    std::vector<uint8_t> body(64, 0);
    const std::string text = "v3.1.25+rc";
    std::copy(text.begin(), text.end(), body.begin());
    // The second text fills its field to the last byte with no terminating zero, so the field
    // length has to bound the read.
    body.resize(128, 'x');
    body.push_back(2);
    auto record = Interpret(*dongle, ReportID::DongleVersionInfo, body);
    ASSERT_NE(record, nullptr);
    const auto& info = static_cast<const DeviceInfo&>(*record);
    EXPECT_EQ(info.GetFirmwareVersion()->GetPatch(), 25u);
    EXPECT_EQ(info.GetFirmwareVersion()->GetTag(), "rc");
    EXPECT_EQ(info.GetBoardRevision()->GetMajor(), 2u);
}

TEST(RawDeviceTest, VersionTextsAndUTF16)
{
    struct Case
    {
        std::string text;
        uint32_t major, minor, patch;
        std::string tag;
    };
    // Parsing is lenient: without the leading v all numbers are 0, a missing patch is 0, a tag is
    // cut to 63 characters, and a number too large for 32 bits becomes 0xFFFFFFFE instead of
    // wrapping.
    const Case cases[] = {
        {"v2.10.3+beta", 2, 10, 3, "beta"},
        {"2.10.3+beta", 0, 0, 0, ""},
        {"v1.2", 1, 2, 0, ""},
        {"v1.2.3+" + std::string(100, 'a'), 1, 2, 3, std::string(63, 'a')},
        {"v99999999999.1.1+x", 0xFFFFFFFEu, 1, 1, "x"},
        {"", 0, 0, 0, ""},
    };
    for (const Case& test : cases)
    {
        const auto version = ParseVersion(test.text);
        // Even an empty text gives a valid version, so validity does not tell whether anything was
        // parsed.
        EXPECT_TRUE(version.GetIsValid()) << test.text;
        EXPECT_EQ(version.GetMajor(), test.major) << test.text;
        EXPECT_EQ(version.GetMinor(), test.minor) << test.text;
        EXPECT_EQ(version.GetPatch(), test.patch) << test.text;
        EXPECT_EQ(version.GetTag(), test.tag) << test.text;
    }

    const std::u16string full(32, u'a');
    EXPECT_EQ(UTF16StrToUTF8(full.data(), 32), std::string(32, 'a'));
    // A letter, a two-byte character, a surrogate pair, a high surrogate with no partner, a
    // letter, a low surrogate on its own, and the zero that ends the text before the length does.
    const char16_t mixed[] = {u'a', 0x00E9, 0xD83D, 0xDE00, 0xD800, u'b', 0xDC00, 0};
    // Each lone surrogate becomes U+FFFD, and the b after the first is kept. The literal is split
    // because \xBD followed directly by b would be read as one longer hex escape.
    EXPECT_EQ(UTF16StrToUTF8(mixed, 8), "a\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD"
                                        "b\xEF\xBF\xBD");
    // A high surrogate as the last unit must not make the converter look for its partner beyond
    // the given length.
    const char16_t lone[] = {0xD800};
    EXPECT_EQ(UTF16StrToUTF8(lone, 1), "\xEF\xBF\xBD");
    EXPECT_EQ(UTF16StrToUTF8(nullptr, 4), "");
}
