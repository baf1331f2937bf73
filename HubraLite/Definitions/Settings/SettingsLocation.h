#pragma once

#include <map>
#include <string>

#include "HubraLite/Definitions/Settings/SettingsType.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
// Where the settings files of one owner lie and what they are called.
//
// There is no process-wide settings directory. Whoever owns settings files
// owns a location and hands it to the services it creates, which load their
// records with BaseSettings::LoadOrCreate(type, location):
//   - the engine connection keeps one: the default directory, or the
//     application's directory from HubraSdk_SetSettingsLocation (SetDirectory);
//     the engine settings file lies in the same directory (GetFilePath);
//   - each standalone component API makes its own default location and records
//     its standalone file name in it (SetSettingsFileName with
//     BaseSettings::s_StandaloneCalibrationsFileName or
//     s_StandaloneDevicesFileName).
// A record loaded or created for a location keeps a copy of it, so a later
// change of one owner's location, or another component starting up, never
// moves the files of records that already exist, and every new connection
// takes whatever location it was given. The operations without a location
// (BaseSettings::LoadOrCreate(type) and so on) use a fresh Default(): the
// default directory and the default names, never anything another owner set.
//
// The directory is kept as given. It is resolved when a file is used: a
// leading "~/" stands for the home directory, and a directory without a
// trailing slash still names the directory (a slash is put between it and the
// file name).
//
// Plain value without a lock: each copy belongs to the thread that uses it.
// Owners set their location before they create the services that copy it.
class SettingsLocation
{
public:
    // The sub-folder below the user's configuration directory, written with
    // backslashes as the other platforms keep it: Kalvo\Hubra 3\.
    static constexpr const char* s_DefaultKalvoFolder = "Kalvo\\Hubra 3\\";

    // The default directory and the default file names.
    SettingsLocation();

    // A new location with the default directory and the default file names,
    // the directory taken from the environment now.
    static SettingsLocation Default();

    // The directory becomes the configuration directory ($XDG_CONFIG_HOME, or
    // $HOME/.config) followed by Kalvo/Hubra 3/; empty when neither variable
    // is set.
    void SetToDefaultDirectory();

    // The directory becomes the given text unchanged (resolved when used).
    void SetDirectory(std::string directory);

    // The directory as given.
    const std::string& GetDirectory() const { return m_Directory; }

    // The directory as the file system sees it: "~/" replaced by the home
    // directory, ending in a slash. Empty when there is no directory (no
    // configuration directory known, an empty text, or "~/" without a home).
    std::string GetResolvedDirectory() const;

    // The resolved directory followed by the file name; empty when there is
    // no directory.
    std::string GetFilePath(const std::string& fileName) const;

    // Records a file name (without extension) that replaces the default name
    // of the kind, replacing one recorded earlier.
    void SetSettingsFileName(SettingsType type, std::string name);

    // The recorded name of the kind, else the default name of the kind
    // ("HubraLite.Settings.3.1.1.Calibrations" and so on). No extension.
    std::string GetSettingsFileName(SettingsType type) const;

private:
    std::string m_Directory;
    std::map<SettingsType, std::string> m_SettingsFileNames;
};
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
