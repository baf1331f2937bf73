#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct addrinfo;
struct sockaddr;

namespace KalvoSDK
{
// Everything that depends on the operating system: settings and library
// directories, directory checks, machine facts, host name and adapters, and the
// bounded copy of texts into caller buffers. Free functions without state of
// their own, apart from the directory expression compiled on first use and
// the last relative XDG_CONFIG_HOME warned about (under a mutex of its own).
// Callable from any thread.
namespace PlatformSpecific
{
// Directories and paths ------------------------------------------------------

// $XDG_CONFIG_HOME (or $HOME/.config when that is unset or empty), a slash and
// the sub-directory with every backslash turned into a slash; empty when
// neither variable gives a base directory. An XDG_CONFIG_HOME that is not an
// absolute path is ignored, as the base directory convention says, with one
// warning per value.
std::string GetSettingsDir(const std::string& subDirectory);

// The directory of the loaded library file, without a trailing slash; empty
// when it cannot be found.
std::string GetKalvoDllDirectory();

// The directory "Firmware" beside the library.
std::string GetFirmwareBaseDirectory();

// The first path, a slash and the second path; the slash is always inserted.
std::string CombinePath(std::string first, std::string second);

// The name of the external firmware upload tool.
std::string GetNrfUtil();

// True for an absolute directory string or one relative to ./, ../ or ~/, that
// ends in a slash and is shorter than 4096 characters.
bool IsPathValid(std::string path);

// A directory string as the file system should see it: a leading "~/" stands
// for the home directory ($HOME); anything else is returned unchanged. Empty
// when the path starts with "~/" and no home directory is known.
std::string ResolveHomeDirectory(const std::string& path);

// Machine facts --------------------------------------------------------------

// Milliseconds since boot, from the boot clock (the value /proc/uptime shows,
// read without /proc); 0 when it cannot be read.
uint64_t GetSystemUptime();

// The processor's "model name"; empty when unknown.
std::string GetCPU();

// Physical memory in GiB, rounded up.
int64_t GetRAM();

// The name of the character-type locale given by the environment. Reads it
// without changing the process's own locale; "C" when the environment's
// locale is not available.
std::string GetLocale();

// The MAC address of the first interface whose address is not all zero, as
// "XX:XX:XX:XX:XX:XX"; all zeros when no interface reports another address.
std::string GetMAC();

// The network adapters host-to-host discovery runs on: one entry, the empty
// name, on this platform.
std::vector<std::string> GetNetworkAdapters();

// The host name; "QZT-XXX" (with an error line) when it cannot be read.
std::string GetHostName();

// Whether the environment declines usage tracking: DO_NOT_TRACK set to
// anything but the empty text or "0".
bool IsDoNotTrackSet();

// Texts ----------------------------------------------------------------------

// Copies the text with its terminating zero into the caller's buffer. Returns
// 0 on success, 2 for a null or zero-sized target and 3 when the text does not
// fit; on failure nothing is written and one error line is logged.
int CopyString(char* target, size_t targetSize, const std::string& text);

// The one rule for cutting a text to a number of bytes: the length of the
// longest start of the text of at most maxBytes bytes that does not end inside
// a UTF-8 sequence. (At most three bytes are given up, so text that is not
// UTF-8 is still cut near the limit.)
size_t Utf8PrefixLength(std::string_view text, size_t maxBytes);

// Texts are UTF-8 already on this platform.
std::string ToUTF8String(const std::string& text);
std::string ToUTF8String(const std::wstring& text);

// Socket helpers and application control ------------------------------------
// Part of the platform interface; nothing calls them on this platform.

int StartSocketApi();
int StopSocketApi();
int RemoveSocket(int socket);
int GetLastError();
int HandleRecvFromError(int error);
std::string HostNameVectorToString(const std::vector<char>& hostName);
void GetAddressesForAllNetworkInterfaces(addrinfo* result, addrinfo hints, std::vector<sockaddr*>& addresses);
std::string GetKalvoHubraDir();
bool StartApplication(const std::string& path, const std::string& arguments);
bool IsApplicationRunning(const std::string& name);
bool PushApplicationToFront(const std::string& name);
} // namespace PlatformSpecific
} // namespace KalvoSDK
