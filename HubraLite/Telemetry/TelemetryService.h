#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <json/value.h>

#include "HubraLite/Definitions/Landscape/ILandscapeSubscriber.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Landscape/LatestLandscape.h"
#include "HubraLite/Service.h"
#include "HubraLite/Telemetry/IHttpClient.h"
#include "HubraLite/Telemetry/TelemetryReport.h"
#include "HubraSdkTypes.h"

namespace HubraLite
{
namespace Settings
{
class TelemetrySettings;
}
namespace Coordinator
{
class ICoordinatorInputs;
}

namespace Telemetry
{
// The telemetry service, named "Telemetry". While the telemetry section of
// the engine settings enables it, it keeps a usage record of the session
// (host facts gathered once, histograms of how many dongles and gloves were
// connected, every device seen, the share of time each glove and any hand was
// in use) and every 20 seconds counts the latest landscape into it and posts
// it as JSON to http://<endpointHost>:8080/session. The first answer whose
// "id" is acceptable (see ReadSessionID) gives the session its id, which
// every later report carries. An empty host keeps the bookkeeping and posts
// nothing. Failed posts are dropped silently; nothing of a report is logged.
//
// Threads: the coordinator, the HTTP client and the endpoint port are set
// before the thread starts. The callbacks thread replaces the latest
// landscape (m_Landscape locks itself); the record, the countdown and the
// counted landscape belong to the service's thread, which also runs the HTTP
// request. AbortReport (any thread) ends a running request at once and keeps
// later ones from starting until the service is started again: whoever stops
// the service calls it first (the engine wiring does; so does the
// destructor), since a stop alone would wait for the request's timeout. The
// settings section is not owned and is read on every tick; the constructor
// (on the thread that creates the engine) gives it a MAC address salt when it
// has none, which the engine writes to its settings file at once
// (HasNewMacAddressSalt), so that a session that never ends cleanly does not
// cost the installation its salt.
class TelemetryService : public Service, public Definitions::ILandscapeSubscriber
{
public:
    static constexpr const char* s_Name = "Telemetry";
    // Seconds between reports, and the weight of one counted interval.
    static constexpr double s_Interval = 20.0;
    static constexpr const char* s_LiteTag = "-lite";
    // "3.1.1-lite".
    static const std::string& s_HubraVersion;
    static constexpr uint16_t s_EndpointPort = 8080;
    static constexpr const char* s_EndpointPath = "/session";
    static constexpr long s_TimeoutMilliseconds = 10000;
    static constexpr size_t s_MaxAnswerBytes = 64 * 1024;

    // Posts with the libcurl client, unless the environment declines
    // tracking (PlatformSpecific::IsDoNotTrackSet): then it posts nothing.
    TelemetryService(SessionType sessionType, Settings::TelemetrySettings* settings);
    // Posts with the given client (none: nothing is posted).
    TelemetryService(SessionType sessionType, Settings::TelemetrySettings* settings,
                     std::unique_ptr<IHttpClient> client);
    ~TelemetryService() override;

    void SetCoordinator(Coordinator::ICoordinatorInputs* coordinator) { m_Coordinator = coordinator; }
    Coordinator::ICoordinatorInputs* GetCoordinator() const { return m_Coordinator; }
    SessionType GetSessionType() const { return m_SessionType; }
    Settings::TelemetrySettings* GetSettings() const { return m_Settings; }
    // Whether the constructor gave the settings a new MAC address salt, which
    // the owner of the settings should write at once.
    bool HasNewMacAddressSalt() const { return m_NewMacAddressSalt; }

    // Before the thread starts: replaces the HTTP client, and the endpoint's
    // port (8080; tests use one of their own).
    void SetHttpClient(std::unique_ptr<IHttpClient> client);
    void SetEndpointPort(uint16_t port) { m_EndpointPort = port; }
    // Whether there is a client to post with.
    bool HasHttpClient() const { return m_Client != nullptr; }

    // Any thread: ends a running request now; no request starts until the
    // service is started again.
    void AbortReport();

    // While the service runs, the landscape becomes the latest; otherwise it is
    // ignored.
    void AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape) override;
    std::shared_ptr<Definitions::Landscape> GetLatestLandscape() const;

    // The service's thread, or while it does not run: the record.
    const SessionStruct& GetSession() const { return m_Session; }
    double GetCountdown() const { return m_Countdown; }
    // The endpoint URL of the host in the settings; empty when there is none
    // to post to (no settings, an empty host, or one that is no host name or
    // IPv4 address).
    std::string GetURL() const;

    // (Re)fills the record: empty lists, no usage, session time 0, the host
    // facts and the one session-type entry. The id is kept.
    void InitSession(SessionType sessionType);
    // One counted interval: the latest landscape, when one arrived since the
    // previous interval, is counted into the record and the session time
    // grows by 20; otherwise the record stays as it is.
    void UpdateValues();
    void UpdateDongles();
    void UpdateGloves();
    // The share of the counted time including this interval, weighing each
    // interval 20 seconds: (usage * T + (used ? 20 : 0)) / (T + 20), with T the
    // session time counted so far; with T = 0, 1 when used, else 0.
    float GetUsage(const bool& used, const float& usage) const;

    // Posts the report (when there is a URL and a client) and, while the
    // session has no id, takes one from the answer.
    void SendHttpRequest(const Json::Value& report);
    // Takes the session id from an answer; an answer that is not JSON writes
    // "Failed to parse response as JSON" to the standard output.
    void HandleResponse(const std::string& body);

    static std::string GetOperatingSystem() { return "Linux"; }
    static std::string GetCpuInfo();
    // Hashed with the salt of the settings (see HashMacAddress); empty
    // without settings.
    std::string GetMacAddress() const;
    static std::string GetLanguage();
    static int32_t GetRam();

protected:
    // The client posts again (after an AbortReport): here rather than on the
    // new thread, so that an abort right after the start is not undone.
    void OnStarting() override;
    // When enabled: the countdown moves by the elapsed time; once it is 0 or
    // less it grows by 20 (a countdown still not above 0 then, after a stall
    // of more than an interval, restarts at 20 instead of firing a burst) and
    // the interval is counted and reported.
    void Update(double deltaSeconds) override;
    double GetSecondsUntilNextDuty() const override;

    // The slot AddLandscapeData fills while running, for a driver that ticks
    // the service itself.
    void StoreLandscape(std::shared_ptr<Definitions::Landscape> landscape) { m_Landscape.Set(std::move(landscape)); }

private:
    bool IsEnabled() const;
    // Gives the settings a new MAC address salt when theirs is missing or
    // not one (a warning for the latter).
    void EnsureMacAddressSalt();

    const SessionType m_SessionType;
    Settings::TelemetrySettings* const m_Settings;
    Coordinator::ICoordinatorInputs* m_Coordinator = nullptr;
    std::unique_ptr<IHttpClient> m_Client;
    uint16_t m_EndpointPort = s_EndpointPort;

    Definitions::LatestLandscape m_Landscape;
    // The landscape of the last counted interval; a latest landscape that is
    // still this one brought nothing new.
    std::shared_ptr<Definitions::Landscape> m_CountedLandscape;
    std::shared_ptr<Definitions::Landscape> m_CurrentLandscape;

    SessionStruct m_Session;
    double m_Countdown = 0.0;
    // Set by EnsureMacAddressSalt when it made a salt.
    bool m_NewMacAddressSalt = false;
    // A host refused once is not logged again.
    mutable std::string m_RefusedHost;
};
} // namespace Telemetry
} // namespace HubraLite
