/*
 * Keeps a usage record of one session and posts it as JSON at regular intervals while telemetry is
 * enabled. Construction secures a salt and fills in the host facts; from then on Update drives the
 * work: when the countdown runs out, UpdateValues folds the latest landscape into the record and
 * SendHttpRequest posts the result. The histograms and shares are running averages weighted by the
 * same session time, so that time may grow only after dongles and gloves are counted. An answer
 * flows back through HandleResponse, which can supply the id that later reports carry.
 */
#include "HubraLite/Telemetry/TelemetryService.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <limits>
#include <utility>

#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Telemetry/CurlHttpClient.h"
#include "SDKBase/Log.h"
#include "linux/PlatformSpecific.h"

namespace HubraLite
{
namespace Telemetry
{
namespace
{
constexpr size_t s_MaxHostLength = 253;
constexpr const char* s_ParseFailure = "Failed to parse response as JSON\n";

std::string MakeHubraVersion()
{
    char text[48] = {};
    std::snprintf(text, sizeof(text), "%u.%u.%u", 3u, 1u, 1u);
    return std::string(text) + TelemetryService::s_LiteTag;
}

// A host name or an IPv4 address: letters, digits, dots and hyphens only, so
// the setting can never change the URL's scheme, port or path.
bool IsHostName(const std::string& host)
{
    if (host.empty() || host.size() > s_MaxHostLength)
    {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [](char character) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold for bytes above 127.
        return std::isalnum(static_cast<unsigned char>(character)) != 0 || character == '.' || character == '-';
    });
}

std::string SessionTypeName(SessionType sessionType)
{
    switch (sessionType)
    {
    case SessionType_UnityPlugin:
        return "UnityPlugin";
    case SessionType_UnrealPlugin:
        return "UnrealPlugin";
    case SessionType_SdkClient:
        return "HubraSDK";
    default:
        return "Unknown";
    }
}

// Grows the histogram to a bin for every count from 0 to n; the bin of n
// gains, every other decays.
template <typename Bin, typename Usage>
void CountBins(std::vector<Bin>& bins, size_t n, const Usage& getUsage)
{
    // Bins are added but not removed, so when fewer devices are connected the higher bins stay and
    // decay. With n = 2 an empty list gets the bins 0, 1 and 2.
    while (bins.size() < n + 1)
    {
        Bin bin;
        bin.deviceCount = static_cast<int32_t>(bins.size());
        bins.push_back(bin);
    }
    for (size_t index = 0; index < bins.size(); ++index)
    {
        // With 20 seconds counted so far, a bin at 1.0 that is not hit this time falls to (1.0 *
        // 20 + 0) / 40 = 0.5.
        bins[index].usage = getUsage(index == n, bins[index].usage);
    }
}

// The libcurl client, or none when the environment declines tracking.
std::unique_ptr<IHttpClient> MakeDefaultHttpClient()
{
    // Without a client the service still keeps its record, because SendHttpRequest is the step
    // that returns early.
    if (KalvoSDK::PlatformSpecific::IsDoNotTrackSet())
    {
        KalvoSDK::Log::Info("Telemetry", "DO_NOT_TRACK is set: no telemetry reports are sent.");
        return nullptr;
    }
    return std::make_unique<CurlHttpClient>();
}
} // namespace

// Allocated once and not freed, so no destructor runs at exit while other static objects or
// threads may still read the string.
const std::string& TelemetryService::s_HubraVersion = *new const std::string(MakeHubraVersion());

TelemetryService::TelemetryService(SessionType sessionType, Settings::TelemetrySettings* settings)
    : TelemetryService(sessionType, settings, MakeDefaultHttpClient())
{
}

TelemetryService::TelemetryService(SessionType sessionType, Settings::TelemetrySettings* settings,
                                   std::unique_ptr<IHttpClient> client)
    : Service(s_Name), m_SessionType(sessionType), m_Settings(settings), m_Client(std::move(client))
{
    // The salt must be in place before InitSession, which hashes the MAC address with it.
    EnsureMacAddressSalt();
    InitSession(sessionType);
}

TelemetryService::~TelemetryService()
{
    AbortReport();
    // The thread has to end here, while this class's members and overrides still exist, because it
    // uses them.
    StopBeforeDestruction();
}

void TelemetryService::SetHttpClient(std::unique_ptr<IHttpClient> client)
{
    // The pointer is swapped without a lock, so doing this while the service's thread posts would
    // destroy the client in use. Passing null turns posting off.
    m_Client = std::move(client);
}

void TelemetryService::AbortReport()
{
    if (m_Client != nullptr)
    {
        m_Client->Abort();
    }
}

void TelemetryService::OnStarting()
{
    if (m_Client != nullptr)
    {
        m_Client->Resume();
    }
}

void TelemetryService::AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape)
{
    if (!landscape || !IsRunning())
    {
        return;
    }
    // Of several landscapes that arrive within one interval only the last is counted, since each
    // replaces the one before.
    StoreLandscape(std::move(landscape));
}

std::shared_ptr<Definitions::Landscape> TelemetryService::GetLatestLandscape() const
{
    return m_Landscape.Get();
}

bool TelemetryService::IsEnabled() const
{
    return m_Settings != nullptr && m_Settings->m_EnableTelemetry;
}

void TelemetryService::Update(double deltaSeconds)
{
    // While telemetry is disabled the countdown stands still, and enabling it again resumes from
    // the same value.
    if (!IsEnabled())
    {
        return;
    }
    // The countdown starts at 0, so the first enabled tick already counts and reports.
    m_Countdown -= deltaSeconds;
    if (m_Countdown > 0.0)
    {
        return;
    }
    // Adding the interval instead of assigning it carries the overshoot over: 0.5 left and a tick
    // of 0.7 gives -0.2, then 19.8, so late ticks do not stretch the average period. After a
    // stall, 5 left and a tick of 50 gives -45, then -25, which the next check resets to 20.
    m_Countdown += s_Interval;
    if (m_Countdown <= 0.0)
    {
        // A stall of more than an interval: one report now, the next a whole
        // interval later, not a burst to catch up.
        m_Countdown = s_Interval;
    }
    // Counting comes first so that the report includes the interval just ended. A report goes out
    // even when no new landscape arrived.
    UpdateValues();
    SendHttpRequest(SessionStructToJson(m_Session));
}

double TelemetryService::GetSecondsUntilNextDuty() const
{
    if (!IsEnabled())
    {
        return s_NoTimedDuty;
    }
    // A result of 0 means a report is due now, as it is before the first enabled tick.
    return std::max(0.0, m_Countdown);
}

void TelemetryService::InitSession(SessionType sessionType)
{
    m_Session.dongleUsage.clear();
    m_Session.donglesUsed.clear();
    m_Session.gloveUsage.clear();
    m_Session.glovesUsed.clear();
    m_Session.handUsage = 0.0f;
    // A session time of 0 makes the next counted interval the first one for GetUsage, so the lists
    // and shares above have to be cleared together with it.
    m_Session.sessionTime = 0.0f;

    HardwareStatistics& statistics = m_Session.hardwareStatistics;
    statistics.hubraVersion = s_HubraVersion;
    statistics.cpuInfo = GetCpuInfo();
    statistics.operatingSystem = GetOperatingSystem();
    statistics.language = GetLanguage();
    statistics.macAddress = GetMacAddress();
    statistics.kalvoEmployee = false;
    statistics.ramGB = GetRam();

    m_Session.sessionUsage.clear();
    m_Session.sessionUsage.push_back(SessionUsage{SessionTypeName(sessionType), 1.0f});
}

std::string TelemetryService::GetCpuInfo()
{
    return KalvoSDK::PlatformSpecific::GetCPU();
}

void TelemetryService::EnsureMacAddressSalt()
{
    // A valid salt is left alone, so the installation keeps using the same one from session to
    // session.
    if (m_Settings == nullptr || IsMacAddressSalt(m_Settings->m_MacAddressSalt))
    {
        return;
    }
    if (!m_Settings->m_MacAddressSalt.empty())
    {
        KalvoSDK::Log::Warn("Telemetry", "The MAC address salt in the telemetry settings is not valid; a new one "
                                         "replaces it.");
    }
    m_Settings->m_MacAddressSalt = MakeMacAddressSalt();
    // The old value has already been overwritten at this point. On failure the setting stays empty
    // and the new-salt flag stays false, so the owner is not told to save it.
    if (m_Settings->m_MacAddressSalt.empty())
    {
        KalvoSDK::Log::Error("Telemetry", "Could not make a MAC address salt: no random bytes; reports carry no "
                                          "MAC address digest.");
        return;
    }
    m_NewMacAddressSalt = true;
}

std::string TelemetryService::GetMacAddress() const
{
    if (m_Settings == nullptr)
    {
        return std::string();
    }
    return HashMacAddress(KalvoSDK::PlatformSpecific::GetMAC(), m_Settings->m_MacAddressSalt);
}

std::string TelemetryService::GetLanguage()
{
    return KalvoSDK::PlatformSpecific::GetLocale();
}

int32_t TelemetryService::GetRam()
{
    const int64_t gigabytes = KalvoSDK::PlatformSpecific::GetRAM();
    // Clamping before the cast turns a negative amount into 0 and caps a huge one, where the cast
    // alone could wrap to a meaningless number.
    return static_cast<int32_t>(std::clamp<int64_t>(gigabytes, 0, std::numeric_limits<int32_t>::max()));
}

// Updates a running average without storing past intervals. With 40 seconds counted and a share of
// 0.5, a used interval gives (20 + 20) / 60, about 0.67, and an unused one 20 / 60, about 0.33.
float TelemetryService::GetUsage(const bool& used, const float& usage) const
{
    const float counted = m_Session.sessionTime;
    const float interval = static_cast<float>(s_Interval);
    // Comparing a float exactly works here because the session time is set to 0 and then grows in
    // steps of 20.
    if (counted == 0.0f)
    {
        return used ? 1.0f : 0.0f;
    }
    return (usage * counted + (used ? interval : 0.0f)) / (counted + interval);
}

void TelemetryService::UpdateValues()
{
    const std::shared_ptr<Definitions::Landscape> latest = m_Landscape.Get();
    // Landscapes are compared by address. Holding the counted one in a shared pointer keeps it
    // alive, so a new landscape cannot be created at its address and be mistaken for it.
    if (latest == nullptr || latest == m_CountedLandscape)
    {
        // Nothing arrived during this interval.
        m_CurrentLandscape.reset();
        return;
    }
    m_CountedLandscape = latest;
    m_CurrentLandscape = latest;
    UpdateDongles();
    UpdateGloves();
    // This must follow both updates: they need the time counted before this interval, and growing
    // it earlier would weigh the interval wrongly. Intervals without a new landscape do not reach
    // this line, so the shares refer to counted time, not to elapsed time.
    m_Session.sessionTime += static_cast<float>(s_Interval);
}

void TelemetryService::UpdateDongles()
{
    // An empty map stands in when there is no device landscape, so the interval counts as one with
    // zero dongles and bin 0 gains.
    static const Definitions::DeviceLandscape::DongleMap& s_None = *new const Definitions::DeviceLandscape::DongleMap();
    const Definitions::DeviceLandscape* devices =
        m_CurrentLandscape != nullptr ? m_CurrentLandscape->GetGloveDevices() : nullptr;
    const Definitions::DeviceLandscape::DongleMap& dongles = devices != nullptr ? devices->GetDongles() : s_None;

    CountBins(m_Session.dongleUsage, dongles.size(),
              [this](bool used, float usage) { return GetUsage(used, usage); });

    for (const auto& [id, dongle] : dongles)
    {
        // A null entry was still counted in the histogram above, which goes by the size of the
        // map; it is only left out of the device list.
        if (dongle == nullptr)
        {
            continue;
        }
        // Each id is listed once, with the family, firmware and haptics values of its first
        // sighting; later changes are not taken over. The capture is written id = id because a
        // structured binding cannot be captured directly before C++20.
        const bool known = std::any_of(m_Session.donglesUsed.begin(), m_Session.donglesUsed.end(),
                                       [id = id](const DonglesUsed& used) { return used.deviceID == id; });
        if (!known)
        {
            m_Session.donglesUsed.push_back(
                DonglesUsed{id, dongle->GetFamilyType(), dongle->GetFirmwareVersion(), dongle->GetIsHaptics()});
        }
    }
}

void TelemetryService::UpdateGloves()
{
    static const Definitions::DeviceLandscape::GloveMap& s_None = *new const Definitions::DeviceLandscape::GloveMap();
    const Definitions::DeviceLandscape* devices =
        m_CurrentLandscape != nullptr ? m_CurrentLandscape->GetGloveDevices() : nullptr;
    const Definitions::DeviceLandscape::GloveMap& gloves = devices != nullptr ? devices->GetGloves() : s_None;

    CountBins(m_Session.gloveUsage, gloves.size(),
              [this](bool used, float usage) { return GetUsage(used, usage); });
    // One glove is enough for the interval to count as hand use; the number of gloves makes no
    // difference.
    m_Session.handUsage = GetUsage(!gloves.empty(), m_Session.handUsage);

    for (const auto& [id, glove] : gloves)
    {
        if (glove == nullptr)
        {
            continue;
        }
        const bool known = std::any_of(m_Session.glovesUsed.begin(), m_Session.glovesUsed.end(),
                                       [id = id](const GlovesUsed& used) { return used.deviceID == id; });
        if (!known)
        {
            // The share starts at 0 and the loop below counts the current interval into it. A
            // glove first seen after 60 counted seconds thus gets 20 / 80 = 0.25, its share of the
            // whole session.
            m_Session.glovesUsed.push_back(GlovesUsed{id, glove->GetFamilyType(), glove->GetFirmwareVersion(),
                                                      glove->GetHardwareVersion(), glove->GetIsHaptics(), 0.0f});
        }
    }
    // Runs over every glove listed so far, not just the connected ones, so that the share of a
    // glove that is gone decays. It has to follow the loop above, or new gloves would miss their
    // first interval.
    for (GlovesUsed& used : m_Session.glovesUsed)
    {
        used.usage = GetUsage(gloves.count(used.deviceID) != 0, used.usage);
    }
}

std::string TelemetryService::GetURL() const
{
    if (m_Settings == nullptr || m_Settings->m_EndpointHost.empty())
    {
        return std::string();
    }
    const std::string& host = m_Settings->m_EndpointHost;
    if (!IsHostName(host))
    {
        // GetURL runs for each report, so without this check a bad host would log the same error
        // every interval. Only the latest refused host is remembered; changing to a different bad
        // one logs again.
        if (host != m_RefusedHost)
        {
            m_RefusedHost = host;
            KalvoSDK::Log::Error("Telemetry",
                                 "The telemetry endpoint host in the settings is not a host name or IPv4 address; "
                                 "no reports are sent.");
        }
        return std::string();
    }
    return "http://" + host + ":" + std::to_string(m_EndpointPort) + s_EndpointPath;
}

void TelemetryService::SendHttpRequest(const Json::Value& report)
{
    if (m_Client == nullptr)
    {
        return;
    }
    // Building the text, posting and reading the answer can all throw. Catching here keeps a
    // failed report from breaking out of Update on the service's thread.
    try
    {
        IHttpClient::Request request;
        request.url = GetURL();
        if (request.url.empty())
        {
            return;
        }
        request.body = report.toStyledString();
        request.headers = {"Content-Type: application/json"};
        // The post runs on the service's thread, so the timeout of 10 seconds, half an interval,
        // bounds how long it holds up the next tick. The size limit bounds the memory an answer
        // may take.
        request.timeoutMilliseconds = s_TimeoutMilliseconds;
        request.maxAnswerBytes = s_MaxAnswerBytes;

        std::string answer;
        if (m_Client->Post(request, answer) != IHttpClient::Result::Answered)
        {
            // Dropped silently; the next report follows at the next interval.
            return;
        }
        // Once the session has an id, answers are no longer parsed.
        if (m_Session.id.empty())
        {
            HandleResponse(answer);
        }
    }
    catch (const std::exception&)
    {
        // As a failed post: dropped silently.
    }
}

void TelemetryService::HandleResponse(const std::string& body)
{
    // Checked again here because this method is public and can be called without SendHttpRequest.
    if (!m_Session.id.empty())
    {
        return; // set once, for the life of the service
    }
    bool parsed = false;
    // Two outcomes are kept apart: text that is not JSON is reported below, while JSON without an
    // acceptable id gives an empty string and leaves the session open for the next answer.
    std::string id = ReadSessionID(body, parsed);
    if (!parsed)
    {
        std::fputs(s_ParseFailure, stdout);
        // Flushed at once because standard output is usually buffered when it goes to a pipe or
        // file.
        std::fflush(stdout);
        return;
    }
    if (!id.empty())
    {
        m_Session.id = std::move(id);
    }
}
} // namespace Telemetry
} // namespace HubraLite
