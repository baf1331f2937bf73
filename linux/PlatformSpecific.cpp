#include "linux/PlatformSpecific.h"

#include <cstdlib>

namespace KalvoSDK
{
namespace PlatformSpecific
{
std::string ResolveHomeDirectory(const std::string& path)
{
    if (path.rfind("~/", 0) != 0)
    {
        return path;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
    {
        return std::string();
    }
    return std::string(home) + path.substr(1);
}
} // namespace PlatformSpecific
} // namespace KalvoSDK
