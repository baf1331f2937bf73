#pragma once

#include <atomic>

#include "HubraLite/Telemetry/IHttpClient.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Telemetry
{
// IHttpClient over libcurl: plain HTTP only, IPv4, no signals, no redirects,
// no proxy (whatever the environment says), no header fields beyond the
// request's own, "Host" and "Content-Length", the request's timeout for the
// whole exchange. libcurl is initialised once per process, OpenSSL first
// (SetUpSharedLibrariesOnce). An Abort wakes the
// running transfer (curl_multi_wakeup), so it ends at once rather than at its
// timeout.
//
// Threads: Post on one thread at a time. m_Mutex guards m_Multi (the running
// transfer's multi handle, null between transfers) against Abort from another
// thread; m_Aborted is atomic.
class CurlHttpClient : public IHttpClient
{
public:
    CurlHttpClient();
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    Result Post(const Request& request, std::string& answer) override;
    void Abort() override;
    void Resume() override;

private:
    KalvoSDK::Mutex m_Mutex;
    void* m_Multi = nullptr;
    std::atomic<bool> m_Aborted{false};
};
} // namespace Telemetry
} // namespace HubraLite
