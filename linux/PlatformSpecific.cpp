#include "linux/PlatformSpecific.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string_view>

#include <dlfcn.h>
#include <ifaddrs.h>
#include <langinfo.h>
#include <link.h>
#include <locale.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "SDKBase/Log.h"
#include "linux/Lock.h"
#include "linux/PlatformSpecificDetail.h"
#include "linux/StandardRegex.h"

namespace KalvoSDK
{
namespace PlatformSpecific
{
namespace
{
constexpr size_t s_MaxPathLength = 4096;
constexpr size_t s_HostNameBufferSize = 256;
constexpr size_t s_CpuInfoLineLength = 255;
constexpr size_t s_UptimeReadLimit = 128;
constexpr const char* s_NoMac = "00:00:00:00:00:00";
constexpr const char* s_UnknownHostName = "QZT-XXX";

// The default matcher of the standard library backtracks by recursion, deeper
// with every character, so a path of a few thousand characters needs megabytes
// of stack and overflows that of many threads. The polynomial matcher (an
// extension of the GNU library, fine for an expression without
// back-references) keeps the stack flat.
#if defined(__GLIBCXX__)
constexpr std::regex::flag_type s_DirectoryExpressionFlags =
    std::regex::ECMAScript | std::regex::optimize | std::regex_constants::__polynomial;
#else
constexpr std::regex::flag_type s_DirectoryExpressionFlags = std::regex::ECMAScript | std::regex::optimize;
#endif

// strerror_r comes in two flavours (GNU returns the text, XSI fills the
// buffer and returns a code); both are thread-safe, unlike strerror.
[[maybe_unused]] const char* ErrorTextFrom(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}

[[maybe_unused]] const char* ErrorTextFrom(const char* result, const char*)
{
    return result;
}

std::string ErrorText(int error)
{
    char buffer[256] = {};
    return ErrorTextFrom(strerror_r(error, buffer, sizeof(buffer)), buffer);
}

// An XDG_CONFIG_HOME that is no absolute path, said once per value.
void WarnRelativeConfigHome(const std::string& configHome, const char* home)
{
    // Said once per value: the settings directory is looked up for every
    // settings file of every start.
    static KalvoSDK::Mutex s_Mutex;
    // Never destroyed: the settings directory is looked up at any moment of
    // the process's end too.
    static std::string& s_Said = *new std::string();
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_Mutex);
        if (s_Said == configHome)
        {
            return;
        }
        s_Said = configHome;
    }
    if (home != nullptr)
    {
        Log::Warn("GetSettingsDir",
                  "XDG_CONFIG_HOME \"{}\" is not an absolute path and is ignored; the settings directory is below "
                  "{}/.config",
                  configHome, home);
    }
    else
    {
        Log::Warn("GetSettingsDir",
                  "XDG_CONFIG_HOME \"{}\" is not an absolute path and is ignored, and HOME is not set: there is no "
                  "settings directory",
                  configHome);
    }
}

void WriteToStandardError(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// A non-empty environment variable, or null.
const char* GetNonEmptyEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

// The path of the file this code was loaded from. For the main program the
// loader only knows the name it was started with (possibly relative to a
// working directory that has changed since), so the kernel's link to the
// running executable is used instead.
bool GetOwnObjectPath(char (&resolved)[s_MaxPathLength])
{
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&GetKalvoDllDirectory), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
    {
        return false;
    }
    const bool isMainProgram = map != nullptr && map->l_name != nullptr && map->l_name[0] == '\0';
    const char* path = isMainProgram ? "/proc/self/exe" : info.dli_fname;
    if (path == nullptr || path[0] == '\0')
    {
        return false;
    }
    return realpath(path, resolved) != nullptr;
}

// Owns copies of the interface addresses handed out by
// GetAddressesForAllNetworkInterfaces, so the pointers stay valid for the life
// of the process. Equal addresses share one copy, so repeated calls do not
// grow it.
class InterfaceAddressStore
{
public:
    sockaddr* Keep(const sockaddr& address)
    {
        sockaddr_storage copy{};
        std::memcpy(&copy, &address, AddressSize(address.sa_family));

        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        for (sockaddr_storage& kept : m_Addresses)
        {
            if (std::memcmp(&kept, &copy, sizeof(copy)) == 0)
            {
                return reinterpret_cast<sockaddr*>(&kept);
            }
        }
        m_Addresses.push_back(copy);
        return reinterpret_cast<sockaddr*>(&m_Addresses.back());
    }

private:
    static size_t AddressSize(sa_family_t family)
    {
        switch (family)
        {
        case AF_INET:
            return sizeof(sockaddr_in);
        case AF_INET6:
            return sizeof(sockaddr_in6);
        default:
            return sizeof(sockaddr);
        }
    }

    KalvoSDK::Mutex m_Mutex;
    std::deque<sockaddr_storage> m_Addresses; // a deque never moves its elements
};

InterfaceAddressStore& AddressStore()
{
    // Never destroyed: the addresses handed out stay valid until the process
    // ends.
    static InterfaceAddressStore* const s_Store = new InterfaceAddressStore();
    return *s_Store;
}
} // namespace

namespace Detail
{
uint64_t ParseUptimeMilliseconds(std::string_view text)
{
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin != end && (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r'))
    {
        ++begin;
    }
    double seconds = 0.0;
    const std::from_chars_result result = std::from_chars(begin, end, seconds);
    if (result.ec != std::errc() || !std::isfinite(seconds) || seconds < 0.0)
    {
        return 0;
    }
    const double milliseconds = seconds * 1000.0;
    // Values beyond the 64-bit range cannot be converted.
    if (milliseconds >= 18446744073709551616.0)
    {
        return 0;
    }
    return static_cast<uint64_t>(milliseconds);
}

uint64_t ReadUptimeMilliseconds(int (*readClock)(clockid_t, timespec*), const char* uptimePath)
{
    timespec now = {};
    if (readClock(CLOCK_BOOTTIME, &now) == 0 && now.tv_sec >= 0 && now.tv_nsec >= 0)
    {
        return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    }
    std::ifstream file(uptimePath, std::ios::binary);
    if (!file.is_open())
    {
        return 0;
    }
    char buffer[s_UptimeReadLimit] = {};
    file.read(buffer, sizeof(buffer) - 1);
    return ParseUptimeMilliseconds(std::string_view(buffer, static_cast<size_t>(file.gcount())));
}

std::string ParseCpuModelName(std::istream& cpuinfo)
{
    static constexpr std::string_view s_Key = "model name";
    std::string line;
    line.reserve(s_CpuInfoLineLength);
    while (cpuinfo)
    {
        // One line, keeping at most the first 255 characters.
        line.clear();
        bool sawAny = false;
        std::istream::int_type character;
        while ((character = cpuinfo.get()) != std::istream::traits_type::eof())
        {
            sawAny = true;
            if (character == '\n')
            {
                break;
            }
            if (line.size() < s_CpuInfoLineLength)
            {
                line.push_back(static_cast<char>(character));
            }
        }
        if (!sawAny)
        {
            break;
        }
        if (line.compare(0, s_Key.size(), s_Key) != 0)
        {
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
        {
            return std::string();
        }
        // Two characters after the colon (the colon and the blank after it),
        // but never beyond the end of the line.
        const size_t start = std::min(colon + 2, line.size());
        return line.substr(start);
    }
    return std::string();
}

int64_t RamInGiB(long pageCount, long pageSize)
{
    if (pageCount <= 0 || pageSize <= 0)
    {
        return 0;
    }
    constexpr unsigned __int128 gib = static_cast<unsigned __int128>(1) << 30;
    const unsigned __int128 bytes = static_cast<unsigned __int128>(pageCount) * static_cast<unsigned __int128>(pageSize);
    return static_cast<int64_t>((bytes + gib - 1) / gib);
}

std::string FormatMac(const unsigned char* bytes)
{
    char text[18] = {};
    std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X",
                  static_cast<unsigned>(bytes[0]), static_cast<unsigned>(bytes[1]), static_cast<unsigned>(bytes[2]),
                  static_cast<unsigned>(bytes[3]), static_cast<unsigned>(bytes[4]), static_cast<unsigned>(bytes[5]));
    return std::string(text);
}

std::string PickMac(const std::vector<std::string>& addresses)
{
    for (const std::string& address : addresses)
    {
        if (address != s_NoMac)
        {
            return address;
        }
    }
    return addresses.empty() ? std::string(s_NoMac) : addresses.front();
}
} // namespace Detail

// Directories and paths ------------------------------------------------------

std::string GetSettingsDir(const std::string& subDirectory)
{
    std::string base;
    const char* configHome = GetNonEmptyEnvironment("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] != '/')
    {
        // The base directory convention: a relative path is invalid and is
        // ignored, as if the variable were unset.
        WarnRelativeConfigHome(configHome, GetNonEmptyEnvironment("HOME"));
        configHome = nullptr;
    }
    if (configHome != nullptr)
    {
        base = configHome;
    }
    else if (const char* home = GetNonEmptyEnvironment("HOME"))
    {
        base = std::string(home) + "/.config";
    }
    else
    {
        return std::string();
    }

    std::string sub = subDirectory;
    std::replace(sub.begin(), sub.end(), '\\', '/');
    return base + "/" + sub;
}

std::string GetKalvoDllDirectory()
{
    char resolved[s_MaxPathLength] = {};
    if (!GetOwnObjectPath(resolved))
    {
        return std::string();
    }
    const std::string path(resolved);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
    {
        return std::string();
    }
    return path.substr(0, slash);
}

std::string GetFirmwareBaseDirectory()
{
    const std::string directory = GetKalvoDllDirectory();
    if (directory.empty())
    {
        // Without the library's directory there is no firmware directory
        // either; "/Firmware" would be a wrong place.
        return std::string();
    }
    return CombinePath(directory, "Firmware");
}

std::string CombinePath(std::string first, std::string second)
{
    first.reserve(first.size() + 1 + second.size());
    first += '/';
    first += second;
    return first;
}

std::string GetNrfUtil()
{
    return "nrfutil";
}

bool IsPathValid(std::string path)
{
    if (path.size() >= s_MaxPathLength)
    {
        return false;
    }
    // Absolute: "/" and one or more names each followed by "/". Relative: "../",
    // "./" or "~/" and zero or more names each followed by "/"; relative names
    // may not contain a tilde either.
    // Never destroyed: a path is checked at any moment of the process's end.
    static const std::regex& s_DirectoryExpression = *new const std::regex(
        R"(/(?:[^<>:"/\\|?*\n]+/)+|(?:\.\./|\./|~/)(?:[^<>:"/\\|?*\n~]+/)*)",
        s_DirectoryExpressionFlags);
    return std::regex_match(path, s_DirectoryExpression);
}

std::string ResolveHomeDirectory(const std::string& path)
{
    if (path.rfind("~/", 0) != 0)
    {
        return path;
    }
    const char* home = GetNonEmptyEnvironment("HOME");
    if (home == nullptr)
    {
        return std::string();
    }
    return std::string(home) + path.substr(1);
}

// Machine facts --------------------------------------------------------------

uint64_t GetSystemUptime()
{
    return Detail::ReadUptimeMilliseconds(&clock_gettime, "/proc/uptime");
}

std::string GetCPU()
{
    std::ifstream file("/proc/cpuinfo", std::ios::binary);
    if (!file.is_open())
    {
        return std::string();
    }
    return Detail::ParseCpuModelName(file);
}

int64_t GetRAM()
{
    return Detail::RamInGiB(sysconf(_SC_PHYS_PAGES), sysconf(_SC_PAGESIZE));
}

std::string GetLocale()
{
    // A locale object of its own, built from the environment, so that the
    // process's locale stays as it is.
    locale_t environmentLocale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (environmentLocale == static_cast<locale_t>(nullptr))
    {
        return "C";
    }
    const char* name = nl_langinfo_l(_NL_LOCALE_NAME(LC_CTYPE), environmentLocale);
    std::string result = (name != nullptr && name[0] != '\0') ? std::string(name) : std::string("C");
    freelocale(environmentLocale);
    return result;
}

bool IsDoNotTrackSet()
{
    const char* value = GetNonEmptyEnvironment("DO_NOT_TRACK");
    return value != nullptr && std::strcmp(value, "0") != 0;
}

std::string GetMAC()
{
    std::vector<std::string> addresses;

    const int socketHandle = socket(AF_INET, SOCK_DGRAM, 0);
    if (socketHandle < 0)
    {
        const int error = errno;
        WriteToStandardError("Failed to create socket: " + ErrorText(error) + "\n");
        return Detail::PickMac(addresses);
    }

    if (struct if_nameindex* interfaces = if_nameindex())
    {
        for (const struct if_nameindex* entry = interfaces; entry->if_index != 0 && entry->if_name != nullptr; ++entry)
        {
            ifreq request{};
            const size_t nameLength = strnlen(entry->if_name, IFNAMSIZ - 1);
            std::memcpy(request.ifr_name, entry->if_name, nameLength);
            if (ioctl(socketHandle, SIOCGIFHWADDR, &request) < 0)
            {
                const int error = errno;
                WriteToStandardError(std::string("Failed to get MAC address for interface ") + entry->if_name + ": " +
                                     ErrorText(error) + "\n");
                continue;
            }
            addresses.push_back(Detail::FormatMac(reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data)));
        }
        if_freenameindex(interfaces);
    }
    close(socketHandle);

    return Detail::PickMac(addresses);
}

std::vector<std::string> GetNetworkAdapters()
{
    return {std::string()};
}

std::string GetHostName()
{
    char buffer[s_HostNameBufferSize] = {};
    if (gethostname(buffer, sizeof(buffer)) != 0)
    {
        Log::Error("GetHostName", "Failed to get the host name.");
        return s_UnknownHostName;
    }
    return std::string(buffer, strnlen(buffer, sizeof(buffer)));
}

// Texts ----------------------------------------------------------------------

int CopyString(char* target, size_t targetSize, const std::string& text)
{
    if (target == nullptr)
    {
        Log::Error("CopyString", "Tried to copy a string, but the target was null. The string was \"{}\".", text);
        return 2;
    }
    if (targetSize == 0)
    {
        Log::Error("CopyString", "Tried to copy a string, but the target's size is zero. The string was \"{}\".", text);
        return 2;
    }
    if (text.size() >= targetSize)
    {
        Log::Error("CopyString",
                   "Tried to copy a string that was longer than {} characters, which makes it too big for its target "
                   "buffer. The string was \"{}\".",
                   targetSize, text);
        return 3;
    }
    std::memcpy(target, text.c_str(), text.size() + 1);
    return 0;
}

size_t Utf8PrefixLength(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
    {
        return text.size();
    }
    // The byte after the cut must not continue a sequence (10xxxxxx); a lead
    // byte lies at most three bytes before it.
    size_t cut = maxBytes;
    for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u; ++step)
    {
        --cut;
    }
    if ((static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u)
    {
        // Not UTF-8 here: a plain byte cut.
        return maxBytes;
    }
    return cut;
}

std::string ToUTF8String(const std::string& text)
{
    return text;
}

std::string ToUTF8String(const std::wstring&)
{
    return std::string();
}

// Socket helpers and application control ------------------------------------

int StartSocketApi()
{
    return 0;
}

int StopSocketApi()
{
    return 0;
}

int RemoveSocket(int socket)
{
    shutdown(socket, SHUT_RDWR);
    return close(socket);
}

int GetLastError()
{
    return errno;
}

int HandleRecvFromError(int)
{
    return 0;
}

std::string HostNameVectorToString(const std::vector<char>& hostName)
{
    const auto end = std::find(hostName.begin(), hostName.end(), '\0');
    return std::string(hostName.begin(), end);
}

void GetAddressesForAllNetworkInterfaces(addrinfo*, addrinfo hints, std::vector<sockaddr*>& addresses)
{
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
    {
        const int error = errno;
        Log::Error("GetAddressesForAllNetworkInterfaces", "Getting a list of interfaces failed with error {}.\n", error);
        return;
    }
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family == AF_PACKET ||
            entry->ifa_addr->sa_family != hints.ai_family)
        {
            continue;
        }
        addresses.push_back(AddressStore().Keep(*entry->ifa_addr));
    }
    freeifaddrs(interfaces);
}

std::string GetKalvoHubraDir()
{
    Log::Error("GetKalvoHubraDir", "GetKalvoHubraDir not implemented.");
    return std::string();
}

bool StartApplication(const std::string&, const std::string&)
{
    Log::Error("StartApplication", "StartApplication not implemented.");
    return false;
}

bool IsApplicationRunning(const std::string&)
{
    Log::Error("IsApplicationRunning", "IsApplicationRunning not implemented.");
    return false;
}

bool PushApplicationToFront(const std::string&)
{
    Log::Error("PushApplicationToFront", "PushApplicationToFront not implemented.");
    return false;
}
} // namespace PlatformSpecific
} // namespace KalvoSDK
