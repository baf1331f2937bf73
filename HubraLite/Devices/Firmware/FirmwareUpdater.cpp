/*
 * Finds the newest firmware and bootloader packages on disk for a device family and class, and
 * runs the external upload tool that writes a package to a device. A lookup turns family and class
 * into a sub-directory and a name pattern through fixed tables, scans that directory, and reads
 * versions out of the matching names. Lookups return null until UpdateFirmwareUpdateAvailability
 * has run and found the base directory. An upload starts a child process, sorts its outcome into a
 * result and logs one line about it. The options and the availability flag are shared state,
 * guarded by a mutex and an atomic.
 */
#include "HubraLite/Devices/Firmware/FirmwareUpdater.h"

#include <cerrno>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "HubraLite/Definitions/Utils.h"
#include "HubraLite/Devices/Firmware/FirmwareOptions.h"
#include "SDKBase/Log.h"
#include "linux/ChildProcess.h"
#include "linux/Lock.h"
#include "linux/PlatformSpecific.h"
#include "linux/StandardRegex.h"

namespace HubraLite
{
namespace Devices
{
using Definitions::DeviceClassType;
using Definitions::DeviceFamilyType;
using Definitions::Timestamp;
using Definitions::Version;

namespace
{
// Never destroyed: a device service starts at any moment of the process's end.
KalvoSDK::Mutex s_OptionsMutex;
// Bound to a heap object that is not deleted, so no destructor runs on it at exit. Read and write
// it only while holding s_OptionsMutex.
FirmwareOptions& s_Options = *new FirmwareOptions();

// A group's text as an unsigned 32-bit number in the base, or in the base its
// form gives (0x: hexadecimal, 0: octal, else decimal) for base 0. False when
// the text starts with no digit of that base.
bool ReadNumber(const std::string& text, int base, uint32_t& out)
{
    // Parsing stops at the first character that is no digit of the base, and the rest is ignored:
    // "12b" gives 12 in base 10 but 299 in base 16.
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, base);
    // strtoull leaves end at the start when it converted nothing. This test tells a text without a
    // number from a real 0, since both return 0.
    if (end == begin)
    {
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

bool PathExists(const std::string& path)
{
    // symlink_status does not follow a link, so a link whose target is gone still counts as
    // existing. The call sets error before the last operand reads it, so keep that order; a path
    // that cannot be queried counts as absent.
    std::error_code error;
    return !path.empty() && std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found &&
           !error;
}

// Walks the directory's entries once, in listed order, and hands every name
// the pattern is found in, with its groups, to the visitor. An unreadable
// directory or pattern ends the walk with one warning.
template <typename Visitor>
void ScanDirectory(const std::string& directory, const std::string& pattern, Visitor&& visit)
{
    static constexpr const char* tag = "FirmwareUpdater";
    std::regex expression;
    // The regex constructor throws on a malformed pattern. Catching it here means a bad pattern
    // gives the callers an empty scan, which they turn into null.
    try
    {
        expression = std::regex(pattern, std::regex::ECMAScript);
    }
    catch (const std::regex_error&)
    {
        KalvoSDK::Log::Warn(tag, "Firmware pattern {} cannot be used", pattern);
        return;
    }
    // The error_code forms of the constructor and of increment are used because the plain
    // constructor and ++ report failures by throwing.
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    if (error)
    {
        KalvoSDK::Log::Warn(tag, "Could not list firmware directory {}: {}", directory, error.message());
        return;
    }
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error))
    {
        if (error)
        {
            KalvoSDK::Log::Warn(tag, "Could not list firmware directory {}: {}", directory, error.message());
            return;
        }
        // Held in a named string because match stores iterators into it. The groups are valid only
        // during the visit, so a visitor that keeps a group must copy its text.
        const std::string name = entries->path().filename().string();
        std::smatch match;
        if (std::regex_search(name, match, expression))
        {
            visit(name, match);
        }
    }
}

FirmwareUploadResult Classify(const KalvoSDK::PlatformSpecific::ChildProcessResult& run)
{
    using KalvoSDK::PlatformSpecific::ChildProcessOutcome;
    // The exit status is looked at only for a tool that exited by itself; a run that was
    // signalled, timed out, stopped or not started is a failure whatever the tool wrote.
    if (run.outcome != ChildProcessOutcome::Exited)
    {
        return FirmwareUploadResult::UploadFailed;
    }
    if (run.exitStatus == 0)
    {
        return FirmwareUploadResult::UploadSucceeded;
    }
    // A non-zero exit is not a failure when the tool refused the package for its low bootloader
    // version. Both phrases must occur in the error output, in any order and with this exact case,
    // so this depends on the tool's wording.
    if (run.standardError.find("version is too low") != std::string::npos &&
        run.standardError.find("bootloader") != std::string::npos)
    {
        return FirmwareUploadResult::UploadAlreadyCurrent;
    }
    return FirmwareUploadResult::UploadFailed;
}

// The last line the tool wrote to its standard error, cut short; empty when
// it wrote nothing.
std::string LastErrorLine(const std::string& text)
{
    static constexpr size_t s_MaxLength = 200;
    // Finds the last visible character first, so that trailing line ends do not yield an empty
    // line. For "a\nerror: x\n" end is 9, the newline before it is at 1, begin is 2, and the 8
    // characters "error: x" are returned.
    const size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos)
    {
        return std::string();
    }
    const size_t newline = text.find_last_of('\n', end);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    std::string line = text.substr(begin, end + 1 - begin);
    if (line.size() > s_MaxLength)
    {
        // A cut line holds 203 characters: 200 of the text and the three dots that show it was
        // cut.
        line.resize(s_MaxLength);
        line += "...";
    }
    return line;
}

// One line on how the tool's run ended.
void LogUpload(const KalvoSDK::PlatformSpecific::ChildProcessResult& run, FirmwareUploadResult result,
               const std::string& tool, const std::string& serial, double timeLimitSeconds)
{
    using KalvoSDK::PlatformSpecific::ChildProcessOutcome;
    static constexpr const char* tag = "UploadFileToHardware";
    switch (run.outcome)
    {
    case ChildProcessOutcome::Exited:
        // The result is needed only for this outcome, where it separates success, an already
        // current bootloader and a real failure. The other outcomes explain themselves, so
        // Classify must have run before this function.
        if (result == FirmwareUploadResult::UploadSucceeded)
        {
            KalvoSDK::Log::Info(tag, "{} finished the upload to device {} (exit status 0)", tool, serial);
        }
        else if (result == FirmwareUploadResult::UploadAlreadyCurrent)
        {
            KalvoSDK::Log::Info(tag, "{} found the bootloader of device {} current (exit status {})", tool, serial,
                                run.exitStatus);
        }
        else
        {
            KalvoSDK::Log::Error(tag, "{} failed the upload to device {} with exit status {}: {}", tool, serial,
                                 run.exitStatus, LastErrorLine(run.standardError));
        }
        return;
    case ChildProcessOutcome::Signalled:
    {
        // sigabbrev_np gives the name without its prefix, "KILL" for 9, which is why the message
        // adds SIG. It returns null for a number that is no known signal; the question mark stands
        // in for that.
        const char* name = sigabbrev_np(run.signalNumber);
        KalvoSDK::Log::Error(tag, "{} was ended by signal {} (SIG{}) during the upload to device {}", tool,
                             run.signalNumber, name != nullptr ? name : "?", serial);
        return;
    }
    case ChildProcessOutcome::NotStarted:
        // spawnError is an errno value. ENOENT gets its own message because the user can cure it
        // by installing the tool; other values are put into words through the generic category.
        if (run.spawnError == ENOENT)
        {
            KalvoSDK::Log::Error(tag, "The firmware upload tool {} was not found on the search path (PATH); "
                                      "install it to update firmware",
                                 tool);
        }
        else
        {
            KalvoSDK::Log::Error(tag, "The firmware upload tool {} could not be run: {}", tool,
                                 std::error_code(run.spawnError, std::generic_category()).message());
        }
        return;
    case ChildProcessOutcome::TimedOut:
        KalvoSDK::Log::Error(tag, "{} did not finish the upload to device {} within {} s and was stopped", tool,
                             serial, timeLimitSeconds);
        return;
    case ChildProcessOutcome::Stopped:
        // A warning rather than an error, because the stop was asked for and says nothing about
        // the device or the tool.
        KalvoSDK::Log::Warn(tag, "The upload to device {} was stopped: the device service is shutting down", serial);
        return;
    }
}
} // namespace

FirmwareOptions GetFirmwareOptions()
{
    // The returned copy is made before the guard releases the mutex, so a caller gets one
    // consistent set of options even while another thread replaces them.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_OptionsMutex);
    return s_Options;
}

void SetFirmwareOptions(const FirmwareOptions& options)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_OptionsMutex);
    s_Options = options;
}

std::string FirmwareFileInfo::GetFullPath() const
{
    return KalvoSDK::PlatformSpecific::CombinePath(m_Directory, m_File);
}

// Starts false, so lookups find nothing until UpdateFirmwareUpdateAvailability has run once.
std::atomic<bool> FirmwareUpdater::s_IsFirmwareUpdatingAvailable{false};

const char* const FirmwareUpdater::s_FirmwareTarviOneDirectory = "T1";
// The searches pick groups by position, so their order is part of each pattern's contract. In the
// number-and-time patterns the build time comes next to last and the hexadecimal number last. Here
// the number group accepts any four non-blank characters, and ReadNumber turns away text that does
// not begin with a hexadecimal digit.
const char* const FirmwareUpdater::s_FirmwareTarviOnePattern = R"(T1FW_(\d{10})_.(\S{4}).zip)";
const char* const FirmwareUpdater::s_FirmwareTarviTwoDirectory = "T2";
const char* const FirmwareUpdater::s_FirmwareTarviTwoPattern = R"(T2FW_\S*_(\d{10})_[u]([0-9A-Fa-f]{4})\S*.zip)";
const char* const FirmwareUpdater::s_FirmwareTarviThreeDongleDirectory = "T3Dongle";
const char* const FirmwareUpdater::s_FirmwareTarviThreeGloveDirectory = "T3";
// Groups 1 to 3 are the version parts, one digit each, and group 4 is a tag of seven lower-case
// hexadecimal digits. There is no build time, which is why this family has its own search
// function.
const char* const FirmwareUpdater::s_FirmwareTarviThreePattern = R"(T3FW_v(\d{1}).(\d{1}).(\d{1})\S*_([0-9a-f]{7}).zip)";
const char* const FirmwareUpdater::s_FirmwareVeldraProDirectory = "LumarPro";
const char* const FirmwareUpdater::s_FirmwareVeldraProPattern = R"(LPFW_\S*_(\d{10})_[u]([0-9A-F]{4})\S*.zip)";
const char* const FirmwareUpdater::s_FirmwareVeldraGloveDirectory = "Lumar";
const char* const FirmwareUpdater::s_FirmwareVeldraPattern = R"(LTFW_\S*_(\d{10})_[u]([0-9A-F]{4})\S*.zip)";
const char* const FirmwareUpdater::s_BootloaderTarviOneDirectory = "BootloaderT1";
// In the bootloader patterns only the last group is used, as the bootloader's number; the three
// digits before it take part in the match but are not read.
const char* const FirmwareUpdater::s_BootloaderTarviOnePattern = R"(bootloaderTOne_(\d{3})_(\S{3}).zip)";
const char* const FirmwareUpdater::s_BootloaderTarviTwoDirectory = "BootloaderT2";
const char* const FirmwareUpdater::s_BootloaderTarviTwoPattern = R"(bootloaderTTwo_(\d{3})_(\S{3}).zip)";
const char* const FirmwareUpdater::s_BootloaderTarviThreeDirectory = "BootloaderT3";
const char* const FirmwareUpdater::s_BootloaderTarviThreePattern = R"(bootloaderTThreeDongle_(\d{3})_(\S{3}).zip)";
const char* const FirmwareUpdater::s_BootloaderVeldraDirectory = "BootloaderLumar";
const char* const FirmwareUpdater::s_BootloaderVeldraPattern = R"(bootloaderLumar_(\d{3})_(\S{3}).zip)";

std::string FirmwareUpdater::GetBaseDirectory()
{
    // Works on a copy of the options, so the mutex is already free when the platform function is
    // called.
    std::string directory = GetFirmwareOptions().baseDirectory;
    if (directory.empty())
    {
        directory = KalvoSDK::PlatformSpecific::GetFirmwareBaseDirectory();
    }
    return directory;
}

void FirmwareUpdater::UpdateFirmwareUpdateAvailability()
{
    // Tests only that the base directory exists; the package sub-directories are tested at each
    // lookup. The answer is stored, not renewed by itself, so call this again after
    // SetFirmwareOptions changes the directory.
    const bool available = PathExists(GetBaseDirectory());
    s_IsFirmwareUpdatingAvailable.store(available);
    if (!available)
    {
        KalvoSDK::Log::Warn("UpdateFirmwareUpdateAvailability",
                            "No available firmware files found, firmware updating will be disabled");
    }
}

bool FirmwareUpdater::IsFirmwareUpdatingAvailable()
{
    return s_IsFirmwareUpdatingAvailable.load();
}

namespace
{
// The families that share their packages, as the tables below list them.
enum PackageGroup : size_t
{
    // These values index the package tables. A new group goes before kGroupCount and needs a row
    // at the same position in all four tables; a row left out at the end is filled with null
    // pointers and reads as "no entry".
    kGroupTarviOne,
    kGroupTarviTwo,
    kGroupTarviThree,
    kGroupVeldra,
    kGroupVeldraPro,
    kGroupCount,
};

// Leaves group untouched when it returns false, so the caller must not use it then.
bool GroupOf(DeviceFamilyType family, PackageGroup& group)
{
    switch (family)
    {
    case DeviceFamilyType::Tarvi1:
        group = kGroupTarviOne;
        return true;
    case DeviceFamilyType::Tarvi2:
    case DeviceFamilyType::TarviX:
        group = kGroupTarviTwo;
        return true;
    case DeviceFamilyType::Tarvi3:
        group = kGroupTarviThree;
        return true;
    case DeviceFamilyType::Veldra:
        group = kGroupVeldra;
        return true;
    case DeviceFamilyType::VeldraPro:
    case DeviceFamilyType::VeldraProPrecision:
    case DeviceFamilyType::VeldraProHaptics:
    case DeviceFamilyType::VeldraProPrecisionHaptics:
        group = kGroupVeldraPro;
        return true;
    default:
        return false;
    }
}

// A group's entry for a dongle, a glove and any other device class (null:
// none).
struct ByClass
{
    const char* dongle;
    const char* glove;
    const char* other;
};
using PackageTable = std::array<ByClass, kGroupCount>;

// For packages that do not depend on the device class: the same entry answers for dongle, glove
// and any other class.
constexpr ByClass Always(const char* value)
{
    return ByClass{value, value, value};
}

// The table's entry for the family and class into out (emptied first); false
// when there is none.
bool Choose(const PackageTable& table, DeviceFamilyType family, DeviceClassType deviceClass, std::string& out)
{
    out.clear();
    PackageGroup group = kGroupCount;
    if (!GroupOf(family, group))
    {
        return false;
    }
    // Safe to index only because GroupOf returned true; the starting value kGroupCount lies one
    // past the last row.
    const ByClass& entry = table[group];
    const char* value = deviceClass == DeviceClassType::Dongle  ? entry.dongle
                        : deviceClass == DeviceClassType::Glove ? entry.glove
                                                                : entry.other;
    // A null entry means this class has no such package. It is tested before the assignment
    // because a std::string must not be built from a null pointer.
    if (value == nullptr)
    {
        return false;
    }
    out = value;
    return true;
}

const PackageTable& FirmwareDirectories()
{
    // Built on the first call, which the language makes thread-safe, and trivially destructible,
    // so the returned reference stays usable while the process ends. Each row must agree with the
    // same row of FirmwarePatterns: a Veldra dongle takes the VeldraPro directory and pattern, a
    // Veldra glove its own pair.
    static const PackageTable table{
        Always(FirmwareUpdater::s_FirmwareTarviOneDirectory),
        Always(FirmwareUpdater::s_FirmwareTarviTwoDirectory),
        ByClass{FirmwareUpdater::s_FirmwareTarviThreeDongleDirectory, FirmwareUpdater::s_FirmwareTarviThreeGloveDirectory,
                nullptr},
        ByClass{FirmwareUpdater::s_FirmwareVeldraProDirectory, FirmwareUpdater::s_FirmwareVeldraGloveDirectory, nullptr},
        Always(FirmwareUpdater::s_FirmwareVeldraProDirectory),
    };
    return table;
}

const PackageTable& FirmwarePatterns()
{
    // The TarviThree pattern is given for every class although its directory is null for other
    // classes; such a lookup already ends at the missing sub-directory.
    static const PackageTable table{
        Always(FirmwareUpdater::s_FirmwareTarviOnePattern),
        Always(FirmwareUpdater::s_FirmwareTarviTwoPattern),
        Always(FirmwareUpdater::s_FirmwareTarviThreePattern),
        ByClass{FirmwareUpdater::s_FirmwareVeldraProPattern, FirmwareUpdater::s_FirmwareVeldraPattern, nullptr},
        Always(FirmwareUpdater::s_FirmwareVeldraProPattern),
    };
    return table;
}

// Bootloaders do not depend on the device class.
const PackageTable& BootloaderDirectories()
{
    // The last two rows are equal on purpose: Veldra and VeldraPro devices share one bootloader
    // directory, and BootloaderPatterns repeats this.
    static const PackageTable table{
        Always(FirmwareUpdater::s_BootloaderTarviOneDirectory),
        Always(FirmwareUpdater::s_BootloaderTarviTwoDirectory),
        Always(FirmwareUpdater::s_BootloaderTarviThreeDirectory),
        Always(FirmwareUpdater::s_BootloaderVeldraDirectory),
        Always(FirmwareUpdater::s_BootloaderVeldraDirectory),
    };
    return table;
}

const PackageTable& BootloaderPatterns()
{
    static const PackageTable table{
        Always(FirmwareUpdater::s_BootloaderTarviOnePattern),
        Always(FirmwareUpdater::s_BootloaderTarviTwoPattern),
        Always(FirmwareUpdater::s_BootloaderTarviThreePattern),
        Always(FirmwareUpdater::s_BootloaderVeldraPattern),
        Always(FirmwareUpdater::s_BootloaderVeldraPattern),
    };
    return table;
}

// The directory and pattern of a kind of package ("firmware" or
// "bootloader"): false, with one warning naming what is missing, when the
// sub-directory is unknown, the directory does not exist or the pattern is
// unknown (checked in that order).
bool LocatePackages(const char* tag, const char* kind, bool hasSubDirectory, const std::string& subDirectory,
                    bool hasPattern, std::string& path)
{
    // The callers do both table lookups beforehand and pass the outcomes in, so that the order of
    // the checks here decides which single warning is logged.
    if (!hasSubDirectory)
    {
        KalvoSDK::Log::Warn(tag, "Could not find {} directory for family/class", kind);
        return false;
    }
    // path is set before the remaining checks, so it may hold a directory even when the function
    // returns false; use it only after true.
    path = KalvoSDK::PlatformSpecific::CombinePath(FirmwareUpdater::GetBaseDirectory(), subDirectory);
    if (!PathExists(path))
    {
        KalvoSDK::Log::Warn(tag, "Could not find {} directory", kind);
        return false;
    }
    if (!hasPattern)
    {
        KalvoSDK::Log::Warn(tag, "Could not find {} pattern for family/class", kind);
        return false;
    }
    return true;
}
} // namespace

bool FirmwareUpdater::TryGetFirmwareDirectory(DeviceFamilyType family, DeviceClassType deviceClass, std::string& out)
{
    return Choose(FirmwareDirectories(), family, deviceClass, out);
}

bool FirmwareUpdater::TryGetFirmwarePattern(DeviceFamilyType family, DeviceClassType deviceClass, std::string& out)
{
    return Choose(FirmwarePatterns(), family, deviceClass, out);
}

bool FirmwareUpdater::TryGetBootloaderDirectory(DeviceFamilyType family, std::string& out)
{
    // The class is a placeholder: the bootloader tables hold the same entry for all classes, so
    // any class would give this result.
    return Choose(BootloaderDirectories(), family, DeviceClassType::Dongle, out);
}

bool FirmwareUpdater::TryGetBootloaderPattern(DeviceFamilyType family, std::string& out)
{
    return Choose(BootloaderPatterns(), family, DeviceClassType::Dongle, out);
}

FirmwareFileInfo* FirmwareUpdater::FindLatestFirmwareFileInDirectory(std::string directory, std::string pattern)
{
    std::string chosen;
    uint32_t chosenNumber = 0;
    uint32_t chosenTime = 0;
    ScanDirectory(directory, pattern, [&](const std::string& name, const std::smatch& match) {
        // match[0] is the whole match, so size() - 1 is the index of the last group. A pattern
        // with fewer than two groups has no pair to read, and its names are skipped.
        const size_t last = match.size() - 1;
        if (last < 2)
        {
            return;
        }
        uint32_t number = 0;
        uint32_t time = 0;
        // A name whose groups do not read as numbers is skipped.
        if (!ReadNumber(match[last].str(), 16, number) || !ReadNumber(match[last - 1].str(), 0, time))
        {
            return;
        }
        // A name replaces the kept one only if neither value is lower. With number 0x10 and time
        // 1600000000 kept, number 0x11 with time 1500000000 is passed over. When both are equal,
        // the entry listed later wins.
        if (number >= chosenNumber && time >= chosenTime)
        {
            chosen = name;
            chosenNumber = number;
            chosenTime = time;
        }
    });
    // A zero number or time counts as no package, even if a name was chosen. Zero is also the
    // starting value, so the comparison above lets such a name through and this line drops it.
    if (chosen.empty() || chosenNumber == 0 || chosenTime == 0)
    {
        return nullptr;
    }
    // The time in the name is taken as seconds since the system clock's epoch.
    const auto moment = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(chosenTime)));
    return new FirmwareFileInfo(chosen, directory, Version::FromFirmwareNumber(chosenNumber, ""),
                                Definitions::TimestampInfo(moment).ToTimestamp());
}

// The search for names that carry a three-part version and a tag instead of number and time. Null
// and ownership are as in FindLatestFirmwareFileInDirectory.
FirmwareFileInfo* FirmwareUpdater::FindLatestFirmwareFileInDirectoryTarviThree(std::string directory,
                                                                              std::string pattern)
{
    std::string chosen;
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
    std::string tag;
    ScanDirectory(directory, pattern, [&](const std::string& name, const std::smatch& match) {
        const size_t last = match.size() - 1;
        // Needs the three version groups and the tag; a pattern with fewer groups yields nothing.
        if (last < 4)
        {
            return;
        }
        uint32_t values[3] = {0, 0, 0};
        for (size_t group = 0; group < 3; ++group)
        {
            // Base 10 is fixed here, so a leading zero does not switch to octal. The return leaves
            // only this visit, and the scan goes on with the next name.
            if (!ReadNumber(match[group + 1].str(), 10, values[group]))
            {
                return;
            }
        }
        const Version found(values[0], values[1], values[2]);
        // The three parts are compared together as one version. The tag takes no part, so of two
        // packages with the same version but different tags the later listed one is kept.
        if (found >= Version(major, minor, patch))
        {
            chosen = name;
            major = values[0];
            minor = values[1];
            patch = values[2];
            tag = match[last].str();
        }
    });
    // Version 0.0.0 is the starting value and counts as no package.
    if (chosen.empty() || !(Version(major, minor, patch) > Version(0, 0, 0)))
    {
        return nullptr;
    }
    return new FirmwareFileInfo(chosen, directory, Version(major, minor, patch, "", "", tag), Timestamp());
}

FirmwareFileInfo* FirmwareUpdater::FindLatestBootloaderFileInDirectory(std::string directory, std::string pattern)
{
    std::string chosen;
    uint32_t chosenNumber = 0;
    ScanDirectory(directory, pattern, [&](const std::string& name, const std::smatch& match) {
        uint32_t number = 0;
        if (!ReadNumber(match[match.size() - 1].str(), 0, number))
        {
            return;
        }
        if (number >= chosenNumber)
        {
            chosen = name;
            chosenNumber = number;
        }
    });
    // Number 0 counts as no bootloader, the same rule as for firmware.
    if (chosen.empty() || chosenNumber == 0)
    {
        return nullptr;
    }
    return new FirmwareFileInfo(chosen, directory, Version(chosenNumber, 0, 0), Timestamp());
}

// Returns null when updating is unavailable, when the family and class have no directory or
// pattern, when the directory is missing, or when no name in it is usable. Otherwise the caller
// owns the result.
FirmwareFileInfo* FirmwareUpdater::GetFirmwareFileInfo(DeviceFamilyType family, DeviceClassType deviceClass)
{
    // Gives up without a log line, since UpdateFirmwareUpdateAvailability warns when it finds no
    // base directory.
    if (!IsFirmwareUpdatingAvailable())
    {
        return nullptr;
    }
    std::string subDirectory;
    std::string pattern;
    const bool hasSubDirectory = TryGetFirmwareDirectory(family, deviceClass, subDirectory);
    const bool hasPattern = TryGetFirmwarePattern(family, deviceClass, pattern);
    std::string path;
    if (!LocatePackages("GetFirmwareFileInfo", "firmware", hasSubDirectory, subDirectory, hasPattern, path))
    {
        return nullptr;
    }
    // Only this family's names carry a three-part version; the general search would read the wrong
    // groups from them.
    if (family == DeviceFamilyType::Tarvi3)
    {
        return FindLatestFirmwareFileInDirectoryTarviThree(path, pattern);
    }
    return FindLatestFirmwareFileInDirectory(path, pattern);
}

// Takes the same path as GetFirmwareFileInfo, without a device class and with one search for all
// families. The caller owns the result, which is null in the same cases.
FirmwareFileInfo* FirmwareUpdater::GetBootloaderFileInfo(DeviceFamilyType family)
{
    if (!IsFirmwareUpdatingAvailable())
    {
        return nullptr;
    }
    std::string subDirectory;
    std::string pattern;
    const bool hasSubDirectory = TryGetBootloaderDirectory(family, subDirectory);
    const bool hasPattern = TryGetBootloaderPattern(family, pattern);
    std::string path;
    if (!LocatePackages("GetBootloaderFileInfo", "bootloader", hasSubDirectory, subDirectory, hasPattern, path))
    {
        return nullptr;
    }
    return FindLatestBootloaderFileInDirectory(path, pattern);
}

// Blocks the calling thread until the tool has exited, run out of time or been stopped, so call it
// where a long wait is acceptable. The object behind stop must stay alive until this returns.
FirmwareUploadResult FirmwareUpdater::UploadFileToHardware(unsigned long serialNumber, std::string path,
                                                           const KalvoSDK::PlatformSpecific::ChildProcessStop* stop,
                                                           double timeLimitSeconds)
{
    const std::string serial = Definitions::Utils::SerialNumberToHexString(serialNumber, false);
    const std::string tool = KalvoSDK::PlatformSpecific::GetNrfUtil();
    // Must come before the argument list is built, because path is moved from there.
    KalvoSDK::Log::Info("UploadFileToHardware", "Uploading package {} to device {}", path, serial);
    const std::vector<std::string> arguments{tool, "dfu", "serial", "-pkg", std::move(path), "-snr", serial};
    KalvoSDK::PlatformSpecific::ChildProcessLimits limits;
    limits.stop = stop;
    // A limit that is zero, negative, infinite or not a number is not applied, and limits keeps
    // its default.
    if (std::isfinite(timeLimitSeconds) && timeLimitSeconds > 0.0)
    {
        // Capping at 1.0e9 s keeps the conversion within range: that is 1.0e12 ms. The cast drops
        // fractions, so 0.0004 s would become 0 ms and is raised to 1 ms; 2.5 s becomes 2500 ms.
        limits.timeLimit = std::max(std::chrono::milliseconds(1),
                                    std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::duration<double>(std::min(timeLimitSeconds, 1.0e9))));
    }
    const KalvoSDK::PlatformSpecific::ChildProcessResult run = KalvoSDK::PlatformSpecific::RunChildProcess(arguments, limits);
    const FirmwareUploadResult result = Classify(run);
    // Logs the limit as the caller gave it, in seconds, not the converted value.
    LogUpload(run, result, tool, serial, timeLimitSeconds);
    return result;
}
} // namespace Devices
} // namespace HubraLite
