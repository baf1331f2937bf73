#pragma once

// A device library for the firmware tests: it hands in the test's records and
// lets every device into bootloader mode.
#include <memory>
#include <string>

#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"

namespace KalvoApiTest
{
// Threads: the test thread sends; the device service thread calls; no state.
class BootloaderBridge final : public HubraLite::Devices::LibraryBridge::ILibraryBridge
{
public:
    std::string GetName() const override { return "BootloaderBridge"; }
    bool Init() override { return true; }
    bool SendToBootloaderMode(uint32_t /*deviceId*/) override { return true; }
    bool Send(std::unique_ptr<HubraLite::Devices::LibraryData::BaseLibraryData> record)
    {
        return HandOver(std::move(record));
    }
};
} // namespace KalvoApiTest
