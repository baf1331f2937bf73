#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace HubraLite
{
namespace Telemetry
{
// The one HTTP exchange telemetry needs: post a body, get the answer. The
// libcurl client (CurlHttpClient) is the production one; tests hand the
// telemetry service a fake.
//
// Threads: Post runs on one thread at a time (the telemetry thread); Abort
// and Resume may be called from any thread.
class IHttpClient
{
public:
    struct Request
    {
        std::string url;
        std::string body;
        // Whole header lines, "Name: value".
        std::vector<std::string> headers;
        long timeoutMilliseconds = 10000;
        // A longer answer is refused (Result::TooLarge).
        size_t maxAnswerBytes = 64 * 1024;
    };

    enum class Result
    {
        // The exchange completed; the answer's body is handed out whatever
        // its status.
        Answered,
        // Refused URL, no connection, time-out, malformed answer...
        Failed,
        TooLarge,
        Aborted,
    };

    virtual ~IHttpClient() = default;

    // Blocks until the exchange ends, the timeout passes or Abort is called.
    // The answer is filled only for Result::Answered.
    virtual Result Post(const Request& request, std::string& answer) = 0;

    // Ends a running Post at once (it returns Aborted) and makes every later
    // Post return Aborted at once, until Resume.
    virtual void Abort() = 0;
    virtual void Resume() = 0;

protected:
    IHttpClient() = default;
    IHttpClient(const IHttpClient&) = default;
    IHttpClient& operator=(const IHttpClient&) = default;
};
} // namespace Telemetry
} // namespace HubraLite
