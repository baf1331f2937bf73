/*
 * Checks what a telemetry service counts from the device landscapes it is handed, what it posts as
 * JSON and when, which answers give it a session id, and what stays out of the log. Each test
 * gives a service its settings and a fake HTTP client, stores landscapes in it and calls Update
 * with a number of seconds, so the clock and the service's thread play no part. The outcome is
 * read from two sides: the session for the counts, the fake client's requests for the report. The
 * service owns the fake client, so the test's plain pointer to it is good only while that service
 * lives.
 */
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Telemetry/TelemetryService.h"
#include "linux/PlatformSpecific.h"
#include "tests/HubraLite/Telemetry/FakeHttpClient.h"
#include "tests/HubraLite/Telemetry/Sha256Hex.h"
#include "tests/support/LogCapture.h"

namespace TelemetryReportTests
{
namespace
{
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceLandscape;
using HubraLite::Definitions::DeviceUpdateStatus;
using HubraLite::Definitions::DongleLandscapeData;
using HubraLite::Definitions::GloveLandscapeData;
using HubraLite::Definitions::Landscape;
using HubraLite::Definitions::PairedState;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Timestamp;
using HubraLite::Settings::TelemetrySettings;
using HubraLite::Telemetry::IHttpClient;
using HubraLite::Telemetry::TelemetryService;
using KalvoTest::FakeHttpClient;
namespace Telemetry = HubraLite::Telemetry;
namespace Defs = HubraLite::Definitions;

// A telemetry service ticked by the test, without its thread.
class DrivenTelemetry : public TelemetryService
{
public:
    // Points the caller's variable at the new fake client, whatever it held before. One variable
    // can so serve several services in turn, but it reaches just the client of the one built last.
    DrivenTelemetry(SessionType type, TelemetrySettings* settings, FakeHttpClient*& client)
        : TelemetryService(type, settings, MakeClient(client))
    {
    }
    using TelemetryService::GetSecondsUntilNextDuty;
    using TelemetryService::StoreLandscape;
    using TelemetryService::Update;

private:
    // Static because it runs while the arguments of the base constructor are worked out, when
    // there is no base object yet to call a member on.
    static std::unique_ptr<IHttpClient> MakeClient(FakeHttpClient*& client)
    {
        auto made = std::make_unique<FakeHttpClient>();
        // Has to be read before the return: that moves the ownership out of made, while the object
        // itself stays where it is.
        client = made.get();
        return made;
    }
};

// What a test wants one glove to report. Only id lacks a default, so {{5}} passed to Devices means
// one glove with id 5 and the defaults for the rest.
struct GloveSpec
{
    uint32_t id;
    Defs::DeviceFamilyType family = Defs::DeviceFamilyType::VeldraPro;
    Defs::Version firmware = Defs::Version(1, 2, 3);
    Defs::Version board = Defs::Version(4, 5, 6);
    bool haptic = false;
};

// Builds a new landscape on each call, even for the same devices. Only its device part is filled
// in, the other six are null.
std::shared_ptr<Landscape> Devices(const std::vector<GloveSpec>& gloves, const std::vector<uint32_t>& dongles = {})
{
    auto* devices = new DeviceLandscape("Devices");
    for (const GloveSpec& glove : gloves)
    {
        // The board revision goes in before the firmware, the reverse of their order in GloveSpec.
        // Both are of the same type, so a swap would compile and show only as wrong boardRevision
        // and firmwareVersion texts in the report.
        devices->AddGlove(new GloveLandscapeData(glove.id, DeviceClassType::Glove, glove.family, Side::Left,
                                                 glove.haptic, PairedState::Paired, 0, glove.board, glove.firmware,
                                                 Timestamp(), DeviceUpdateStatus::None, 0, 0, {}, Timestamp(), false));
    }
    for (uint32_t id : dongles)
    {
        // The second version, 7.0.1, is the one the report shows as firmwareVersion. The first
        // differs from it, so mixing up the two fails the usage test.
        devices->AddDongle(new DongleLandscapeData(id, DeviceClassType::Dongle, Defs::DeviceFamilyType::Veldra, true,
                                                   Defs::Version(9, 9, 9), Defs::Version(7, 0, 1), Timestamp(), 3,
                                                   DeviceUpdateStatus::None, Timestamp(), 0, 0));
    }
    return std::make_shared<Landscape>(devices, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Text that is not JSON marks the test as failed but does not end it: the caller goes on with
// whatever the reader left in root.
Json::Value Parse(const std::string& text)
{
    Json::Value root;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text, root)) << text;
    return root;
}

Json::Value LastReport(const FakeHttpClient& client)
{
    const auto requests = client.GetRequests();
    // back() on an empty list is undefined, so a missing report becomes a recorded failure and a
    // null value.
    if (requests.empty())
    {
        // The ASSERT macros return without a value and so cannot be used in a function that
        // returns one.
        ADD_FAILURE() << "no report";
        return Json::Value();
    }
    return Parse(requests.back().body);
}

// Counts one interval with the landscape.
void Interval(DrivenTelemetry& service, std::shared_ptr<Landscape> landscape)
{
    // Null stands for an interval in which no new landscape arrived; the service is still ticked.
    if (landscape)
    {
        service.StoreLandscape(std::move(landscape));
    }
    // The countdown stands at one interval at the most, so this single update is enough to make a
    // report due.
    service.Update(TelemetryService::s_Interval);
}

// An empty text passes too, so the caller has to check the length as well.
bool IsLowerHex(const std::string& text)
{
    for (char c : text)
    {
        // isxdigit accepts both cases, hence the second test for upper case. The casts matter for
        // bytes above 127: a negative char value is undefined input for these functions.
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c)))
        {
            return false;
        }
    }
    return true;
}
} // namespace

// The countdown starts at 0, so even a tick of one millisecond is due. No landscape has been
// stored and no answer has come yet, which is why the report has no glove, dongle or id members
// and a session time of 0.
TEST(TelemetryReportTest, FirstTickPostsTheBareReportToTheEndpoint)
{
    TelemetrySettings settings;
    FakeHttpClient* client = nullptr;
    DrivenTelemetry service(SessionType_SdkClient, &settings, client);
    service.Update(0.001);

    const auto requests = client->GetRequests();
    // Must end the test on failure, as the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, "http://127.0.0.1:8080/session");
    EXPECT_EQ(requests[0].headers, std::vector<std::string>{"Content-Type: application/json"});
    EXPECT_EQ(requests[0].timeoutMilliseconds, 10000);
    EXPECT_EQ(requests[0].maxAnswerBytes, 64u * 1024u);

    const Json::Value report = Parse(requests[0].body);
    // JsonCpp returns the names sorted, so this fixes which members exist, not their order in the
    // text. A member added to the report fails here until it is listed.
    EXPECT_EQ(report.getMemberNames(),
              (std::vector<std::string>{"handUsage", "hardwareStatistics", "sessionTime", "sessionUsage"}));
    // The type is checked apart from the value because asDouble also gives 0.0 for a null member.
    EXPECT_TRUE(report["handUsage"].isDouble());
    EXPECT_EQ(report["handUsage"].asDouble(), 0.0);
    EXPECT_EQ(report["sessionTime"].asDouble(), 0.0);
    ASSERT_EQ(report["sessionUsage"].size(), 1u);
    EXPECT_EQ(report["sessionUsage"][0]["sessionType"].asString(), "HubraSDK");
    EXPECT_EQ(report["sessionUsage"][0]["usage"].asDouble(), 1.0);

    const Json::Value& hardware = report["hardwareStatistics"];
    EXPECT_EQ(hardware.getMemberNames(), (std::vector<std::string>{"cpuInfo", "hubraVersion", "kalvoEmployee",
                                                                   "language", "macAddress", "operatingSystem",
                                                                   "ramGB"}));
    EXPECT_EQ(hardware["hubraVersion"].asString(), "3.1.1-lite");
    EXPECT_EQ(hardware["operatingSystem"].asString(), "Linux");
    EXPECT_FALSE(hardware["kalvoEmployee"].asBool());
    EXPECT_TRUE(hardware["kalvoEmployee"].isBool());
    EXPECT_TRUE(hardware["ramGB"].isInt());
    EXPECT_EQ(hardware["ramGB"].asInt64(), KalvoSDK::PlatformSpecific::GetRAM());
    EXPECT_EQ(hardware["cpuInfo"].asString(), KalvoSDK::PlatformSpecific::GetCPU());
    EXPECT_EQ(hardware["language"].asString(), KalvoSDK::PlatformSpecific::GetLocale());
    // Never the address itself.
    const std::string mac = KalvoSDK::PlatformSpecific::GetMAC();
    // The expected digest below can be worked out only with the salt the service used, so by now
    // the settings must hold a well-formed one.
    ASSERT_TRUE(Telemetry::IsMacAddressSalt(settings.m_MacAddressSalt)) << settings.m_MacAddressSalt;
    EXPECT_EQ(hardware["macAddress"].asString(), Telemetry::HashMacAddress(mac, settings.m_MacAddressSalt));
    EXPECT_EQ(hardware["macAddress"].asString().find(mac), std::string::npos);

    // The next one is due a whole interval later.
    EXPECT_NEAR(service.GetSecondsUntilNextDuty(), 20.0, 0.01);
}

// No tick is needed here: the session type is in the session from construction on, and the text
// forms are free functions.
TEST(TelemetryReportTest, SessionTypesAndTextForms)
{
    // 42 has no name of its own and must read the same as SessionType_Unknown.
    const std::vector<std::pair<SessionType, std::string>> types = {{SessionType_UnityPlugin, "UnityPlugin"},
                                                                      {SessionType_UnrealPlugin, "UnrealPlugin"},
                                                                      {SessionType_SdkClient, "HubraSDK"},
                                                                      {SessionType_Unknown, "Unknown"},
                                                                      {static_cast<SessionType>(42), "Unknown"}};
    for (const auto& [type, name] : types)
    {
        TelemetrySettings settings;
        FakeHttpClient* client = nullptr;
        DrivenTelemetry service(type, &settings, client);
        ASSERT_EQ(service.GetSession().sessionUsage.size(), 1u);
        EXPECT_EQ(service.GetSession().sessionUsage[0].sessionType, name);
    }

    EXPECT_EQ(Telemetry::KalvoIDToString(0), "0x0");
    // Upper-case digits without padding: 255 gives 0xFF, not 0x000000FF.
    EXPECT_EQ(Telemetry::KalvoIDToString(255), "0xFF");
    EXPECT_EQ(Telemetry::KalvoIDToString(4096), "0x1000");
    EXPECT_EQ(Telemetry::KalvoIDToString(0xFFFFFFFFu), "0xFFFFFFFF");
    // A name's place in the array is the number of its enumerator, so a family added or moved has
    // to be changed here too. The value 10, one past the end, must fall back to Unknown.
    const char* families[] = {"Unknown", "Tarvi1", "Tarvi2", "TarviX", "Tarvi3", "Veldra", "VeldraPro",
                              "VeldraProPrecision", "VeldraProHaptics", "VeldraProPrecisionHaptics"};
    for (int family = 0; family < 10; ++family)
    {
        EXPECT_EQ(Telemetry::DeviceTypeToString(static_cast<Defs::DeviceFamilyType>(family)), families[family]);
    }
    EXPECT_EQ(Telemetry::DeviceTypeToString(static_cast<Defs::DeviceFamilyType>(10)), "Unknown");
    // Only the three numbers are shown; the texts beta, abc and t are dropped.
    EXPECT_EQ(Telemetry::VersionToString(Defs::Version(2, 10, 3, "beta", "abc", "t")), "2.10.3");
    EXPECT_EQ(Telemetry::VersionToString(Defs::Version()), "0.0.0");

    // A salted digest: hex SHA-256, stable, different per address; nothing for
    // no address.
    const std::string salt = Telemetry::MakeMacAddressSalt();
    // All digests below share one salt, so a difference between them can come only from the
    // address.
    const std::string digest = Telemetry::HashMacAddress("AA:BB:CC:DD:EE:FF", salt);
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_TRUE(IsLowerHex(digest)) << digest;
    EXPECT_EQ(digest, Telemetry::HashMacAddress("AA:BB:CC:DD:EE:FF", salt));
    EXPECT_NE(digest, Telemetry::HashMacAddress("AA:BB:CC:DD:EE:FE", salt));
    // Salted: not the plain digest of the address.
    const std::string plainHex = KalvoTest::Sha256Hex("AA:BB:CC:DD:EE:FF");
    // Checks the helper first: it returns an empty text when libcrypto fails, and the comparison
    // below would then pass without proving anything.
    EXPECT_EQ(plainHex.size(), 64u);
    EXPECT_NE(digest, plainHex);
    EXPECT_EQ(Telemetry::HashMacAddress("", salt), "");
    // An address of all zeros counts as no address, like the empty text.
    EXPECT_EQ(Telemetry::HashMacAddress("00:00:00:00:00:00", salt), "");
}

// Each share is the time for which something held, divided by the time counted so far, at 20 s an
// interval. With glove counts 1, 2, 1 the share of count 1 goes from 20/20 over 20/40 to 40/60.
TEST(TelemetryReportTest, UsageIsTheTimeWeightedShareOfCountedIntervals)
{
    TelemetrySettings settings;
    FakeHttpClient* client = nullptr;
    DrivenTelemetry service(SessionType_SdkClient, &settings, client);

    const GloveSpec first{4096, Defs::DeviceFamilyType::VeldraPro, Defs::Version(2, 10, 3, "rc", "", ""), Defs::Version(1, 0, 0), true};
    const GloveSpec second{7, Defs::DeviceFamilyType::Tarvi3};
    // Glove counts 1, 2, 1 over the first three intervals (the first tick is
    // the first interval), no dongle.
    Interval(service, Devices({first}));
    Interval(service, Devices({first, second}));
    Interval(service, Devices({first}));

    // The checks after the later intervals read through this same reference, so it must follow the
    // service's own session: a copy would stay at 60 s.
    const Telemetry::SessionStruct& session = service.GetSession();
    EXPECT_EQ(session.sessionTime, 60.0f);
    // The index is the number of gloves present at once. The list reaches up to the highest number
    // seen, and 0 has an entry even though a glove was there in each interval.
    ASSERT_EQ(session.gloveUsage.size(), 3u);
    EXPECT_FLOAT_EQ(session.gloveUsage[0].usage, 0.0f);
    EXPECT_FLOAT_EQ(session.gloveUsage[1].usage, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(session.gloveUsage[2].usage, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(session.handUsage, 1.0f);
    ASSERT_EQ(session.dongleUsage.size(), 1u);
    EXPECT_FLOAT_EQ(session.dongleUsage[0].usage, 1.0f) << "no dongle all the time";

    // A glove first seen at T = 60 gets 20 / 80; the second glove, present in
    // two of four intervals, 40 / 80; the first glove, absent now, drops to
    // 60 / 80.
    const GloveSpec late{99, Defs::DeviceFamilyType::Veldra};
    // Brings the counted time from 60 to 80 s and the first dongle with it: the share of no dongle
    // falls from 60/60 to 60/80, and that of one dongle starts at 20/80.
    Interval(service, Devices({second, late}, {0x10}));
    // Gloves are listed in the order they were first seen, and one that is absent now keeps its
    // place.
    ASSERT_EQ(session.glovesUsed.size(), 3u);
    EXPECT_EQ(session.glovesUsed[0].deviceID, 4096u);
    EXPECT_FLOAT_EQ(session.glovesUsed[0].usage, 0.75f);
    EXPECT_EQ(session.glovesUsed[1].deviceID, 7u);
    EXPECT_FLOAT_EQ(session.glovesUsed[1].usage, 40.0f / 80.0f);
    EXPECT_EQ(session.glovesUsed[2].deviceID, 99u);
    EXPECT_FLOAT_EQ(session.glovesUsed[2].usage, 0.25f);
    ASSERT_EQ(session.dongleUsage.size(), 2u);
    EXPECT_FLOAT_EQ(session.dongleUsage[0].usage, 0.75f);
    EXPECT_FLOAT_EQ(session.dongleUsage[1].usage, 0.25f);

    // A reconnecting glove keeps its first entry, whatever it reports now.
    Interval(service, Devices({{4096, Defs::DeviceFamilyType::Tarvi2, Defs::Version(9, 0, 0), Defs::Version(9, 0, 0), false}}));
    // Still three: a glove is recognised by its id alone, so other versions and another family add
    // no fourth entry.
    ASSERT_EQ(session.glovesUsed.size(), 3u);
    EXPECT_EQ(session.glovesUsed[0].deviceType, Defs::DeviceFamilyType::VeldraPro);

    const Json::Value report = LastReport(*client);
    EXPECT_EQ(report["sessionTime"].asDouble(), 100.0);
    ASSERT_EQ(report["glovesUsed"].size(), 3u);
    const Json::Value& glove = report["glovesUsed"][0];
    EXPECT_EQ(glove.getMemberNames(), (std::vector<std::string>{"boardRevision", "deviceID", "deviceType",
                                                                "firmwareVersion", "haptic", "usage"}));
    EXPECT_EQ(glove["deviceID"].asString(), "0x1000");
    EXPECT_EQ(glove["deviceType"].asString(), "VeldraPro");
    EXPECT_EQ(glove["firmwareVersion"].asString(), "2.10.3");
    EXPECT_EQ(glove["boardRevision"].asString(), "1.0.0");
    EXPECT_TRUE(glove["haptic"].asBool());
    // 0.75 * 80 is the 60 s counted before; with this interval's 20 s that makes 80 of 100 s, or
    // 0.8. The tolerance covers the rounding of shares kept as float.
    EXPECT_NEAR(glove["usage"].asDouble(), (0.75 * 80 + 20) / 100, 1e-6);
    // The dongle was missing from the last landscape but stays in the list.
    ASSERT_EQ(report["donglesUsed"].size(), 1u);
    const Json::Value& dongle = report["donglesUsed"][0];
    // Unlike a glove, a dongle has no usage of its own; dongleUsage holds shares only by the
    // number of dongles.
    EXPECT_EQ(dongle.getMemberNames(),
              (std::vector<std::string>{"deviceID", "deviceType", "firmwareVersion", "haptic"}));
    EXPECT_EQ(dongle["deviceID"].asString(), "0x10");
    EXPECT_EQ(dongle["deviceType"].asString(), "Veldra");
    EXPECT_EQ(dongle["firmwareVersion"].asString(), "7.0.1");
    EXPECT_TRUE(dongle["haptic"].asBool());
    ASSERT_EQ(report["gloveUsage"].size(), 3u);
    EXPECT_EQ(report["gloveUsage"][2]["deviceCount"].asInt(), 2);
    EXPECT_TRUE(report["gloveUsage"][2]["usage"].isDouble());
    ASSERT_EQ(report["dongleUsage"].size(), 2u);
}

TEST(TelemetryReportTest, AnIntervalWithoutANewLandscapeChangesNothingButIsReported)
{
    TelemetrySettings settings;
    FakeHttpClient* client = nullptr;
    DrivenTelemetry service(SessionType_SdkClient, &settings, client);
    Interval(service, Devices({{5}}));
    Interval(service, nullptr);
    // Not 40: the landscape counted in the first interval is not counted a second time.
    EXPECT_EQ(service.GetSession().sessionTime, 20.0f);
    EXPECT_EQ(client->GetRequests().size(), 2u);
    EXPECT_EQ(LastReport(*client)["sessionTime"].asDouble(), 20.0);
}

// A due tick adds 20 s to what is left of the countdown, so lateness is made up: 19.999 - 22.999 +
// 20 = 17. If that still leaves nothing, the countdown starts over at 20: 19.999 - 40 + 20 =
// -0.001 becomes 20, with one report rather than two. The last case also shows that a countdown of
// exactly 0 is due.
TEST(TelemetryReportTest, TheCountdownKeepsItsRateButNeverFiresABurst)
{
    // The ticks are the seconds passed to Update, in order; countdown and reports are what must
    // hold after the last of them.
    struct Case
    {
        const char* name;
        std::vector<double> ticks;
        double countdown;
        size_t reports;
    };
    const std::vector<Case> cases = {
        {"first tick", {0.001}, 19.999, 1},
        {"not due", {0.001, 19.0}, 0.999, 1},
        {"due", {0.001, 20.0}, 19.999, 2},
        {"late by 3", {0.001, 22.999}, 17.0, 2},
        {"late by more than an interval", {0.001, 40.0}, 20.0, 2},
        {"after a long stall", {0.001, 500.0}, 20.0, 2},
        {"after a long stall, then on time", {0.001, 500.0, 20.0}, 20.0, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TelemetrySettings settings;
        FakeHttpClient* client = nullptr;
        DrivenTelemetry service(SessionType_SdkClient, &settings, client);
        for (double tick : c.ticks)
        {
            // Stored anew before each tick, as a report without a new landscape would add no
            // session time and the last check would fail.
            service.StoreLandscape(Devices({{1}}));
            service.Update(tick);
        }
        EXPECT_NEAR(service.GetCountdown(), c.countdown, 1e-6);
        EXPECT_EQ(client->GetRequests().size(), c.reports);
        // A report counts a fixed 20 s, not the time that really passed: the stall of 500 s adds
        // 20 s as well.
        EXPECT_EQ(service.GetSession().sessionTime, 20.0f * static_cast<float>(c.reports));
    }
}

TEST(TelemetryReportTest, DisabledItNeitherCountsNorSendsAndWithoutAHostItOnlyCounts)
{
    TelemetrySettings disabled;
    disabled.m_EnableTelemetry = false;
    FakeHttpClient* client = nullptr;
    DrivenTelemetry off(SessionType_SdkClient, &disabled, client);
    off.StoreLandscape(Devices({{1}}));
    off.Update(25.0);
    EXPECT_TRUE(client->GetRequests().empty());
    // The 25 s did not touch the countdown, which still has its starting value.
    EXPECT_EQ(off.GetCountdown(), 0.0);
    EXPECT_EQ(off.GetSession().sessionTime, 0.0f);
    // The countdown of 0 would read as due now, so a disabled service has to give a very long wait
    // instead.
    EXPECT_GE(off.GetSecondsUntilNextDuty(), 1.0e9);

    TelemetrySettings noHost;
    noHost.m_EndpointHost.clear();
    // From here on client points to the fake of this service; the one of the disabled service is
    // out of reach, its checks being done.
    DrivenTelemetry quiet(SessionType_SdkClient, &noHost, client);
    Interval(quiet, Devices({{1}}));
    Interval(quiet, Devices({{1}}));
    EXPECT_TRUE(client->GetRequests().empty());
    // Both intervals were counted although neither could be posted.
    EXPECT_EQ(quiet.GetSession().sessionTime, 40.0f);

    // A host that would change the URL's port or path posts nothing, with one
    // error line however often it is met.
    KalvoTest::LogCapture log;
    for (const char* host : {"example.com/other?", "127.0.0.1:9", "user@host", "two words"})
    {
        SCOPED_TRACE(host);
        TelemetrySettings odd;
        odd.m_EndpointHost = host;
        DrivenTelemetry refused(SessionType_SdkClient, &odd, client);
        // Two intervals, so that the same host is met more than once by one service.
        Interval(refused, nullptr);
        Interval(refused, nullptr);
        EXPECT_TRUE(client->GetRequests().empty());
        EXPECT_EQ(refused.GetURL(), "");
    }
    // Four hosts give four lines, one for each service, although each service met its host in two
    // intervals and again in GetURL.
    EXPECT_EQ(log.Count("telemetry endpoint host", 3), 4u);

    TelemetrySettings named;
    named.m_EndpointHost = "telemetry.example-host.test";
    DrivenTelemetry accepted(SessionType_SdkClient, &named, client);
    EXPECT_EQ(accepted.GetURL(), "http://telemetry.example-host.test:8080/session");
}

// An id is taken only from a post that ended as Answered, and only from a JSON object whose id is
// a number or a text of 1 to 128 characters without control or non-ASCII ones. A refused id leaves
// the session's id empty.
TEST(TelemetryReportTest, TheFirstAcceptableAnswerIdBecomesTheSessionIdForGood)
{
    using Result = IHttpClient::Result;
    struct Case
    {
        const char* name;
        Result result;
        std::string answer;
        std::string id;
        // True only for text that is not JSON at all; JSON of the wrong shape or with an unfit id
        // is passed over without a word.
        bool printsParseFailure;
    };
    // Exactly at the limit. The case with one more character expects no id at all, not one cut to
    // 128.
    const std::string longest(128, 'x');
    const std::vector<Case> cases = {
        {"string", Result::Answered, R"({"id": "abc"})", "abc", false},
        {"number", Result::Answered, R"({"id": 42})", "42", false},
        {"with comments", Result::Answered, "// session\n{\"id\": \"c1\" /* new */}", "c1", false},
        {"128 characters", Result::Answered, "{\"id\": \"" + longest + "\"}", longest, false},
        {"129 characters", Result::Answered, "{\"id\": \"" + longest + "y\"}", "", false},
        {"control character", Result::Answered, R"({"id": "a\nb"})", "", false},
        {"non-ASCII", Result::Answered, "{\"id\": \"caf\xC3\xA9\"}", "", false},
        {"empty", Result::Answered, R"({"id": ""})", "", false},
        {"null", Result::Answered, R"({"id": null})", "", false},
        {"missing", Result::Answered, R"({"session": "abc"})", "", false},
        {"boolean", Result::Answered, R"({"id": true})", "", false},
        {"array", Result::Answered, R"({"id": ["abc"]})", "", false},
        {"object", Result::Answered, R"({"id": {"abc": 1}})", "", false},
        {"array root", Result::Answered, R"([{"id": "abc"}])", "", false},
        {"string root", Result::Answered, R"("abc")", "", false},
        {"not JSON", Result::Answered, "<html>id</html>", "", true},
        {"too large", Result::TooLarge, R"({"id": "abc"})", "", false},
        {"failed", Result::Failed, R"({"id": "abc"})", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TelemetrySettings settings;
        FakeHttpClient* client = nullptr;
        DrivenTelemetry service(SessionType_SdkClient, &settings, client);
        // Has to come before the tick, since the post happens inside Update. The cases for too
        // large and failed carry a fit id, so reading the answer in spite of its result would
        // show.
        client->Script(c.result, c.answer);
        // The parse failure is printed to standard output, not logged. GoogleTest allows one such
        // capture at a time, so it is ended in each round before the next begins.
        testing::internal::CaptureStdout();
        service.Update(0.001);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(service.GetSession().id, c.id);
        EXPECT_EQ(printed, c.printsParseFailure ? "Failed to parse response as JSON\n" : "");
    }

    // Once set, the id goes with every report and later answers are not read.
    TelemetrySettings settings;
    FakeHttpClient* client = nullptr;
    DrivenTelemetry service(SessionType_SdkClient, &settings, client);
    // The scripted answers are used in order, one a post: the first sets the id, and the two after
    // it must be ignored.
    client->Script(Result::Answered, R"({"id": 42})");
    client->Script(Result::Answered, R"({"id": "other"})");
    client->Script(Result::Answered, "not JSON");
    service.Update(0.001);
    // A report is built before its own answer arrives, so the first cannot carry the id.
    EXPECT_FALSE(LastReport(*client).isMember("id"));
    testing::internal::CaptureStdout();
    Interval(service, nullptr);
    Interval(service, nullptr);
    Interval(service, nullptr);
    // The third answer is not JSON and would print the parse failure if it were read, so silence
    // proves that it was not.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(service.GetSession().id, "42");
    const auto requests = client->GetRequests();
    ASSERT_EQ(requests.size(), 4u);
    // Starts at 1 because the first report went out before there was an id.
    for (size_t index = 1; index < requests.size(); ++index)
    {
        const Json::Value report = Parse(requests[index].body);
        // The answer gave the number 42; it is kept and sent back as text.
        EXPECT_TRUE(report["id"].isString());
        EXPECT_EQ(report["id"].asString(), "42");
    }
}

TEST(TelemetryReportTest, NothingOfTheReportIsLogged)
{
    // Made before the service, so that lines logged during its construction are caught as well.
    KalvoTest::LogCapture log;
    TelemetrySettings settings;
    FakeHttpClient* client = nullptr;
    DrivenTelemetry service(SessionType_SdkClient, &settings, client);
    client->Script(IHttpClient::Result::Answered, R"({"id": "secret-session"})");
    Interval(service, Devices({{4096}}));
    // The second report is the one that carries the session id, which the first answer gave.
    Interval(service, Devices({{4096}}));
    for (const auto& line : log.Lines())
    {
        // The glove's id 4096, in the form the report writes it.
        EXPECT_EQ(line.text.find("0x1000"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("secret-session"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("hardwareStatistics"), std::string::npos) << line.text;
    }
}
} // namespace TelemetryReportTests
