#include "linux/PlatformThread.h"

#include <pthread.h>

#include "linux/PlatformSpecific.h"

namespace KalvoSDK
{
namespace PlatformSpecific
{
void SetCurrentThreadName(const std::string& name)
{
    // pthread_setname_np refuses names longer than 15 characters outright.
    const std::string shortName = name.substr(0, Utf8PrefixLength(name, 15));
    pthread_setname_np(pthread_self(), shortName.c_str());
}

std::string GetCurrentThreadName()
{
    char buffer[16] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof(buffer)) != 0)
    {
        return std::string();
    }
    return std::string(buffer);
}
} // namespace PlatformSpecific
} // namespace KalvoSDK
