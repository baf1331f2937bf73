// The report descriptor parser and the value scaling functions.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/ByteStream.h"
#include "HubraLite/Devices/HID/HIDReportMap.h"
#include "tests/HubraLite/Devices/HID/HidDescriptors.h"
#include "tests/support/LogCapture.h"

namespace
{
using HubraLite::ByteStream;
using namespace HubraLite::Devices::HID;
using KalvoTest::LogCapture;

// Wraps the bytes in a ByteStream and hands back the parser's verdict, so a test can check both
// the answer and what the map holds afterwards.
bool Parse(HIDReportMap& map, const std::vector<uint8_t>& bytes)
{
    ByteStream stream(bytes);
    return map.Parse(stream);
}

// The bytes inside one application collection.
std::vector<uint8_t> InCollection(std::vector<uint8_t> body)
{
    // 0xA1 0x01 opens an application collection and 0xC0 closes it. The body is taken by value, so
    // the caller's list stays as it was.
    body.insert(body.begin(), {0xA1, 0x01});
    body.push_back(0xC0);
    return body;
}

// Takes the first report of the first collection without checking that there are no others. at()
// throws if either is absent. The reference points into the map, so the map must outlive it.
const HIDReport& OnlyReport(const HIDReportMap& map)
{
    return *map.GetCollections().at(0)->GetReports().at(0);
}
} // namespace

TEST(HIDReportMapTest, TopLevelCollectionAndUsage)
{
    HIDReportMap empty;
    // An empty descriptor is valid and yields no collections.
    EXPECT_TRUE(Parse(empty, {}));
    EXPECT_TRUE(empty.GetCollections().empty());

    HIDReportMap glove;
    ASSERT_TRUE(Parse(glove, {0xA1, 0x01, 0xC0}));
    ASSERT_EQ(glove.GetCollections().size(), 1u);
    EXPECT_EQ(glove.GetCollections()[0]->GetType(), 1);
    EXPECT_TRUE(glove.GetCollections()[0]->GetReports().empty());
    // The bytes above set neither usage page nor usage, so 3 and 4 are what the map answers when a
    // descriptor names none.
    EXPECT_EQ(glove.GetUsagePage(), 3);
    EXPECT_EQ(glove.GetUsage(), 4);

    HIDReportMap dongle;
    ASSERT_TRUE(Parse(dongle, {0x05, 0x01, 0x09, 0x0D, 0xA1, 0x01, 0xC0}));
    EXPECT_EQ(dongle.GetUsagePage(), 0x01);
    EXPECT_EQ(dongle.GetUsage(), 0x0D);
}

TEST(HIDReportMapTest, ItemValuesAndSnapshots)
{
    HIDReportMap map;
    // Report ID 7, count 0x40 and size 8 bits, then a feature item (0xB1) that takes them up: 64 *
    // 8 bits make 64 bytes.
    ASSERT_TRUE(Parse(map, InCollection({0x85, 0x07, 0x95, 0x40, 0x75, 0x08, 0xB1, 0x02})));
    const HIDReport& report = OnlyReport(map);
    EXPECT_EQ(report.GetID(), 7);
    ASSERT_EQ(report.GetFeatures().size(), 1u);
    EXPECT_EQ(report.GetFeatures()[0].reportCount, 64);
    EXPECT_EQ(report.GetFeatures()[0].reportSize, 8);
    EXPECT_EQ(report.GetFeatures()[0].GetByteSize(), 64u);
    EXPECT_EQ(report.GetFeatures()[0].data, 2u);
    EXPECT_TRUE(report.GetInputs().empty());

    struct Case
    {
        std::vector<uint8_t> items;
        int32_t logicalMinimum;
        uint16_t count;
        uint16_t usage;
    };
    // The low two bits of an item's first byte give its data length: 0x15, 0x16 and 0x17 carry 1,
    // 2 and 4 bytes, lowest byte first. The logical minimum is signed, so 0xFF is -1, while counts
    // and usages are unsigned, so 0x80 is 128.
    const Case cases[] = {
        {{0x95, 0x80}, 0, 128, 0},
        {{0x09, 0xFF}, 0, 0, 255},
        {{0x15, 0xFF}, -1, 0, 0},
        {{0x16, 0xFF, 0xFF}, -1, 0, 0},
        {{0x17, 0xFE, 0xFF, 0xFF, 0xFF}, -2, 0, 0},
        {{0x96, 0x00, 0x01, 0x0A, 0x34, 0x12}, 0, 256, 0x1234},
    };
    for (const Case& test : cases)
    {
        std::vector<uint8_t> body = test.items;
        // The values only show up in a report once a main item, here an input, follows them. No
        // report ID is given, yet a report is still made.
        body.insert(body.end(), {0x81, 0x02});
        HIDReportMap parsed;
        ASSERT_TRUE(Parse(parsed, InCollection(body)));
        const HIDReportIO& item = OnlyReport(parsed).GetInputs().at(0);
        EXPECT_EQ(item.logicalMinimum, test.logicalMinimum);
        EXPECT_EQ(item.reportCount, test.count);
        EXPECT_EQ(item.usage, test.usage);
    }

    HIDReportMap twice;
    // Each input keeps the size and count in force when it was read. Both hold 3 fields of 16
    // bits, and the size of 8 set after them must not reach back.
    ASSERT_TRUE(Parse(twice, InCollection({0x75, 0x10, 0x95, 0x03, 0x81, 0x02, 0x81, 0x02, 0x75, 0x08})));
    const auto& inputs = OnlyReport(twice).GetInputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].reportSize, 16);
    EXPECT_EQ(inputs[1].reportSize, 16);
    EXPECT_EQ(inputs[0].GetByteSize(), inputs[1].GetByteSize());
}

TEST(HIDReportMapTest, ReportIDInANestedCollectionMovesItAndStaysInForce)
{
    HIDReportMap map;
    // ID 1 is set outside and ID 5 inside the nested collection. The enclosing report takes on 5
    // instead of a second report appearing, and the output item after the nested 0xC0 still lands
    // in it.
    ASSERT_TRUE(Parse(map, InCollection({0x85, 0x01, 0xA1, 0x00, 0x85, 0x05, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,
                                         0xC0, 0x91, 0x02})));
    const auto& reports = map.GetCollections()[0]->GetReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->GetID(), 5);
    ASSERT_EQ(reports[0]->GetCollections().size(), 1u);
    EXPECT_EQ(reports[0]->GetOutputs().size(), 1u);
    const HIDReport* nested = reports[0]->GetNestedReport(0);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->GetID(), 5);
    EXPECT_EQ(nested->GetInputs().size(), 1u);
}

TEST(HIDReportMapTest, RefusedAndCutDescriptors)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // The cases are an item without its data byte, a collection never closed, and two-byte items
    // (0x06, 0x36) that the parser refuses at the top level, in a collection and in a nested one.
    const Case cases[] = {
        {{0xA1, 0x01, 0x81}, "Parse - report is corrupt."},
        {{0xA1, 0x01, 0x75, 0x08}, "Parse - unexpected end of collection."},
        {{0xA1, 0x01, 0x06, 0x00, 0xFF, 0xC0}, "Parse - unexpected data in collection."},
        {{0xA1, 0x01, 0xA1, 0x00, 0x36, 0x00, 0x00, 0xC0, 0xC0}, "Parse - unexpected data in collection."},
        {{0x06, 0x00, 0xFF}, "Parse - unexpected data in Report Map."},
        {{0xA1}, "Parse - report is corrupt."},
        {{0xA1, 0x01, 0xA1}, "Parse - report is corrupt."},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.message);
        LogCapture log;
        HIDReportMap map;
        EXPECT_FALSE(Parse(map, test.bytes));
        // Exactly one line, also for the nested case: the enclosing collection must not report the
        // same failure again.
        EXPECT_EQ(log.Count(test.message), 1u);
    }
}

TEST(HIDReportMapTest, NestingIsCapped)
{
    // Opens and closes the same number of collections, so depth is the only thing that can get the
    // result refused. Two levels give A1 00 A1 00 C0 C0.
    auto nested = [](int levels) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < levels; ++i)
        {
            bytes.insert(bytes.end(), {0xA1, 0x00});
        }
        bytes.insert(bytes.end(), static_cast<size_t>(levels), 0xC0);
        return bytes;
    };
    HIDReportMap allowed;
    // The limit is inclusive and counts the outermost collection.
    EXPECT_TRUE(Parse(allowed, nested(HIDReportCollection::s_MaxNesting)));
    HIDReportMap deep;
    EXPECT_FALSE(Parse(deep, nested(100000)));
}

TEST(HIDReportMapTest, WholeGloveAndDongleDescriptors)
{
    HIDReportMap glove;
    ASSERT_TRUE(Parse(glove, KalvoTest::Hid::GloveDescriptor()));
    const auto& reports = glove.GetCollections()[0]->GetReports();
    std::vector<int> ids;
    for (const auto& report : reports)
    {
        ids.push_back(report->GetID());
    }
    // IDs come in descriptor order and skip 5 and 6, so index 4 below is the report with ID 7.
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 7, 8}));
    EXPECT_EQ(reports[4]->GetCollections().size(), 5u);

    HIDReportMap dongle;
    ASSERT_TRUE(Parse(dongle, KalvoTest::Hid::DongleDescriptor()));
    EXPECT_EQ(dongle.GetUsagePage(), 1);
    EXPECT_EQ(dongle.GetUsage(), 0x0D);
}

TEST(HIDReportMapTest, ScalingNeverDividesByZero)
{
    HIDReportIO item;
    item.logicalMinimum = 341;
    item.logicalMaximum = 3753;
    item.physicalMinimum = 0;
    item.physicalMaximum = 1;
    EXPECT_FLOAT_EQ(RemapToFloat(&item, 341), 0.0f);
    // The divisor is 3413, one more than 3753 - 341: (2048 - 341) / 3413 = 0.5001466. That is why
    // 1.0 is reached at 3754, one past the logical maximum.
    EXPECT_NEAR(RemapToFloat(&item, 2048), 0.5001466f, 1e-6);
    EXPECT_FLOAT_EQ(RemapToFloat(&item, 3754), 1.0f);

    HIDReportIO flat = item;
    // With no physical range to scale to, the raw value comes back unchanged.
    flat.physicalMaximum = flat.physicalMinimum;
    EXPECT_FLOAT_EQ(RemapToFloat(&flat, 2048), 2048.0f);
    // A logical range one below the physical one would make the divisor 0.
    HIDReportIO inverted = item;
    inverted.logicalMaximum = inverted.logicalMinimum - 1;
    EXPECT_FLOAT_EQ(RemapToFloat(&inverted, 17), 17.0f);

    HIDReportIO bits;
    bits.logicalMinimum = -10;
    bits.logicalMaximum = 245;
    bits.physicalMinimum = 0;
    bits.physicalMaximum = 100;
    bits.reportSize = 8;
    // 245 is the top of the logical range, so it stays 245 here and becomes the physical maximum
    // of 100 below.
    EXPECT_EQ(RemapData(&bits, 245), 245);
    EXPECT_FLOAT_EQ(RemapPhysicalData(&bits, 245), 100.0f);
    // A field of zero bits has no span to scale by. Both functions then answer their lower limit,
    // -10 logical and 0 physical, whatever the value passed in.
    bits.reportSize = 0;
    EXPECT_EQ(RemapData(&bits, 245), -10);
    EXPECT_FLOAT_EQ(RemapPhysicalData(&bits, 245), 0.0f);
}
