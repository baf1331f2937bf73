#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "tests/support/TestSupport.h"

// Helpers shared by the settings tests: fresh directories inside the test
// process's temporary folder, and whole-file reads and writes.
namespace SettingsTest
{
using Bytes = std::vector<unsigned char>;

// An empty directory below the test's temporary folder, with a trailing slash.
inline std::string FreshDirectory(const std::string& name)
{
    const std::filesystem::path directory = std::filesystem::path(KalvoTest::TempRoot()) / "settings" / name;
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory.string() + "/";
}

inline HubraLite::Definitions::Settings::SettingsLocation LocationAt(const std::string& directory)
{
    HubraLite::Definitions::Settings::SettingsLocation location;
    location.SetDirectory(directory);
    return location;
}

inline Bytes ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names of the entries of a directory, sorted.
inline std::vector<std::string> ListDirectory(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
    {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A settings file: the magic, three version bytes, the compression flag, a
// newline and the body.
inline Bytes SettingsFile(const std::string& magic,
                          unsigned char major,
                          unsigned char minor,
                          unsigned char patch,
                          const std::string& body,
                          unsigned char compressed = 0)
{
    Bytes bytes(magic.begin(), magic.end());
    bytes.insert(bytes.end(), {major, minor, patch, compressed, '\n'});
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Takes ownership of a record handed out as its base, as the derived type;
// null when the record is of another class (it is then deleted).
template <typename Derived>
std::unique_ptr<Derived> Own(HubraLite::Definitions::Settings::BaseSettings* settings)
{
    std::unique_ptr<HubraLite::Definitions::Settings::BaseSettings> owned(settings);
    if (auto* derived = dynamic_cast<Derived*>(owned.get()))
    {
        owned.release();
        return std::unique_ptr<Derived>(derived);
    }
    return nullptr;
}
} // namespace SettingsTest
