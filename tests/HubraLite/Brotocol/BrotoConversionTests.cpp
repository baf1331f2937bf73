#include "HubraLite/Brotocol/BrotoConversions.h"

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Time.h"
#include "tests/HubraLite/Brotocol/BrotoTestSupport.h"

namespace
{
using namespace HubraLite::Brotocol;
using namespace HubraLite::Definitions;
using namespace BrotoTest;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// Returns what was put in the stream even when the write is expected to fail, so a test can also
// check that a refused value left nothing behind.
template <typename Conversion, typename Value>
Bytes WrittenValue(const BrotocolVersion& version, const Value& value, bool expectOk = true)
{
    BitStream stream;
    EXPECT_EQ(Conversion::Write(stream, version, value), expectOk);
    return stream.GetBytes();
}

TEST(BrotoConversion, FamilyBytePerLayout)
{
    struct Case
    {
        int family;
        uint8_t at2_4;
        uint8_t at2_5;
        uint8_t at3_1_0;
        uint8_t at3_1_1;
    };
    const Case cases[] = {{0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {5, 5, 5, 5, 5}, {6, 6, 6, 6, 6},  {7, 6, 7, 7, 7},
                          {8, 6, 6, 6, 8}, {9, 6, 7, 7, 9}, {10, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {255, 0, 0, 0, 0}};
    for (const Case& c : cases)
    {
        const auto family = static_cast<DeviceFamilyType>(c.family);
        EXPECT_EQ(WrittenValue<DeviceFamilyConversion>(v2_4, family), Bytes{c.at2_4}) << c.family;
        EXPECT_EQ(WrittenValue<DeviceFamilyConversion>(v2_5, family), Bytes{c.at2_5}) << c.family;
        EXPECT_EQ(WrittenValue<DeviceFamilyConversion>(v3_1_0, family), Bytes{c.at3_1_0}) << c.family;
        EXPECT_EQ(WrittenValue<DeviceFamilyConversion>(v3_1_1, family), Bytes{c.at3_1_1}) << c.family;
    }
    EXPECT_TRUE(WrittenValue<DeviceFamilyConversion>(v2_3_9, DeviceFamilyType::Veldra, false).empty());
}

TEST(BrotoConversion, FamilyReaderAcceptsOnlyItsLayoutsRange)
{
    struct Case
    {
        BrotocolVersion version;
        uint8_t highest;
    };
    for (const Case& c : {Case{v2_4, 6}, Case{v2_5, 7}, Case{v3_1_0, 7}, Case{v3_1_1, 9}})
    {
        for (int byte = 0; byte <= 255; ++byte)
        {
            BitStream stream = Over({static_cast<uint8_t>(byte)});
            // Starts as a family other than 0, so the 0 expected after a failure shows that the
            // reader overwrites the result.
            DeviceFamilyType family = DeviceFamilyType::Veldra;
            const bool ok = DeviceFamilyConversion::Read(stream, c.version, family);
            EXPECT_EQ(ok, byte <= c.highest) << byte;
            EXPECT_EQ(static_cast<int>(family), ok ? byte : 0) << byte;
        }
    }
}

TEST(BrotoConversion, UpdateStatusPerLayout)
{
    // The cast lets the loops reach 9, which is past the last status.
    const auto status = [](int value) { return static_cast<DeviceUpdateStatus>(value); };
    // Sent.
    const uint8_t sent2_4[] = {0, 1, 2, 3, 4, 4, 4, 4, 4, 0};
    for (int value = 0; value <= 9; ++value)
    {
        EXPECT_EQ(WrittenValue<DeviceUpdateStatusConversion>(v2_4, status(value)), Bytes{sent2_4[value]}) << value;
        EXPECT_EQ(WrittenValue<DeviceUpdateStatusConversion>(v3_1_0, status(value)),
                  Bytes{static_cast<uint8_t>(value <= 8 ? value : 0)})
            << value;
    }
    // Read at 2.4.0.0: 4 is a firmware upload; above 4 fails as None.
    const int read2_4[] = {0, 1, 2, 3, 6};
    for (int byte = 0; byte <= 9; ++byte)
    {
        BitStream stream = Over({static_cast<uint8_t>(byte)});
        DeviceUpdateStatus out = DeviceUpdateStatus::Failed;
        const bool ok = DeviceUpdateStatusConversion::Read(stream, v2_4, out);
        EXPECT_EQ(ok, byte <= 4);
        EXPECT_EQ(static_cast<int>(out), ok ? read2_4[byte] : 0);
    }
    // At 3.1.0.0 every byte reads; above 8 as None.
    for (int byte : {0, 5, 8, 9, 255})
    {
        BitStream stream = Over({static_cast<uint8_t>(byte)});
        DeviceUpdateStatus out = DeviceUpdateStatus::Failed;
        EXPECT_TRUE(DeviceUpdateStatusConversion::Read(stream, v3_1_0, out));
        EXPECT_EQ(static_cast<int>(out), byte <= 8 ? byte : 0);
    }
}

TEST(BrotoConversion, SmallEnumerationsSendOneToThreeAndReadAnyByte)
{
    EXPECT_EQ(WrittenValue<SideConversion>(v2_4, Side::Right), Bytes{2});
    // The writer turns a value outside the enumeration into 0.
    EXPECT_EQ(WrittenValue<SideConversion>(v2_4, static_cast<Side>(7)), Bytes{0});
    EXPECT_EQ(WrittenValue<DeviceClassConversion>(v2_4, static_cast<DeviceClassType>(7)), Bytes{0});
    EXPECT_EQ(WrittenValue<PairedStateConversion>(v3_1_1, PairedState::PairRequestAccepted), Bytes{3});
    // The reader does not check the range as the family reader does: 7 and 200 come through
    // unchanged. Code that uses a received side or pairing state must cope with values that have
    // no name.
    BitStream stream = Over({7, 200});
    Side side = Side::Invalid;
    PairedState paired = PairedState::Unknown;
    ASSERT_TRUE(SideConversion::Read(stream, v3_1_1, side));
    ASSERT_TRUE(PairedStateConversion::Read(stream, v3_1_1, paired));
    EXPECT_EQ(static_cast<int>(side), 7);
    EXPECT_EQ(static_cast<int>(paired), 200);
    // 1 is a side that the writer can send, so the refusal comes from the version alone.
    BitStream old = Over({1});
    EXPECT_FALSE(SideConversion::Read(old, v2_3_9, side));
}

TEST(BrotoConversion, VersionRecord)
{
    const Version full(1, 2, 3, "beta", "abc", "t");
    const Bytes bytes = WrittenValue<VersionConversion>(v2_4, full);
    // Three big-endian 32-bit numbers, then label, SHA and tag, each as a 16-bit length and its
    // characters: 12 + 6 + 5 + 3 = 26 bytes. The record has no field for validity.
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 4, 'b', 'e', 't', 'a', 0, 3, 'a', 'b', 'c', 0, 1,
                            't'}));
    BitStream stream(bytes);
    Version read;
    ASSERT_TRUE(VersionConversion::Read(stream, v3_1_1, read));
    EXPECT_TRUE(read.GetIsValid());
    EXPECT_EQ(read.GetLabel(), "beta");
    EXPECT_EQ(read.GetSHA(), "abc");
    EXPECT_EQ(read.GetTag(), "t");

    // An invalid version goes with major 0 and comes back valid.
    BitStream invalid(WrittenValue<VersionConversion>(v2_4, Version::FromFirmwareNumber(0xFFFFFFFF, "")));
    Version back;
    ASSERT_TRUE(VersionConversion::Read(invalid, v2_4, back));
    EXPECT_TRUE(back.GetIsValid());
    EXPECT_EQ(back.GetMajor(), 0u);

    // The label claims four characters and has one. The three numbers before it read well, yet the
    // target keeps its 9: the reader fills in the result after the whole record has been read,
    // whereas the family and status readers set 0 on failure.
    BitStream cut = Over({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 4, 'b'});
    Version untouched(9, 9, 9);
    EXPECT_FALSE(VersionConversion::Read(cut, v2_4, untouched));
    EXPECT_EQ(untouched.GetMajor(), 9u);
}

TEST(BrotoConversion, GloveInfoIsTheSameAtEveryLayout)
{
    for (const BrotocolVersion& version : {v2_4, v2_5, v3_1_0, v3_1_1})
    {
        // Four bytes of id, one of side, one of family. This holds for families up to 6; a newer
        // one is still replaced as the layout demands.
        EXPECT_EQ(WrittenValue<GloveInfoConversion>(version, GloveInfo(1, Side::Left, DeviceFamilyType::Veldra)),
                  (Bytes{0, 0, 0, 1, 1, 5}));
    }
    BitStream stream = Over({0, 0, 0, 1, 1, 7});
    GloveInfo info;
    EXPECT_FALSE(GloveInfoConversion::Read(stream, v2_4, info)); // family 7 is past 2.4.0.0's range
}

TEST(BrotoConversion, IdentityQuaternionBytes)
{
    auto* raw = new TarviGloveRaw();
    BitStream stream;
    ASSERT_TRUE(GloveRawConversion::Write(stream, v2_4, raw));
    const Bytes& bytes = stream.GetBytes();
    // One kind byte, then ten flex floats (40 bytes) and six quaternions of 16 bytes each: 1 + 40
    // + 96 = 137.
    ASSERT_EQ(bytes.size(), 1u + 136u);
    EXPECT_EQ(bytes[0], 0); // kind
    // 0x3F800000 is 1.0, the w of an identity rotation. It is sent last, although the glm::quat
    // constructor takes w first.
    const Bytes identity{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0x00, 0x00};
    for (size_t imu = 0; imu < 6; ++imu)
    {
        const auto first = bytes.begin() + static_cast<long>(1 + 40 + imu * 16);
        EXPECT_EQ(Bytes(first, first + 16), identity) << imu;
    }
    delete raw;
}

TEST(BrotoConversion, RawSamplesRoundTrip)
{
    TarviGloveRaw tarvi;
    for (uint64_t i = 0; i < 10; ++i)
    {
        // Multiples of 0.5 are exact in a float, so the values can be compared with == after the
        // trip, and each differs from the others, so a swap would show.
        tarvi.SetFlexData(i, 0.5f * static_cast<float>(i));
    }
    tarvi.SetIMUData(3, glm::quat(0.5f, 0.1f, 0.2f, 0.3f));
    Tarvi3GloveRaw tarvi3;
    tarvi3.SetFlexData(9, 4.0f);
    tarvi3.SetIMUData(5, glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
    tarvi3.SetSameIMUData(2, 17);
    std::array<Transform, 5> sensors{Transform::Default(), Transform::Default(), Transform::Default(),
                                     Transform::Default(), Transform::Default()};
    // The last sensor gets values that all differ in position and scale, so a wrong offset or a
    // reversed order is noticed.
    sensors[4] = Transform(glm::vec3(1, 2, 3), glm::quat(0.0f, 0.0f, 1.0f, 0.0f), glm::vec3(4, 5, 6));
    LumarGloveRaw lumar(sensors, glm::quat(0.0f, 0.0f, 0.0f, 1.0f));

    const GloveRaw* samples[] = {&tarvi, &tarvi3, &lumar};
    // Body sizes without the kind byte. For the Lumar sample a transform is ten floats (position
    // 3, rotation 4, scale 3), so five sensors and one quaternion make 5 * 40 + 16 = 216.
    const size_t sizes[] = {136, 160, 216};
    for (size_t i = 0; i < 3; ++i)
    {
        BitStream stream;
        ASSERT_TRUE(GloveRawConversion::Write(stream, v2_4, samples[i]));
        EXPECT_EQ(stream.GetNumberOfBytesUsed(), 1 + sizes[i]);
        std::unique_ptr<GloveRaw> read;
        ASSERT_TRUE(GloveRawConversion::Read(stream, v3_1_1, read));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetType(), samples[i]->GetType());
        BitStream again;
        ASSERT_TRUE(GloveRawConversion::Write(again, v2_4, read.get()));
        // Comparing the bytes of a second write covers the whole sample without a comparison for
        // each class.
        EXPECT_EQ(again.GetBytes(), stream.GetBytes());
    }
    // Tarvi finger k's MCP is flex value 2k, its PIP 2k + 1.
    BitStream stream;
    // The conversion for one class writes the body alone. The kind byte comes from
    // GloveRawConversion, which needs it to pick the class when reading.
    ASSERT_TRUE(TarviGloveRawConversion::Write(stream, v2_4, &tarvi));
    std::unique_ptr<TarviGloveRaw> back;
    ASSERT_TRUE(TarviGloveRawConversion::Read(stream, v2_4, back));
    // For finger 4 these are flex values 8 and 9, that is 0.5 * 8 = 4.0 and 0.5 * 9 = 4.5.
    EXPECT_EQ(back->GetFlex()[4].GetMCPFlex(), 4.0f);
    EXPECT_EQ(back->GetFlex()[4].GetPIPFlex(), 4.5f);
    // The sensor transform keeps its order through the reversed layout.
    BitStream lumarStream;
    ASSERT_TRUE(LumarGloveRawConversion::Write(lumarStream, v2_4, &lumar));
    // Without a kind byte, sensor 4 starts at 4 * 40 = 160. Its first float is the last one of the
    // transform, scale z, and 0x40C00000 is 6.0.
    EXPECT_EQ(Bytes(lumarStream.GetBytes().begin() + 160, lumarStream.GetBytes().begin() + 164),
              (Bytes{0x40, 0xC0, 0x00, 0x00})); // sensor 4's scale z, 6.0
    std::unique_ptr<LumarGloveRaw> lumarBack;
    ASSERT_TRUE(LumarGloveRawConversion::Read(lumarStream, v2_4, lumarBack));
    EXPECT_EQ(lumarBack->GetSensorData()[4].GetPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(lumarBack->GetSensorData()[4].GetScale(), glm::vec3(4, 5, 6));
    EXPECT_EQ(lumarBack->GetImu(), glm::quat(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST(BrotoConversion, UnknownRawKindOrCutBodyFails)
{
    BitStream kind = Over({3, 0, 0, 0});
    std::unique_ptr<GloveRaw> out;
    EXPECT_FALSE(GloveRawConversion::Read(kind, v3_1_1, out));
    EXPECT_EQ(out, nullptr);
    // Kind 0 is the Tarvi sample, whose body needs 136 bytes; this one is a single byte short.
    Bytes cut(1 + 135, 0);
    BitStream shortBody(cut);
    EXPECT_FALSE(GloveRawConversion::Read(shortBody, v3_1_1, out));
    EXPECT_EQ(out, nullptr);
    BitStream none;
    // A missing sample is refused before the kind byte goes out, so the stream stays empty.
    EXPECT_FALSE(GloveRawConversion::Write(none, v3_1_1, nullptr));
    EXPECT_EQ(none.GetNumberOfBitsUsed(), 0u);
}

TEST(BrotoConversion, GloveGenerationTimeByLayout)
{
    Glove glove(GloveInfo(3, Side::Right, DeviceFamilyType::VeldraProPrecisionHaptics), new LumarGloveRaw());
    // The time on the wire counts whole milliseconds, so these 456 microseconds are lost and the
    // reader is expected to return the time without them.
    const system_clock::time_point sent = system_clock::time_point(milliseconds(1700000000123)) +
                                          std::chrono::microseconds(456);
    glove.SetGeneratedTime(sent);

    struct Case
    {
        BrotocolVersion version;
        uint8_t family;
        bool sendersTime;
    };
    for (const Case& c : {Case{v2_4, 6, false}, Case{v2_5, 7, false}, Case{v3_1_0, 7, true}, Case{v3_1_1, 9, true}})
    {
        BitStream stream;
        GloveConversion::Write(stream, c.version, &glove);
        // Byte 5 is the family, after four bytes of id and one of side. The glove's family 9 is
        // replaced for older layouts here too.
        EXPECT_EQ(stream.GetBytes()[5], c.family);
        EXPECT_EQ(stream.GetNumberOfBytesUsed(), 6u + 1u + 216u + (c.sendersTime ? 8u : 0u));
        const system_clock::time_point before = Time::GetPreciseSystemTime();
        std::unique_ptr<Glove> read;
        ASSERT_TRUE(GloveConversion::Read(stream, c.version, read));
        if (c.sendersTime)
        {
            EXPECT_EQ(read->GetGeneratedTime(), system_clock::time_point(milliseconds(1700000000123)));
        }
        else
        {
            // Without a time on the wire the reader stamps the glove with its own clock. The
            // sender's time lies in the past and would fail this check.
            EXPECT_GE(read->GetGeneratedTime(), before);
        }
        EXPECT_EQ(read->GetInfo().GetDeviceID(), 3u);
    }

    // A receiver at 2.4.0.0 refuses family 7.
    BitStream precision;
    GloveConversion::Write(precision, v2_5, &glove);
    std::unique_ptr<Glove> refused;
    EXPECT_FALSE(GloveConversion::Read(precision, v2_4, refused));
    EXPECT_EQ(refused, nullptr);
}

// Family and status are ones that older layouts replace, and the numbers differ from each other,
// so a changed or swapped field shows after the trip.
GloveLandscapeData* MakeGloveEntry(uint32_t id)
{
    return new GloveLandscapeData(id, DeviceClassType::Glove, DeviceFamilyType::VeldraProHaptics, Side::Left, true,
                                  PairedState::Paired, 77, Version(1, 2, 3, "l", "s", "t"), Version(4, 5, 6),
                                  Timestamp(uint64_t{11}), DeviceUpdateStatus::BootloaderUpload, 88, -40,
                                  {IMUCalibrationInfo(1, 2, 3, 4)}, Timestamp(uint64_t{12}), true);
}

DongleLandscapeData* MakeDongleEntry(uint32_t id)
{
    return new DongleLandscapeData(id, DeviceClassType::Dongle, DeviceFamilyType::VeldraPro, false, Version(1, 0, 0),
                                   Version(2, 0, 0), Timestamp(uint64_t{13}), -5, DeviceUpdateStatus::Failed,
                                   Timestamp(uint64_t{14}), 10, 11);
}

TEST(BrotoConversion, EmptyLandscapeBytes)
{
    DeviceLandscape landscape("dev");
    BitStream stream;
    DeviceLandscapeConversion::Write(stream, v3_1_1, &landscape);
    // The id goes as a 16-bit length and its characters; having no gloves and no dongles takes two
    // more bytes.
    EXPECT_EQ(stream.GetBytes(), (Bytes{0x00, 0x03, 0x64, 0x65, 0x76, 0x00, 0x00}));
}

TEST(BrotoConversion, LandscapeRoundTripByLayout)
{
    DeviceLandscape landscape("dev");
    landscape.AddGlove(MakeGloveEntry(5));
    landscape.AddGlove(MakeGloveEntry(2));
    landscape.AddDongle(MakeDongleEntry(9));

    for (const BrotocolVersion& version : {v2_4, v3_1_0, v3_1_1})
    {
        BitStream stream;
        DeviceLandscapeConversion::Write(stream, version, &landscape);
        std::unique_ptr<DeviceLandscape> read;
        DeviceLandscapeConversion::Read(stream, version, read);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetID(), "dev");
        ASSERT_EQ(read->GetGloves().size(), 2u);
        // Entries are found by device id, so the order in which 5 and 2 were added does not
        // matter.
        const GloveLandscapeData& glove = *read->GetGloves().at(2);
        EXPECT_EQ(glove.GetFamilyType(), version >= v3_1_1 ? DeviceFamilyType::VeldraProHaptics
                                                            : DeviceFamilyType::VeldraPro);
        // Bootloader upload is sent as 4 at 2.4.0.0 and comes back as a firmware upload.
        EXPECT_EQ(glove.GetUpdateStatus(), version >= v3_1_0 ? DeviceUpdateStatus::BootloaderUpload
                                                             : DeviceUpdateStatus::FirmwareUpload);
        EXPECT_TRUE(glove.GetIsHaptics());
        EXPECT_EQ(glove.GetDongleID(), 77u);
        EXPECT_EQ(glove.GetHardwareVersion().GetLabel(), "l");
        EXPECT_EQ(glove.GetTransmissionStrength(), -40);
        EXPECT_EQ(glove.GetLastSeen(), Timestamp(uint64_t{12}));
        // The calibration entry set in MakeGloveEntry does not come across at any of these
        // layouts; the receiver gets an empty list.
        EXPECT_TRUE(glove.GetImuCalibrationInfo().empty());
        EXPECT_FALSE(glove.GetExcluded());
        ASSERT_EQ(read->GetDongles().size(), 1u);
        const DongleLandscapeData& dongle = *read->GetDongles().at(9);
        EXPECT_EQ(dongle.GetChannel(), -5);
        EXPECT_EQ(dongle.GetRightGloveID(), 11u);
        EXPECT_EQ(dongle.GetUpdateStatus(),
                  version >= v3_1_0 ? DeviceUpdateStatus::Failed : DeviceUpdateStatus::FirmwareUpload);
        // Flags take single bits, so up to seven bits of padding may remain. A whole unread byte
        // would mean that writer and reader disagree about the layout.
        EXPECT_EQ(stream.GetNumberOfUnreadBits() < 8, true);
    }
}

TEST(BrotoConversion, LandscapeCutAnywhereGivesNone)
{
    DeviceLandscape landscape("dev");
    landscape.AddGlove(MakeGloveEntry(5));
    landscape.AddDongle(MakeDongleEntry(9));
    BitStream stream;
    DeviceLandscapeConversion::Write(stream, v3_1_1, &landscape);
    const Bytes bytes = stream.GetBytes();
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        BitStream cut(bytes.data(), length);
        // Starts out filled, so the null expected below also shows that a failed read drops what
        // the caller held before.
        std::unique_ptr<DeviceLandscape> read = std::make_unique<DeviceLandscape>("stale");
        DeviceLandscapeConversion::Read(cut, v3_1_1, read);
        EXPECT_EQ(read, nullptr) << length;
    }
}

TEST(BrotoConversion, NothingIsConvertedBelowTheBaseLayout)
{
    // All three writes share this stream, so a single bit left by any of them shows in the final
    // count.
    BitStream stream;
    EXPECT_FALSE(TimestampConversion::Write(stream, v2_3_9, Timestamp(uint64_t{1})));
    // A default-made version counts as below the base layout too.
    EXPECT_FALSE(GloveInfoConversion::Write(stream, BrotocolVersion(), GloveInfo()));
    DeviceLandscape landscape("dev");
    DeviceLandscapeConversion::Write(stream, v2_3_9, &landscape);
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 0u);
}
} // namespace
