/*
 * Checks how the callback registry turns device events and log lines into calls of plain C
 * function pointers. A test registers callbacks through the exported functions, raises events
 * directly on the registry object, and compares the text the callbacks left behind. The callbacks
 * are free functions without a context argument, so they share their results through globals: one
 * list for events, one for printed text, one for routed log lines. The fixture resets the library
 * around a test and empties the first two lists. Because the event list is compared as a whole, a
 * missing, extra or reordered call fails as surely as a wrong value.
 */
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Embedded/LibraryCode/CCallbacks.h"
#include "Embedded/LibraryCode/IDevice.h"
#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/KalvoLogLines.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "Embedded/base/LibraryLog.h"
#include "Embedded/LibraryCode/LibraryState.h"
#include "tests/support/TestSupport.h"

namespace
{

// What the plain C callbacks below received, one line per call. The events
// are raised on the test thread.
std::vector<std::string> g_calls;

// Declared apart from its definition because GCC does not accept the attribute after the parameter
// list of a definition. With it the compiler checks the arguments of each call against the
// pattern, counting the pattern as parameter 1 and the first value as parameter 2.
void record(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
void record(const char* pattern, ...)
{
    // vsnprintf is bounded by this size, so a line longer than 1023 characters would be cut rather
    // than overrun the buffer.
    char text[1024];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    g_calls.emplace_back(text);
}

// A dongle that only knows its serial (fixed at construction; any thread).
class SerialOnlyDevice : public IDevice
{
public:
    explicit SerialOnlyDevice(uint32_t serial) : m_serial(serial) {}
    uint8_t getDeviceGeneration() override { return 69; }
    uint32_t getSerial() override { return m_serial; }
    uint16_t getFirmwareVersion() override { return 0; }
    int gloveReqGloveImpactDetectionSettings(uint8_t) override { return 0; }

private:
    uint32_t m_serial;
};

extern "C" {
void onGloveBoardType(uint32_t serial, uint8_t hand, uint32_t boardType)
{
    // Serials are padded to eight hex digits and other ids are not, so the event's own serial
    // reads 00000099 and the dongle's 1234ABCD, while a board type 0xCD is just CD.
    record("gloveBoardType %08X %u %X", serial, hand, boardType);
}
void onConnect(uint32_t serial, uint32_t left, uint32_t right)
{
    record("connect %08X %X %X", serial, left, right);
}
void onAdvertisement(uint32_t serial, uint32_t a, uint32_t b, uint16_t c, uint8_t hand, int32_t edition, bool f31,
    bool f1, bool f2)
{
    // The three flags are printed without separators: true, false, true becomes 101.
    record("advertisement %08X %X %X %X %u %d %d%d%d", serial, a, b, c, hand, edition, f31, f1, f2);
}
void onIgnore(uint32_t serial, uint32_t a, uint32_t b)
{
    record("ignore %08X %X %X", serial, a, b);
}
void onLraSettingsFlagData(uint32_t serial, uint8_t hand, int32_t flags)
{
    record("lraFlags %08X %u %d", serial, hand, flags);
}
void onNumberOfDecisionSamples(uint32_t serial, uint8_t samples)
{
    record("decisionSamples %08X %u", serial, samples);
}
void onQuatData(uint32_t serial, uint8_t hand, uint32_t t, uint32_t index, int16_t a, int16_t b, int16_t c, int16_t d)
{
    record("quat %08X %u %u %u %d %d %d %d", serial, hand, t, index, a, b, c, d);
}
void onQuatCalibration(uint32_t serial, uint8_t hand, uint32_t first, int32_t a, int32_t b, int32_t c, int32_t d)
{
    record("quatCalibration %08X %u %X %d %d %d %d", serial, hand, first, a, b, c, d);
}
void onDataReceived(uint32_t serial, uint8_t hand, uint32_t length, const uint8_t* data)
{
    // Reads the first byte during the call itself, so the event must carry at least one byte. Of
    // the payload just this byte and the length are recorded.
    record("data %08X %u %u %02X", serial, hand, length, data[0]);
}
void onGloveSanityCheck(uint32_t serial, uint8_t hand, bool passed)
{
    record("gloveSanity %08X %u %d", serial, hand, passed);
}
void onDongleRssi(uint32_t serial, int8_t a, int8_t b)
{
    record("dongleRssi %08X %d %d", serial, a, b);
}
void onGloveTxStats(uint32_t serial, uint8_t hand, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    record("txStats %08X %u %u %u %u %u", serial, hand, a, b, c, d);
}
void onDongleConnect(uint32_t serial)
{
    record("dongleConnect %08X", serial);
}
void onDongleDisconnect(uint32_t serial)
{
    record("dongleDisconnect %08X", serial);
}
void onFlexData(uint32_t serial, uint8_t hand, uint32_t t, uint16_t f0, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
    uint16_t, uint16_t, uint16_t, uint16_t f9)
{
    // Recording the first and last of the ten values is enough to show a shift, since the test
    // passes ascending numbers: 1 to 10 gives 1..10.
    record("flex %08X %u %u %u..%u", serial, hand, t, f0, f9);
}
void onFlexRawData(uint32_t serial, uint8_t hand, uint32_t t, uint16_t f0, uint16_t, uint16_t, uint16_t, uint16_t,
    uint16_t, uint16_t, uint16_t, uint16_t, uint16_t f9, uint8_t e0, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
    uint8_t, uint8_t, uint8_t e9)
{
    record("flexRaw %08X %u %u %u..%u %u..%u", serial, hand, t, f0, f9, e0, e9);
}
void onRecordFrame(uint32_t serial, uint8_t hand, int64_t time, uint16_t v0, uint16_t v1, uint16_t, uint16_t, uint16_t,
    uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
    uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
    uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t v33, uint16_t v34)
{
    // The values at both ends show that the array was spread over the 35 parameters in order. The
    // cast is needed because int64_t is not long long on every platform, and %lld requires exactly
    // that.
    record("recordFrame %08X %u %lld %u %u %u %u", serial, hand, static_cast<long long>(time), v0, v1, v33, v34);
}
void onTolvarDeviceConnect(uint32_t id, uint32_t serial, uint8_t generation, uint8_t boardType, uint16_t a, uint16_t b,
    uint16_t c, int64_t buildTime, uint8_t* text, uint8_t* second, uint8_t charging, int64_t secondTime, uint16_t d,
    uint16_t e, int64_t third)
{
    // The first text is read as a C string and must end in a zero byte. The second pointer is
    // printed as an address and not followed, so a test may pass null, which the GNU C library
    // prints as (nil).
    record("tolvar %X %08X %u %u %u %u %u %lld %s %p %u %lld %u %u %lld", id, serial, generation, boardType, a, b, c,
        static_cast<long long>(buildTime), reinterpret_cast<const char*>(text), static_cast<void*>(second), charging,
        static_cast<long long>(secondTime), d, e, static_cast<long long>(third));
}
void onLibraryDebugInfo(uint32_t code)
{
    record("libraryDebugInfo %u", code);
}
void onDeviceInfo(uint32_t id, uint8_t boardType, uint16_t revision, uint8_t charging, uint16_t bootloader, uint16_t a,
    uint16_t b, uint16_t firmware, int64_t buildTime, uint8_t* text)
{
    record("info %X %u %u %u %u %u %u %u %lld %s", id, boardType, revision, charging, bootloader, a, b, firmware,
        static_cast<long long>(buildTime), reinterpret_cast<const char*>(text));
}
void onDeviceInfoExt(uint32_t serial, uint32_t id, uint8_t boardType, uint16_t, uint8_t, uint16_t, uint16_t, uint16_t,
    uint16_t firmware, int64_t, uint8_t* text)
{
    record("infoExt %08X %X %u %u %s", serial, id, boardType, firmware, reinterpret_cast<const char*>(text));
}
void onBandScanF(uint32_t serial, uint8_t type, uint8_t* result)
{
    // No length comes with the result, so reading index 44 relies on the registry forwarding
    // results of exactly 45 bytes.
    record("bandScanF %08X %u %u %u", serial, type, result[0], result[44]);
}
void onBandScanG(uint32_t serial, uint8_t type, uint8_t* result)
{
    record("bandScanG %08X %u %u %u", serial, type, result[0], result[44]);
}
void onPing(uint32_t serial, uint8_t endpoint)
{
    record("ping %08X %02X", serial, endpoint);
}
std::vector<std::string> g_printed;
void onLibraryDebugPrint(uint8_t* text)
{
    // Copies the text while the call lasts, so nothing depends on how long the caller's buffer
    // lives.
    g_printed.emplace_back(reinterpret_cast<const char*>(text));
}
struct LogLine
{
    int level;
    // Kept as the pointer received, not copied, so that a test can check it is the caller's own
    // format. The text beside it is copied.
    const char* format;
    std::string text;
};
std::vector<LogLine> g_lines;
void onLibraryLogLine(int level, const char* format, const char* text)
{
    g_lines.push_back(LogLine{level, format, text});
}
}

constexpr uint32_t kSerial = 0x1234ABCD;
// An event's own serial argument, different from the dongle's, to tell which
// one a callback gets.
constexpr uint32_t kEventSerial = 0x00000099;

// Each test starts and ends with no library objects. Threads: the test
// thread only.
class Callbacks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset comes before the clearing, so that whatever it might report to a callback is
        // dropped too. The routed log lines are not cleared here; the test that reads them does so
        // itself.
        kalvoResetLibrary();
        g_calls.clear();
        g_printed.clear();
    }
    void TearDown() override { kalvoResetLibrary(); }

    // Called by the tests rather than in SetUp, which lets a test first assert that no library
    // objects exist.
    CCallbacks& registry()
    {
        CCallbacks* callbacks = kalvoEnsureCallbacks();
        EXPECT_NE(callbacks, nullptr);
        return *callbacks;
    }

    SerialOnlyDevice device{kSerial};
};

} // namespace

TEST_F(Callbacks, RegisteringBeforeInitCreatesTheLibraryObjects)
{
    // Both the internal and the exported accessor must start out null, otherwise the check after
    // the registration would prove nothing. KalvoInit is not called in this test.
    ASSERT_EQ(kalvoDeviceManager(), nullptr);
    ASSERT_EQ(KalvoGetDeviceManager(), nullptr);
    KalvoRegisterOnPing(onPing);
    EXPECT_NE(kalvoDeviceManager(), nullptr);
    // The event is raised on the registry fetched now, which shows that the earlier registration
    // was stored in this same object.
    registry().onPing(&device, 0x82);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"ping 1234ABCD 82"}));
}

TEST_F(Callbacks, EventsAreForwardedByTheirRule)
{
    KalvoRegisterOnGloveBoardType(onGloveBoardType);
    KalvoRegisterOnConnect(onConnect);
    KalvoRegisterOnAdvertisement(onAdvertisement);
    KalvoRegisterOnIgnore(onIgnore);
    KalvoRegisterOnLraSettingsFlagData(onLraSettingsFlagData);
    KalvoRegisterOnNumberOfDecisionSamples(onNumberOfDecisionSamples);
    KalvoRegisterOnQuatData(onQuatData);
    KalvoRegisterOnQuatCalibration(onQuatCalibration);
    KalvoRegisterOnDataReceived(onDataReceived);
    KalvoRegisterOnGloveSanityCheck(onGloveSanityCheck);
    KalvoRegisterOnDongleRssi(onDongleRssi);
    KalvoRegisterOnGloveTxStats(onGloveTxStats);
    KalvoRegisterOnDongleConnect(onDongleConnect);
    KalvoRegisterOnDongleDisconnect(onDongleDisconnect);
    KalvoRegisterOnFlexData(onFlexData);
    KalvoRegisterOnFlexRawData(onFlexRawData);
    KalvoRegisterOnRecordFrame(onRecordFrame);
    KalvoRegisterOnTolvarDeviceConnect(onTolvarDeviceConnect);
    KalvoRegisterOnLibraryDebugInfo(onLibraryDebugInfo);

    CCallbacks& sink = registry();
    // Each element carries its own index, so 1033 and 1034 in the record can come from nowhere but
    // elements 33 and 34.
    uint16_t frame[35];
    for (uint16_t k = 0; k < 35; ++k)
        frame[k] = static_cast<uint16_t>(1000 + k);
    const uint8_t bytes[] = {0xAB, 0xCD};
    uint8_t text[] = "build";

    // Rule S: the dongle's serial first.
    sink.onGloveBoardType(&device, 3, 0xCD);
    // Rule P: the event's own serial.
    sink.onConnect(&device, kEventSerial, 0x11, 0x22);
    sink.onGloveSanityCheck(&device, kEventSerial, 2, true);
    sink.onDongleRssi(&device, kEventSerial, -40, 3);
    sink.onGloveTxStats(&device, kEventSerial, 2, 1, 2, 3, 4);
    // Rule R: the event's first u32 is replaced by the dongle's serial.
    sink.onAdvertisement(&device, kEventSerial, 0xA, 0xB, 0xC, 2, 2, true, false, true);
    sink.onIgnore(&device, kEventSerial, 5, 6);
    sink.onLraSettingsFlagData(&device, kEventSerial, 3, -7);
    // Arrives at the callback registered for the number of decision samples, although the event's
    // name differs.
    sink.onDongleBandScanSamples(&device, kEventSerial, 9);
    // Widths: index u8 to u32, the first calibration i32 as u32, hand and
    // length narrowed.
    sink.onGloveQuatData(&device, 2, 77, 5, 1, -2, 3, -4);
    // The first value, -1, keeps its bits as an unsigned number and is recorded as FFFFFFFF; the
    // other values stay signed.
    sink.onGloveQuatCalibration(&device, 2, -1, 0, 1, 2, 3);
    // The length is 2^32 + 2; keeping the low 32 bits leaves 2, which is what the record shows.
    sink.onDataReceived(&device, HAND_RIGHT, (uint64_t{1} << 32) + 2, bytes);
    sink.onDongleConnect(&device, kSerial);
    sink.onDongleDisconnect(&device, kSerial);
    sink.onGloveFlexData(&device, 2, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    // The overload with ten more values goes to the raw flex callback, and the shorter one above
    // to the plain flex callback. One call of each must therefore give one line of each.
    sink.onGloveFlexData(&device, 2, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20);
    sink.onRecordFrame(&device, 3, -5, frame);
    // Passed through unchanged, the serial second.
    sink.onTolvarDeviceConnect(0xD1, kSerial, 69, 4, 1, 2, 3, 1700000000, text, nullptr, 1, 0, 5, 6, 7);
    sink.onLibraryDebugInfo(4);
    // No slot: nothing happens.
    sink.onDongleTxPower(&device, 3);
    // Neither of these two events has a line in the expected list, which ends with the debug info
    // before them.
    sink.onGloveTxSettings(&device, kEventSerial, 2, true);

    const std::vector<std::string> expected{
        "gloveBoardType 1234ABCD 3 CD",
        "connect 00000099 11 22",
        "gloveSanity 00000099 2 1",
        "dongleRssi 00000099 -40 3",
        "txStats 00000099 2 1 2 3 4",
        "advertisement 1234ABCD A B C 2 2 101",
        "ignore 1234ABCD 5 6",
        "lraFlags 1234ABCD 3 -7",
        "decisionSamples 1234ABCD 9",
        "quat 1234ABCD 2 77 5 1 -2 3 -4",
        "quatCalibration 1234ABCD 2 FFFFFFFF 0 1 2 3",
        "data 1234ABCD 3 2 AB",
        "dongleConnect 1234ABCD",
        "dongleDisconnect 1234ABCD",
        "flex 1234ABCD 2 8 1..10",
        "flexRaw 1234ABCD 2 8 1..10 11..20",
        "recordFrame 1234ABCD 3 -5 1000 1001 1033 1034",
        "tolvar D1 1234ABCD 69 4 1 2 3 1700000000 build (nil) 1 0 5 6 7",
        "libraryDebugInfo 4",
    };
    EXPECT_EQ(g_calls, expected);
}

TEST_F(Callbacks, GloveInfoAlsoReportsTheGloveAsConnectedFirst)
{
    KalvoRegisterOnConnect(onConnect);
    KalvoRegisterOnDeviceInfo(onDeviceInfo);
    KalvoRegisterOnDeviceInfoExt(onDeviceInfoExt);
    uint8_t text[] = "t";
    struct Case
    {
        uint8_t boardType;
        std::vector<std::string> calls;
    };
    // The board type decides the side: 5 puts the glove's id in the right place of the connect
    // call, 4 in the left, each with 0 for the other side. Type 1 gives no connect call, just the
    // two info calls.
    const std::vector<Case> cases{
        {5, {"connect 1234ABCD 0 77", "info 77 5 1 2 3 4 5 6 7 t", "infoExt 1234ABCD 77 5 6 t"}},
        {4, {"connect 1234ABCD 77 0", "info 77 4 1 2 3 4 5 6 7 t", "infoExt 1234ABCD 77 4 6 t"}},
        {1, {"info 77 1 1 2 3 4 5 6 7 t", "infoExt 1234ABCD 77 1 6 t"}},
    };
    for (const Case& c : cases)
    {
        g_calls.clear();
        // The numbers 1 to 7 run in parameter order, so a swapped pair would show. The extended
        // callback records the 6 as firmware.
        registry().onDeviceInfo(&device, 0x77, c.boardType, 1, 2, 3, 4, 5, 6, 7, text);
        EXPECT_EQ(g_calls, c.calls) << int(c.boardType);
    }
}

TEST_F(Callbacks, BandScanResultsOfFortyFiveBytesOnlyAndTheLaterRegistrationWins)
{
    KalvoRegisterOnBandScanResult(onBandScanF);
    CCallbacks& sink = registry();
    // Filled with 1 to 45, so a forwarded result is recorded as 1 and 45. The wrong-sized results
    // hold only ones and would be recorded as 1 and 1 if they got through.
    std::vector<uint8_t> result(45);
    for (size_t k = 0; k < result.size(); ++k)
        result[k] = static_cast<uint8_t>(k + 1);
    sink.onDongleBandScanResult(&device, BAND_SCAN_TYPE_2, std::vector<uint8_t>(44, 1));
    sink.onDongleBandScanResult(&device, BAND_SCAN_TYPE_2, std::vector<uint8_t>(46, 1));
    sink.onDongleBandScanResult(&device, BAND_SCAN_TYPE_2, result);
    // Both registrations share one place: from here results go to the second callback alone, until
    // the first is registered again below.
    KalvoRegisterOnBandScanResultAvg(onBandScanG);
    sink.onDongleBandScanResult(&device, BAND_SCAN_TYPE_1, result);
    KalvoRegisterOnBandScanResult(onBandScanF);
    sink.onDongleBandScanResult(&device, BAND_SCAN_TYPE_1, result);

    EXPECT_EQ(g_calls, (std::vector<std::string>{"bandScanF 1234ABCD 2 1 45", "bandScanG 1234ABCD 1 1 45",
                           "bandScanF 1234ABCD 1 1 45"}));
}

TEST_F(Callbacks, ANullRegistrationStopsTheCalls)
{
    KalvoRegisterOnPing(onPing);
    KalvoRegisterOnGloveBoardType(onGloveBoardType);
    registry().onPing(&device, 1);
    // Null empties the slot for pings alone. The ping with 2 leaves no line, while the board type
    // event after it still does.
    KalvoRegisterOnPing(nullptr);
    registry().onPing(&device, 2);
    registry().onGloveBoardType(&device, 2, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"ping 1234ABCD 01", "gloveBoardType 1234ABCD 2 1"}));
}

TEST_F(Callbacks, LogLinesReachTheCallbackWithoutPrefixCutTo2047Characters)
{
    KalvoRegisterOnLibraryDebugPrint(onLibraryDebugPrint);
    CCallbacks& sink = registry();
    // Drops lines that may have arrived during the setup, so the count of three below covers just
    // the calls made here.
    g_printed.clear();

    // The answer is the length of the formatted text without the level prefix: 19 characters and
    // the newline make 20.
    EXPECT_EQ(sink.onLibraryDebugPrintf(KALVO_LOG_INFO, "Master device found\n"), 20);
    const std::string long3000(3000, 'x');
    // The answer is the full length, 3000, even though the callback receives 2047 characters.
    EXPECT_EQ(sink.onLibraryDebugPrintf(KALVO_LOG_ERROR, "%s", long3000.c_str()), 3000);
    // Device text is an argument, never the format.
    EXPECT_EQ(sink.onLibraryDebugPrintf(KALVO_LOG_ERROR, "serial %s %d\n", "%n%s", 5), 14);

    ASSERT_EQ(g_printed.size(), 3u);
    EXPECT_EQ(g_printed[0], "Master device found\n");
    EXPECT_EQ(g_printed[1], std::string(2047, 'x'));
    EXPECT_EQ(g_printed[2], "serial %n%s 5\n");
}

TEST_F(Callbacks, WithoutALogCallbackLinesGoToThePlainWriter)
{
    CCallbacks& sink = registry();
    // Removes a file left by an earlier run, so that its existence at the end is due to the call
    // below.
    std::remove("log.txt");
    testing::internal::CaptureStdout();
    const int result = sink.onLibraryDebugPrintf(KALVO_LOG_INFO, "Master device found\n");
    const std::string printed = testing::internal::GetCapturedStdout();
    // The plain writer's answer is 0, unlike the text length answered when a callback is
    // registered.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(KalvoTest::ReadFile("log.txt"), "");
    // An empty text alone would not tell an empty file from an absent one; opening it shows that
    // the file was created.
    EXPECT_TRUE(std::ifstream("log.txt").good());
}

// The engine's route gets every line with its level and its format, instead
// of OnLibraryDebugPrint; a null route hands the lines back to it.
TEST_F(Callbacks, TheLogLineRouteGetsLevelAndFormatBeforeTheDebugPrintCallback)
{
    KalvoRegisterOnLibraryDebugPrint(onLibraryDebugPrint);
    kalvoSetLibraryLogRoute(onLibraryLogLine);
    CCallbacks& sink = registry();
    g_lines.clear();
    g_printed.clear();

    static const char* const s_Formats[] = {"d %d\n", "i %d\n", "e %d\n", "f %d\n"};
    const char* prefixes[] = {KALVO_LOG_DEBUG, KALVO_LOG_INFO, KALVO_LOG_ERROR, KALVO_LOG_FATAL};
    for (int i = 0; i < 4; ++i)
    {
        // The index is a single digit, so each text has four characters, such as "d 0" and its
        // newline.
        EXPECT_EQ(sink.onLibraryDebugPrintf(prefixes[i], s_Formats[i], i), 4);
    }
    const std::string long3000(3000, 'x');
    EXPECT_EQ(sink.onLibraryDebugPrintf(KALVO_LOG_ERROR, "%s", long3000.c_str()), 3000);
    ASSERT_EQ(g_lines.size(), 5u);
    const int levels[] = {KALVO_LOG_LEVEL_DEBUG, KALVO_LOG_LEVEL_INFO, KALVO_LOG_LEVEL_ERROR, KALVO_LOG_LEVEL_FATAL};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(g_lines[i].level, levels[i]) << i;
        // Compares addresses, not characters: the route must hand on the very format pointer the
        // caller passed.
        EXPECT_EQ(g_lines[i].format, s_Formats[i]) << i;
        EXPECT_EQ(g_lines[i].text, std::string(1, s_Formats[i][0]) + " " + std::to_string(i) + "\n") << i;
    }
    // The limit of 2047 characters holds for the route as well, while the answer above is still
    // 3000.
    EXPECT_EQ(g_lines[4].text, std::string(2047, 'x'));
    EXPECT_TRUE(g_printed.empty());

    kalvoSetLibraryLogRoute(nullptr);
    sink.onLibraryDebugPrintf(KALVO_LOG_INFO, "Master device found\n");
    // The count stays at five because the line after the route's removal went to the print
    // callback instead, through the same registry object and without registering it again.
    EXPECT_EQ(g_lines.size(), 5u);
    EXPECT_EQ(g_printed, (std::vector<std::string>{"Master device found\n"}));
}
