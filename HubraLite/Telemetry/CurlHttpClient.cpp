/*
 * Posts one request over libcurl and gathers the answer in memory up to the request's limit. Post
 * builds an easy handle from the request, then drives it through a multi handle of its own,
 * because that kind of handle can be woken from another thread. While the transfer runs, m_Multi
 * points to that handle, so Abort can set the flag and interrupt the wait. An abort stays in force
 * for later Posts until Resume clears the flag.
 */
#include "HubraLite/Telemetry/CurlHttpClient.h"

#include "HubraLite/Telemetry/SharedLibraries.h"
#include "linux/Lock.h"

#include <curl/curl.h>

#include <memory>

namespace HubraLite
{
namespace Telemetry
{
namespace
{
// Reaches WriteAnswer through CURLOPT_WRITEDATA. tooLarge lets Post tell a refused answer from
// other transfer errors.
struct AnswerSink
{
    std::string* answer;
    size_t limit;
    bool tooLarge;
};

// libcurl calls this once per received piece. The held size never passes the limit, so the
// subtraction cannot wrap: with a limit of 65536 and 65000 bytes held, 536 more fit and 537 are
// refused.
size_t WriteAnswer(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<AnswerSink*>(user);
    const size_t bytes = size * count;
    if (bytes > sink->limit - sink->answer->size())
    {
        sink->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    sink->answer->append(data, bytes);
    return bytes;
}

struct EasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
} // namespace

CurlHttpClient::CurlHttpClient()
{
    SetUpSharedLibrariesOnce();
}

CurlHttpClient::~CurlHttpClient() = default;

void CurlHttpClient::Abort()
{
    // Held across the wake-up as well: Post clears m_Multi under this mutex before it frees the
    // handle, so the pointer stays valid here.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // Set before the wake-up, so that the woken loop finds it. If no handle is published yet, the
    // loop's first check finds it instead.
    m_Aborted.store(true);
    if (m_Multi != nullptr)
    {
        curl_multi_wakeup(static_cast<CURLM*>(m_Multi));
    }
}

void CurlHttpClient::Resume()
{
    m_Aborted.store(false);
}

IHttpClient::Result CurlHttpClient::Post(const Request& request, std::string& answer)
{
    // WriteAnswer appends and counts the held bytes against the limit, so leftover text would use
    // up part of it.
    answer.clear();
    if (m_Aborted.load())
    {
        return Result::Aborted;
    }
    if (!SetUpSharedLibrariesOnce())
    {
        return Result::Failed;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
    {
        return Result::Failed;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const std::string& line : request.headers)
    {
        // On failure the old list is untouched and still owned by headers, which frees it on
        // return.
        curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
        if (appended == nullptr)
        {
            return Result::Failed;
        }
        // Appending to a non-empty list returns the same head, so reset without release would free
        // the list just extended.
        headers.release();
        headers.reset(appended);
    }
    // Header lines libcurl would add on its own: "Expect: 100-continue" for
    // larger bodies and "Accept: */*". Only the request's own fields, "Host"
    // and "Content-Length" go out.
    for (const char* removed : {"Expect:", "Accept:"})
    {
        // A field name with a colon and no value tells libcurl to leave that field out.
        curl_slist* appended = curl_slist_append(headers.get(), removed);
        if (appended == nullptr)
        {
            return Result::Failed;
        }
        headers.release();
        headers.reset(appended);
    }

    AnswerSink sink{&answer, request.maxAnswerBytes, false};
    CURL* handle = easy.get();
    // After one option fails, the && chain skips the rest, and a single check below covers them
    // all.
    bool configured = curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    configured = configured && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    configured = configured && curl_easy_setopt(handle, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4) == CURLE_OK;
#if LIBCURL_VERSION_NUM >= 0x075500
    // 0x075500 is version 7.85.0 (0x55 is 85), the first with the string form of this option.
    configured = configured && curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK;
#else
    configured = configured && curl_easy_setopt(handle, CURLOPT_PROTOCOLS, CURLPROTO_HTTP) == CURLE_OK;
#endif
    configured = configured && curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    // Straight to the URL's host: the proxy variables of the environment
    // (http_proxy, all_proxy, ...) are not followed.
    configured = configured && curl_easy_setopt(handle, CURLOPT_PROXY, "") == CURLE_OK;
    configured = configured && curl_easy_setopt(handle, CURLOPT_NOPROXY, "*") == CURLE_OK;
    configured = configured && curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, request.timeoutMilliseconds) == CURLE_OK;
    configured = configured && curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK;
    // libcurl keeps only the pointer; the body stays alive because Post blocks until the transfer
    // is over.
    configured = configured && curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK;
    // With an explicit size, a body containing zero bytes is sent whole instead of ending at the
    // first one.
    configured = configured && curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                                                static_cast<curl_off_t>(request.body.size())) == CURLE_OK;
    configured = configured && curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    configured = configured && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteAnswer) == CURLE_OK;
    configured = configured && curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    if (!configured)
    {
        return Result::Failed;
    }

    CURLM* multi = curl_multi_init();
    if (multi == nullptr)
    {
        return Result::Failed;
    }
    if (curl_multi_add_handle(multi, handle) != CURLM_OK)
    {
        curl_multi_cleanup(multi);
        return Result::Failed;
    }
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        m_Multi = multi;
    }

    CURLcode outcome = CURLE_OK;
    bool finished = false;
    bool aborted = false;
    while (!finished)
    {
        // Checked after publishing the handle: an Abort from now on also
        // wakes the poll below.
        if (m_Aborted.load())
        {
            aborted = true;
            break;
        }
        int running = 0;
        // Does not block. An error here concerns the multi handle, so any code other than CURLE_OK
        // serves to make the result Failed.
        if (curl_multi_perform(multi, &running) != CURLM_OK)
        {
            outcome = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued))
        {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            {
                outcome = message->data.result;
                finished = true;
            }
        }
        if (finished || running == 0)
        {
            finished = true;
            break;
        }
        // Sleeps until there is socket activity, libcurl's own timer (the
        // request's timeout among them) is due, or Abort wakes it.
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
        {
            outcome = CURLE_FAILED_INIT;
            break;
        }
    }

    {
        // Must come before the clean-up below, or Abort could wake a freed handle.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        m_Multi = nullptr;
    }
    curl_multi_remove_handle(multi, handle);
    curl_multi_cleanup(multi);

    if (aborted)
    {
        answer.clear();
        return Result::Aborted;
    }
    // Tested before outcome, since the refused write also ends the transfer with an error and
    // would otherwise be reported as Failed.
    if (sink.tooLarge)
    {
        answer.clear();
        return Result::TooLarge;
    }
    if (!finished || outcome != CURLE_OK)
    {
        answer.clear();
        return Result::Failed;
    }
    return Result::Answered;
}
} // namespace Telemetry
} // namespace HubraLite
