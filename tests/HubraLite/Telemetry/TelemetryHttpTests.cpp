#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "HubraLite/EngineServices/EngineServices.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Telemetry/CurlHttpClient.h"
#include "HubraLite/Telemetry/TelemetryService.h"
#include "tests/HubraLite/Telemetry/FakeHttpClient.h"
#include "tests/HubraLite/Telemetry/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"

namespace TelemetryHttpTests
{
namespace
{
using HubraLite::EngineServices;
using HubraLite::Settings::TelemetrySettings;
using HubraLite::Telemetry::CurlHttpClient;
using HubraLite::Telemetry::IHttpClient;
using HubraLite::Telemetry::TelemetryService;
using KalvoTest::LoopbackHttpServer;
using KalvoTest::WaitUntil;

// The libcurl client, noting how each post ended.
class NotingHttpClient : public IHttpClient
{
public:
    Result Post(const Request& request, std::string& answer) override
    {
        const Result result = m_Client.Post(request, answer);
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Results.push_back(result);
        return result;
    }
    void Abort() override { m_Client.Abort(); }
    void Resume() override { m_Client.Resume(); }

    std::vector<Result> Results()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Results;
    }

private:
    CurlHttpClient m_Client;
    std::mutex m_Mutex;
    std::vector<Result> m_Results;
};

// Ticked by the test on its own thread: the post blocks the test while the
// server answers.
class DrivenTelemetry : public TelemetryService
{
public:
    using TelemetryService::TelemetryService;
    using TelemetryService::Update;
};

IHttpClient::Request RequestTo(const LoopbackHttpServer& server, const std::string& body)
{
    IHttpClient::Request request;
    request.url = "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/session";
    request.body = body;
    request.headers = {"Content-Type: application/json"};
    request.timeoutMilliseconds = 10000;
    return request;
}

bool HasHeaderLine(const std::string& head, const std::string& line)
{
    return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

// The header fields of a request's head (after its request line), by name.
std::map<std::string, std::string> HeaderFields(const std::string& head)
{
    std::map<std::string, std::string> fields;
    size_t start = head.find("\r\n");
    while (start != std::string::npos)
    {
        start += 2;
        const size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
        {
            const size_t value = line.find_first_not_of(' ', colon + 1);
            fields[line.substr(0, colon)] = value == std::string::npos ? std::string() : line.substr(value);
        }
        start = end;
    }
    return fields;
}
} // namespace

TEST(TelemetryHttpTest, TheReportReachesARealServerAndItsAnswerGivesTheSessionId)
{
    LoopbackHttpServer server;
    ASSERT_NE(server.GetPort(), 0);
    server.AnswerWith(R"({"id": "loopback-session", "other": [1, 2]})");

    TelemetrySettings settings;
    DrivenTelemetry service(SessionType_UnityPlugin, &settings, std::make_unique<CurlHttpClient>());
    service.SetEndpointPort(server.GetPort());
    service.Update(0.001);

    const auto requests = server.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& head = requests[0].head;
    EXPECT_EQ(head.rfind("POST /session HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_TRUE(HasHeaderLine(head, "Content-Type: application/json")) << head;
    EXPECT_EQ(head.find("Expect:"), std::string::npos) << head;
    Json::Value report;
    ASSERT_TRUE(Json::Reader().parse(requests[0].body, report)) << requests[0].body;
    EXPECT_EQ(report["hardwareStatistics"]["hubraVersion"].asString(), "3.1.1-lite");
    EXPECT_EQ(report["sessionUsage"][0]["sessionType"].asString(), "UnityPlugin");
    EXPECT_FALSE(report.isMember("id"));
    EXPECT_EQ(service.GetSession().id, "loopback-session");

    service.Update(TelemetryService::s_Interval);
    const auto both = server.GetRequests();
    ASSERT_EQ(both.size(), 2u);
    ASSERT_TRUE(Json::Reader().parse(both[1].body, report));
    EXPECT_EQ(report["id"].asString(), "loopback-session");
}

// The proxy variables of the environment do not divert the report: it goes
// to the endpoint, whose answer alone gives the session id, with only the
// header fields the report needs.
TEST(TelemetryHttpTest, TheReportGoesStraightToTheEndpointWhateverTheProxyVariablesSay)
{
    LoopbackHttpServer endpoint;
    LoopbackHttpServer proxy;
    ASSERT_NE(endpoint.GetPort(), 0);
    ASSERT_NE(proxy.GetPort(), 0);
    endpoint.AnswerWith(R"({"id": "endpoint-session"})");
    proxy.AnswerWith(R"({"id": "proxy-session"})");

    KalvoTest::EnvironmentGuard environment{"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                                            "NO_PROXY"};
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.GetPort());
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    {
        KalvoTest::SetVariable(name, proxyUrl.c_str());
    }
    KalvoTest::SetVariable("no_proxy", nullptr);
    KalvoTest::SetVariable("NO_PROXY", nullptr);

    TelemetrySettings settings;
    DrivenTelemetry service(SessionType_SdkClient, &settings, std::make_unique<CurlHttpClient>());
    service.SetEndpointPort(endpoint.GetPort());
    service.Update(0.001);

    EXPECT_TRUE(proxy.GetRequests().empty());
    const auto requests = endpoint.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(service.GetSession().id, "endpoint-session");

    const std::string& head = requests[0].head;
    EXPECT_EQ(head.rfind("POST /session HTTP/1.1\r\n", 0), 0u) << head;
    const std::map<std::string, std::string> expected = {
        {"Host", "127.0.0.1:" + std::to_string(endpoint.GetPort())},
        {"Content-Type", "application/json"},
        {"Content-Length", std::to_string(requests[0].body.size())},
    };
    EXPECT_EQ(HeaderFields(head), expected) << head;
}

TEST(TelemetryHttpTest, TheCurlClientCapsTheAnswerFailsQuietlyAndStaysAbortedUntilResumed)
{
    LoopbackHttpServer server;
    ASSERT_NE(server.GetPort(), 0);
    CurlHttpClient client;
    std::string answer;

    server.AnswerWith(std::string(70 * 1024, ' ') + "{}");
    IHttpClient::Request request = RequestTo(server, "{}");
    request.maxAnswerBytes = 64 * 1024;
    EXPECT_EQ(client.Post(request, answer), IHttpClient::Result::TooLarge);
    EXPECT_TRUE(answer.empty());

    server.AnswerWith("{}");
    EXPECT_EQ(client.Post(request, answer), IHttpClient::Result::Answered);
    EXPECT_EQ(answer, "{}");

    client.Abort();
    EXPECT_EQ(client.Post(request, answer), IHttpClient::Result::Aborted);
    client.Resume();
    EXPECT_EQ(client.Post(request, answer), IHttpClient::Result::Answered);

    // Nobody listens on a port the server gave up; an unsupported scheme.
    const uint16_t closedPort = [] {
        LoopbackHttpServer gone;
        return gone.GetPort();
    }();
    request.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/session";
    EXPECT_EQ(client.Post(request, answer), IHttpClient::Result::Failed);
    request.url = "file:///etc/hostname";
    EXPECT_EQ(client.Post(request, answer), IHttpClient::Result::Failed);
}

// The engine's stop ends a report the server never answers at once, instead
// of waiting for the request's 10-second timeout: the post ends aborted, not
// failed by its time-out.
TEST(TelemetryHttpTest, StoppingTheEngineAbortsARequestThatIsNeverAnswered)
{
    LoopbackHttpServer server; // never answers
    ASSERT_NE(server.GetPort(), 0);
    HubraLite::Definitions::Settings::SettingsLocation location;
    location.SetDirectory(KalvoTest::TempRoot() + "/telemetry-abort/");

    EngineServices engine(location, nullptr, nullptr, static_cast<uint32_t>(EngineServices::Part::Telemetry));
    ASSERT_NE(engine.GetTelemetryService(), nullptr);
    // The test process declines tracking: this engine posts with a client the
    // test gives it, to the port the test owns.
    auto client = std::make_unique<NotingHttpClient>();
    NotingHttpClient& posts = *client;
    engine.GetTelemetryService()->SetHttpClient(std::move(client));
    engine.GetTelemetryService()->SetEndpointPort(server.GetPort());
    engine.Start();
    ASSERT_TRUE(WaitUntil([&] { return !server.GetRequests().empty(); }));

    engine.StopThreads();
    EXPECT_FALSE(engine.GetTelemetryService()->IsRunning());
    const std::vector<IHttpClient::Result> results = posts.Results();
    ASSERT_FALSE(results.empty());
    for (const IHttpClient::Result result : results)
    {
        EXPECT_EQ(result, IHttpClient::Result::Aborted);
    }
}

// A service whose thread gets past its start only once the test lets it.
//
// Threads: the service thread waits in OnStart, the test's thread lets it
// go; m_Mutex guards the two flags.
class LateThreadTelemetry : public TelemetryService
{
public:
    using TelemetryService::TelemetryService;
    ~LateThreadTelemetry() override
    {
        LetTheThreadStart();
        AbortReport();
        StopBeforeDestruction();
    }
    void LetTheThreadStart()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Released = true;
        m_Changed.notify_all();
    }
    // Whether the thread has come to its start (and waits there).
    bool IsInItsStart() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_InItsStart;
    }

protected:
    void OnStart() override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_InItsStart = true;
        m_Changed.wait(lock, [this] { return m_Released; });
        lock.unlock();
        TelemetryService::OnStart();
    }

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_InItsStart = false;
    bool m_Released = false;
};

// An abort between the start and the moment the new thread runs (from
// another thread, as an engine's stop does, while the start waits for the
// thread's OnStart) still keeps the first report from going out, so the stop
// does not wait for its timeout.
TEST(TelemetryHttpTest, AnAbortBeforeTheThreadRunsIsNotUndoneByItsStart)
{
    TelemetrySettings settings;
    auto client = std::make_unique<KalvoTest::FakeHttpClient>();
    KalvoTest::FakeHttpClient* fake = client.get();
    fake->Block();
    LateThreadTelemetry service(SessionType_SdkClient, &settings, std::move(client));
    std::thread starting([&] { service.Start(); });
    const bool inItsStart = WaitUntil([&] { return service.IsInItsStart(); });
    service.AbortReport();
    service.LetTheThreadStart();
    starting.join();
    ASSERT_TRUE(inItsStart);
    // The first tick's report, refused at once.
    ASSERT_TRUE(WaitUntil([&] { return fake->GetRequests().size() == 1; }));
    service.Stop(false);
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("Telemetry"); }));
    EXPECT_FALSE(fake->IsBlocked());
}

TEST(TelemetryHttpTest, DestroyingARunningServiceAbortsItsRequest)
{
    TelemetrySettings settings;
    auto client = std::make_unique<KalvoTest::FakeHttpClient>();
    KalvoTest::FakeHttpClient* fake = client.get();
    fake->Block();
    auto service = std::make_unique<TelemetryService>(SessionType_SdkClient, &settings, std::move(client));
    service->Start();
    ASSERT_TRUE(WaitUntil([&] { return fake->IsBlocked(); }));
    // The fake's request returns only when aborted: a destruction that did
    // not abort it would never end, and is let go by hand.
    std::atomic<bool> destroyed{false};
    std::thread destroying([&] {
        service.reset();
        destroyed.store(true);
    });
    const bool ended = WaitUntil([&] { return destroyed.load(); });
    if (!ended)
    {
        fake->Abort();
    }
    destroying.join();
    EXPECT_TRUE(ended) << "the destruction waited for its request";
}
} // namespace TelemetryHttpTests
