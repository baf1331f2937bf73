#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Devices/DeviceService.h"
#include "tests/support/TestSupport.h"

namespace KalvoTest
{
// A device service on settings of its own folder in the test's directory; the
// test adds devices before starting it. Stopped before it is deleted.
class ServiceUnderTest
{
public:
    explicit ServiceUnderTest(const std::string& folder)
    {
        const std::string directory = TempRoot() + "/" + folder + "/";
        std::filesystem::remove_all(directory);
        HubraLite::Definitions::Settings::SettingsLocation location;
        location.SetDirectory(directory);
        m_Service = std::make_unique<HubraLite::Devices::DeviceService>(location);
    }
    ~ServiceUnderTest() { m_Service->Stop(true); }

    HubraLite::Devices::DeviceService& operator*() { return *m_Service; }
    HubraLite::Devices::DeviceService* operator->() { return m_Service.get(); }
    HubraLite::Devices::DeviceService* get() { return m_Service.get(); }

private:
    std::unique_ptr<HubraLite::Devices::DeviceService> m_Service;
};
} // namespace KalvoTest
