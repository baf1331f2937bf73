/*
 * Feeds hand-built 32-byte frames to parseLegacyFrame and checks what comes out through its two
 * outlets, the frame context and the device callbacks. One recorder implements both interfaces and
 * hands itself out as the callbacks, so a test parses bytes and then compares the recorded fields.
 * In the headers used here, bits 4 to 6 name a dongle frame; when they are zero the frame comes
 * from a glove, with the hand in bit 0 and the acknowledgement in bit 7. Parser state lives in the
 * fixture between parse calls, since band scans and flex calibration span several frames.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/protocol/LegacyFrames.h"

namespace
{
// Records every event and context call the parser makes (test thread only).
class RecordingContext : public ILegacyFrameContext, public ICallbacks
{
public:
    // Holds the order of the calls that add to it. Glove frames, chunk requests, texts and both
    // calibration callbacks leave no entry here, so an empty list does not mean that nothing was
    // reported.
    std::vector<std::string> events;
    // The answer legacyDongleInfo gives the parser; while it is false, a dongle info frame must
    // raise no device events.
    bool announced = false;
    uint16_t firmware = 0;
    uint8_t channel = 0;
    int infoCalls = 0;
    int64_t buildTime = 0;
    std::string buildText;
    std::vector<std::pair<uint8_t, bool>> gloveFrames;
    std::vector<std::pair<uint8_t, uint16_t>> chunkRequests;
    std::vector<std::string> texts;
    std::array<uint16_t, 10> flex{};
    std::vector<std::array<int16_t, 5>> quats; // sensor, four components
    std::vector<uint8_t> bandScan;
    std::vector<uint32_t> flexCalibration;
    std::vector<uint8_t> dataHands;
    std::vector<int> rssi; // glove, first, second
    uint16_t voltage = 0;
    std::vector<uint32_t> deviceInfo; // id, board, revision, charging, bootloader, a, b, firmware
    std::vector<int> advertisement;   // serial, u32, u32, u16, hand, edition, b, c, d
    std::vector<int> quatCalibration;
    uint8_t buildBoard = 0;
    std::string deviceBuildText;

    IDevice* legacyDevice() override { return nullptr; }
    ICallbacks* legacyCallbacks() override { return this; }
    // A recognisable value that the advertisement test expects back as the serial, which is not
    // among its frame bytes.
    uint32_t legacySerial() override { return 0xCAFE; }
    bool legacyDongleInfo(uint16_t fw, uint8_t ch) override
    {
        ++infoCalls;
        firmware = fw;
        channel = ch;
        return announced;
    }
    void legacyDongleBuild(int64_t time, const char* text) override
    {
        // onDeviceBuild writes the same field, so after a dongle build frame it holds the time of
        // whichever call came last.
        buildTime = time;
        buildText = text;
    }
    void legacyGloveFrame(uint8_t hand, bool ack) override { gloveFrames.emplace_back(hand, ack); }
    void legacyRequestFlexChunk(uint8_t hand, uint16_t index) override { chunkRequests.emplace_back(hand, index); }
    void legacyGloveText(const char* text) override { texts.emplace_back(text); }

    void onDataReceived(IDevice*, Hand hand, uint64_t length, const uint8_t*) override
    {
        // Holds for short input too: a 3-byte or empty read is reported at the full frame size.
        EXPECT_EQ(length, 32u);
        dataHands.push_back(hand);
        events.push_back("data");
    }
    void onGloveFlexData(IDevice*, uint8_t, uint32_t timestamp, uint16_t f0, uint16_t f1, uint16_t f2, uint16_t f3,
        uint16_t f4, uint16_t f5, uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9) override
    {
        EXPECT_EQ(timestamp, 0xFFFFFFFFu);
        flex = {f0, f1, f2, f3, f4, f5, f6, f7, f8, f9};
        events.push_back("flex");
    }
    void onGloveQuatData(IDevice*, uint8_t, uint32_t, uint8_t sensor, int16_t a, int16_t b, int16_t c,
        int16_t d) override
    {
        quats.push_back({static_cast<int16_t>(sensor), a, b, c, d});
        events.push_back("quat");
    }
    void onGloveBatteryVoltage(IDevice*, uint8_t, uint32_t, uint16_t v) override
    {
        voltage = v;
        events.push_back("battery");
    }
    void onGloveRssi(IDevice*, uint8_t glove, int8_t a, int8_t b) override
    {
        // Replaced on each call, so a test sees just the latest frame's values; quaternions, by
        // contrast, pile up.
        rssi = {glove, a, b};
        events.push_back("rssi");
    }
    void onDongleBandScanResult(IDevice*, BandScanType type, std::vector<uint8_t> result) override
    {
        EXPECT_EQ(type, BAND_SCAN_LEGACY);
        bandScan = result;
        events.push_back("bandscan");
    }
    void onDeviceInfo(IDevice*, uint32_t id, uint8_t board, uint16_t revision, uint8_t charging, uint16_t bootloader,
        uint16_t a, uint16_t b, uint16_t fw, int64_t time, uint8_t* text) override
    {
        deviceInfo = {id, board, revision, charging, bootloader, a, b, fw};
        EXPECT_EQ(text, nullptr);
        // An info event has no build data to pass on: the text is null and the time is just 0 or
        // -1.
        EXPECT_TRUE(time == 0 || time == -1);
        events.push_back("info");
    }
    void onDongleChannel(IDevice*, uint8_t ch) override { events.push_back("channel " + std::to_string(ch)); }
    void onDeviceBuild(IDevice*, board_type_t board, int64_t time, uint8_t* text) override
    {
        buildBoard = board;
        buildTime = time;
        deviceBuildText = reinterpret_cast<const char*>(text);
        events.push_back("build");
    }
    void onAdvertisement(IDevice*, uint32_t serial, uint32_t a, uint32_t b, uint16_t c, uint8_t hand, Edition edition,
        bool d, bool e, bool f) override
    {
        // The casts are needed because a braced list rejects narrowing from uint32_t to int.
        advertisement = {static_cast<int>(serial), static_cast<int>(a), static_cast<int>(b), c, hand, edition, d, e,
            f};
        events.push_back("advertisement");
    }
    void onGloveQuatCalibration(IDevice*, uint8_t, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override
    {
        // Appends rather than replaces, since one calibration frame leads to two calls of five
        // values each.
        quatCalibration.insert(quatCalibration.end(), {a, b, c, d, e});
    }
    void onGloveFlexCalibrationData(IDevice*, uint8_t hand, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3,
        uint32_t v4, uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10, uint32_t v11,
        uint32_t v12, uint32_t v13, uint32_t v14, uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18,
        uint32_t v19) override
    {
        // The hand goes first, so twenty values make 21 entries and value n sits at n + 1.
        flexCalibration = {hand, v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15, v16, v17, v18,
            v19};
    }
};

class LegacyFrames : public ::testing::Test
{
protected:
    void parse(const std::vector<uint8_t>& bytes) { parseLegacyFrame(context, state, bytes.data(), bytes.size()); }
    // Starts from 32 zero bytes and sets the listed (index, value) pairs, so a test names just the
    // bytes it cares about. Indexes must stay below 32, as nothing checks them.
    static std::vector<uint8_t> frame(std::initializer_list<std::pair<size_t, uint8_t>> bytes)
    {
        std::vector<uint8_t> f(32, 0);
        for (const auto& b : bytes)
            f[b.first] = b.second;
        return f;
    }

    RecordingContext context;
    LegacyFrameState state;
};

TEST_F(LegacyFrames, FlexAndImuFrameDecodesTwelveBitValuesAndBothQuaternions)
{
    std::vector<uint8_t> f(32, 0);
    f[0] = 0x01; // right hand, flex and IMU
    // Quaternions: s16 at 1..15.
    const int16_t q[8] = {1, -2, 300, -32768, 32767, 5, -6, 7};
    for (int i = 0; i < 8; ++i)
    {
        // Low byte first: -2 at i = 1 becomes 0xFE in byte 3 and 0xFF in byte 4.
        f[1 + 2 * i] = static_cast<uint8_t>(q[i]);
        f[2 + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(q[i]) >> 8);
    }
    // Whole bytes 17..26 and nibble bytes 27..31.
    for (int b = 17; b <= 26; ++b)
        f[b] = static_cast<uint8_t>(0x10 + b);
    f[27] = 0x9A; // value 8 high nibble 9, value 9 low nibble A
    f[28] = 0x78;
    f[29] = 0x56;
    f[30] = 0x34;
    f[31] = 0x12; // value 0 high nibble 1, value 1 low nibble 2
    parse(f);

    // Flex value n takes its upper eight bits from byte 26 - n and its low nibble from bytes 31
    // down to 27, high nibble before low. Value 0 joins 0x2A from byte 26 with the 1 from byte 31
    // to 0x2A1; value 9 joins 0x21 from byte 17 with the A from byte 27 to 0x21A.
    const std::array<uint16_t, 10> expected = {(0x2A << 4) | 0x1, (0x29 << 4) | 0x2, (0x28 << 4) | 0x3,
        (0x27 << 4) | 0x4, (0x26 << 4) | 0x5, (0x25 << 4) | 0x6, (0x24 << 4) | 0x7, (0x23 << 4) | 0x8,
        (0x22 << 4) | 0x9, (0x21 << 4) | 0xA};
    EXPECT_EQ(context.flex, expected);
    ASSERT_EQ(context.quats.size(), 2u);
    EXPECT_EQ(context.quats[0], (std::array<int16_t, 5>{0, 1, -2, 300, -32768}));
    EXPECT_EQ(context.quats[1], (std::array<int16_t, 5>{1, 32767, 5, -6, 7}));
    // The raw data callback must come before the decoded ones.
    EXPECT_EQ(context.events, (std::vector<std::string>{"data", "flex", "quat", "quat"}));
    EXPECT_EQ(context.dataHands, std::vector<uint8_t>{HAND_RIGHT});
    EXPECT_EQ(context.gloveFrames, (std::vector<std::pair<uint8_t, bool>>{{HAND_RIGHT, false}}));
}

TEST_F(LegacyFrames, BatteryAcknowledgementOfTheRightHand)
{
    // 0x85 sets bit 7 for the acknowledgement and bit 0 for the right hand. The voltage is
    // little-endian, so 0x34, 0x12 reads as 0x1234.
    parse(frame({{0, 0x85}, {1, 60}, {2, 0x34}, {3, 0x12}, {31, 0x80}}));
    EXPECT_EQ(context.gloveFrames, (std::vector<std::pair<uint8_t, bool>>{{HAND_RIGHT, true}}));
    EXPECT_EQ(context.dataHands, std::vector<uint8_t>{HAND_RIGHT});
    EXPECT_EQ(context.voltage, 0x1234);
    // Signal strengths arrive negated, 60 meaning -60. The edge case is 0x80: read as signed it is
    // -128, whose negation 128 does not fit an int8_t and wraps back to -128.
    EXPECT_EQ(context.rssi, (std::vector<int>{5, -60, -128}));
    EXPECT_EQ(context.events, (std::vector<std::string>{"data", "battery", "rssi"}));

    parse(frame({{0, 0x04}, {1, 0xF6}, {31, 20}}));
    EXPECT_EQ(context.rssi, (std::vector<int>{4, 10, -20})); // left glove; 0xF6 is -10
}

TEST_F(LegacyFrames, KindEightOnlyCountsTheFrame)
{
    // 0x88 is kind 8 with bit 7 set and bit 0 clear, an acknowledgement from the left glove. No
    // decoded event may follow the raw data.
    parse(frame({{0, 0x88}}));
    EXPECT_EQ(context.events, std::vector<std::string>{"data"});
    EXPECT_EQ(context.gloveFrames, (std::vector<std::pair<uint8_t, bool>>{{HAND_LEFT, true}}));
}

TEST_F(LegacyFrames, BandScanNeedsBothPartsAndReportsFortyFiveBytes)
{
    std::vector<uint8_t> first(32, 0), second(32, 0);
    first[0] = second[0] = 0x20;
    second[1] = 7; // any non-zero part is the second
    for (int i = 0; i < 30; ++i)
    {
        // The two parts use separate ranges, 0 to 29 and 100 to 129, so a swapped or repeated part
        // shows up in the result.
        first[2 + i] = static_cast<uint8_t>(i);
        second[2 + i] = static_cast<uint8_t>(100 + i);
    }
    parse(first);
    EXPECT_TRUE(context.events.empty());
    parse(second);
    // The first part gives all 30 of its payload bytes and the second just 15, which makes 45;
    // bytes 17 to 31 of the second frame are dropped.
    ASSERT_EQ(context.bandScan.size(), 45u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(context.bandScan[i], i);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(context.bandScan[30 + i], 100 + i);
    // Header 0x20 belongs to the dongle, so no glove frame may be counted.
    EXPECT_TRUE(context.gloveFrames.empty());
}

TEST_F(LegacyFrames, DongleInfoRaisesEventsOnlyOnceAnnounced)
{
    // The device id is little-endian in bytes 5 to 8, the firmware in bytes 11 and 12. Byte 13
    // holds twice the channel: 78 gives 39.
    const auto info = frame({{0, 0x90}, {5, 0x78}, {6, 0x56}, {7, 0x34}, {8, 0x12}, {11, 0x07}, {12, 0x02}, {13, 78}});
    parse(info); // 0x90: bit 7 ignored for dongle frames
    EXPECT_EQ(context.infoCalls, 1);
    EXPECT_EQ(context.firmware, 0x0207);
    EXPECT_EQ(context.channel, 39);
    // The context was told of the info but answered that the dongle is not announced, so the
    // events are held back.
    EXPECT_TRUE(context.events.empty());

    context.announced = true;
    parse(info);
    EXPECT_EQ(context.events, (std::vector<std::string>{"info", "channel 39"}));
    // Fields this frame does not supply are expected with all bits set: 0xFFFF, or 0xFF for the
    // 8-bit charging state. The 1 is the board type, which a dongle build reports as well.
    EXPECT_EQ(context.deviceInfo,
        (std::vector<uint32_t>{0x12345678, 1, 0xFFFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x0207}));
}

TEST_F(LegacyFrames, DongleBuildTextEndsAtTwentyThreeCharacters)
{
    // Filling the frame with text leaves no zero byte to end it, so the parser has to set the
    // limit: header and time take bytes 0 to 8, and bytes 9 to 31 leave 23 characters.
    std::vector<uint8_t> f(32, 'x');
    f[0] = 0x12;
    for (int i = 0; i < 8; ++i)
        f[1 + i] = static_cast<uint8_t>(i + 1);
    parse(f);
    EXPECT_EQ(context.buildTime, 0x0807060504030201);
    EXPECT_EQ(context.buildText, std::string(23, 'x'));
    // Unlike dongle info, the build event comes through although announced is still false.
    EXPECT_EQ(context.deviceBuildText, std::string(23, 'x'));
    EXPECT_EQ(context.buildBoard, 1);
}

TEST_F(LegacyFrames, AdvertisementEditionsAndFlags)
{
    struct Case
    {
        uint8_t byte17;
        uint8_t byte22;
        int edition;
        int flag;
    };
    // The rows cover 10 and 11 in byte 17, giving editions 1 and 2 with the first two flags set,
    // and a zero there with 3 in byte 22, giving edition 1 with those flags clear.
    for (const Case& c : {Case{10, 0, 1, 1}, Case{11, 0, 2, 1}, Case{0, 3, 1, 0}})
    {
        parse(frame({{0, 0x40}, {1, 0x01}, {5, 0x02}, {9, 3}, {11, 0x04}, {12, 0x01}, {17, c.byte17},
            {22, c.byte22}}));
        EXPECT_EQ(context.advertisement, (std::vector<int>{0xCAFE, 1, 2, 0x104, 3, c.edition, c.flag, c.flag, 0}));
    }
}

TEST_F(LegacyFrames, UnknownDongleFrameTypesAreIgnored)
{
    // The type is one value, not a set of bits: 0x30 contains the bits of both 0x10 and 0x20, yet
    // must be taken for neither.
    parse(frame({{0, 0x30}}));
    parse(frame({{0, 0x7F}}));
    EXPECT_TRUE(context.events.empty());
    EXPECT_TRUE(context.gloveFrames.empty());
}

TEST_F(LegacyFrames, GloveInfoAnswer)
{
    // Byte 1 picks the kind of answer, 0 being the info. The id comes from bytes 2 to 5 and the
    // firmware from bytes 12 and 13, low byte first; bytes 18 and 23 supply revision 9 and
    // charging state 1.
    parse(frame({{0, 0x0D}, {1, 0}, {2, 0x44}, {3, 0x33}, {4, 0x22}, {5, 0x11}, {10, 0xFE}, {12, 0x15}, {13, 0x03},
        {17, 2}, {18, 9}, {23, 1}}));
    // Board type wraps to 8 bits: 0xFE + 2 = 0.
    EXPECT_EQ(context.deviceInfo, (std::vector<uint32_t>{0x11223344, 0, 9, 1, 0xFFFF, 132, 512, 0x0315}));
}

TEST_F(LegacyFrames, ImuCalibrationAnswer)
{
    // Each byte from 3 to 8 holds its index plus ten, which makes the reordering visible: the
    // first two of each group of three swap, so 13, 14, 15 is reported as 14, 13, 15.
    parse(frame({{0, 0x0C}, {1, 3}, {3, 13}, {4, 14}, {5, 15}, {6, 16}, {7, 17}, {8, 18}}));
    EXPECT_EQ(context.quatCalibration, (std::vector<int>{0, 14, 13, 15, 0, 1, 17, 16, 18, 0}));
}

TEST_F(LegacyFrames, FlexCalibrationChunksAskForTheNextAndEndWithTheEvent)
{
    const auto chunk = [](uint8_t index) {
        std::vector<uint8_t> f(32, 0);
        f[0] = 0x0C; // left hand answer
        f[1] = 4;
        f[2] = index;
        // Five 32-bit values start at bytes 3, 7, 11, 15 and 19, low byte first. Counting runs on
        // across chunks: index 10 holds 1 to 5 and index 13 holds 16 to 20.
        for (int k = 0; k < 5; ++k)
            f[3 + 4 * k] = static_cast<uint8_t>((index - 10) * 5 + k + 1);
        return f;
    };
    parse(chunk(9)); // outside 10 to 13: ignored
    EXPECT_TRUE(context.chunkRequests.empty());
    for (uint8_t index = 10; index <= 12; ++index)
        parse(chunk(index));
    EXPECT_EQ(context.chunkRequests,
        (std::vector<std::pair<uint8_t, uint16_t>>{{HAND_LEFT, 11}, {HAND_LEFT, 12}, {HAND_LEFT, 13}}));
    EXPECT_TRUE(context.flexCalibration.empty());
    parse(chunk(13));
    ASSERT_EQ(context.flexCalibration.size(), 21u);
    EXPECT_EQ(context.flexCalibration[0], HAND_LEFT);
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(context.flexCalibration[1 + i], i + 1);
    // The last chunk raises the event and must not ask for an index 14.
    EXPECT_EQ(context.chunkRequests.size(), 3u);
}

TEST_F(LegacyFrames, GloveBuildAndTextAnswersEndTheirTextAtByteThirty)
{
    // The time sits in bytes 2 to 9, one later than in the dongle's build frame, because byte 1
    // holds the kind of answer. The text is bytes 10 to 29, 20 characters; the letters in bytes 30
    // and 31 would lengthen it if the limit were wrong.
    std::vector<uint8_t> build(32, 'b');
    build[0] = 0x0D;
    build[1] = 20;
    for (int i = 0; i < 8; ++i)
        build[2 + i] = static_cast<uint8_t>(0x10 + i);
    parse(build);
    EXPECT_EQ(context.buildBoard, 5);
    EXPECT_EQ(context.buildTime, 0x1716151413121110);
    EXPECT_EQ(context.deviceBuildText, std::string(20, 'b'));

    std::vector<uint8_t> text(32, 't');
    text[0] = 0x0C;
    text[1] = 13;
    parse(text);
    ASSERT_EQ(context.texts.size(), 1u);
    // Here the text starts at byte 2, so the same limit leaves 30 - 2 = 28 characters.
    EXPECT_EQ(context.texts[0], std::string(28, 't'));
}

TEST_F(LegacyFrames, ShortFramesArePaddedAndLongOnesCut)
{
    const std::vector<uint8_t> shortFrame = {0x05, 40, 0x10};
    parse(shortFrame);
    // Byte 3 is absent and reads as zero, hence 0x0010; the same padding at byte 31 gives a second
    // signal strength of 0.
    EXPECT_EQ(context.voltage, 0x0010);
    EXPECT_EQ(context.rssi, (std::vector<int>{5, -40, 0}));

    std::vector<uint8_t> longFrame(40, 0);
    longFrame[0] = 0x20;
    longFrame[1] = 1;
    longFrame[31] = 0x55;
    longFrame[32] = 0x66; // beyond the frame
    parse(longFrame);
    // No first part came before this one, yet the non-zero part number alone raises a full-size
    // result.
    ASSERT_EQ(context.bandScan.size(), 45u);
    parseLegacyFrame(context, state, nullptr, 0); // an empty read: a zero frame of the left glove
    // The short frame already recorded the right hand, so the last entry is the one to check.
    EXPECT_EQ(context.dataHands.back(), HAND_LEFT);
}
} // namespace
