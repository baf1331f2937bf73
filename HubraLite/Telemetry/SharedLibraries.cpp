#include "HubraLite/Telemetry/SharedLibraries.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <mutex>

namespace HubraLite
{
namespace Telemetry
{
bool SetUpSharedLibrariesOnce() noexcept
{
    // Never destroyed (a flag and a bool): read at any moment of the
    // process's end.
    static std::once_flag s_Once;
    static bool s_CurlReady = false;
    try
    {
        std::call_once(s_Once, [] {
            // First: whoever initialises OpenSSL first decides whether it
            // registers its clean-up at exit, libcurl's set-up below included.
            (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
            s_CurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        });
    }
    catch (...)
    {
        // std::call_once reports a failure of the system by throwing.
        return false;
    }
    return s_CurlReady;
}
} // namespace Telemetry
} // namespace HubraLite
