// Fuzzes the reading of the engine settings file, which the user may edit by
// hand, and of the device settings files' body: the first byte chooses the
// file (even: the engine's JSON text, odd: a device settings file of version
// 3.1.1 holding the rest as its JSON body).
//
// Whatever the text, reading must give a record the engine can use and save:
// a finite casingCompensation, a maker vendor id other than 0, an upload time
// limit above 0 and at most an hour; and every value it did not read must be
// named with what was found, what the key takes and what was done instead.
// Anything else (a crash, an exception, an unusable value) is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Definitions/Settings/SettingsValues.h"
#include "HubraLite/FileLoader/SettingsLoader.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "SDKBase/Log.h"

namespace
{
namespace SettingsFiles = HubraLite::Definitions::Settings;

void Quiet(int, const char*, uint32_t) {}

void CheckUnread(const SettingsFiles::UnreadSettingsValues& unread)
{
    for (const SettingsFiles::UnreadSettingsValue& value : unread)
    {
        if (value.key.empty() || value.found.empty() || value.expected.empty() || value.outcome.empty())
        {
            std::abort();
        }
    }
}

void FuzzEngineFile(const std::string& text)
{
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(text, root, true) || !root.isObject())
    {
        return;
    }
    SettingsFiles::UnreadSettingsValues unread;
    const std::unique_ptr<HubraLite::Settings::HubraLiteSettings> settings(
        HubraLite::Settings::HubraLiteSettings::FromJSON(root, unread));
    if (settings == nullptr || !std::isfinite(settings->GetEstimationSystemSettingsPtr()->m_CasingCompensation.load()))
    {
        std::abort();
    }
    CheckUnread(unread);
    (void)settings->ToJSON();
}

void FuzzDeviceFile(const std::string& body)
{
    const std::string magic = HubraLite::FileLoader::SettingsLoader::s_DeviceSettingsFileHeader;
    std::vector<unsigned char> bytes(magic.begin(), magic.end());
    bytes.insert(bytes.end(), {3, 1, 1, 0});
    bytes.insert(bytes.end(), body.begin(), body.end());
    SettingsFiles::BaseSettings* read = nullptr;
    if (!HubraLite::FileLoader::SettingsLoader::FromFile(bytes, &read))
    {
        return;
    }
    const std::unique_ptr<SettingsFiles::BaseSettings> owned(read);
    const auto* devices = dynamic_cast<const SettingsFiles::DeviceSettings*>(read);
    if (devices == nullptr || devices->GetMakerVendorID() == 0 || !(devices->GetFirmwareUploadTimeLimitSeconds() > 0.0) ||
        !(devices->GetFirmwareUploadTimeLimitSeconds() <= SettingsFiles::DeviceSettings::s_MaxFirmwareUploadTimeLimitSeconds))
    {
        std::abort();
    }
    CheckUnread(devices->GetUnreadValues());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool s_Quiet = (KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&Quiet)), true);
    (void)s_Quiet;
    if (size == 0)
    {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0)
    {
        FuzzEngineFile(text);
    }
    else
    {
        FuzzDeviceFile(text);
    }
    return 0;
}
