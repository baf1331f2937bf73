#pragma once

#include <cstdint>

#include "HubraLite/Devices/LibraryData/LibraryDataType.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
class ILibraryBridge;
}

namespace LibraryData
{
// One event of a device library (a device came or went, a sensor sample
// arrived, a device answered), as a bridge reports it to the device service.
// Records are made with new by a bridge, which sets the source library once
// and hands the record to DeviceService::AddIncomingLibraryData; accepted
// records belong to the device service, refused ones are deleted by the bridge.
//
// Threads: no lock. A record is used by one thread at a time: the producing
// bridge thread until the hand-over, then the device service thread. Apart
// from the source library it does not change after construction.
class BaseLibraryData
{
public:
    explicit BaseLibraryData(uint32_t deviceId) : m_DeviceID(deviceId) {}
    virtual ~BaseLibraryData() = default;

    BaseLibraryData(const BaseLibraryData&) = delete;
    BaseLibraryData& operator=(const BaseLibraryData&) = delete;

    virtual LibraryDataType GetType() const = 0;

    uint32_t GetDeviceID() const { return m_DeviceID; }

    // The bridge that made the record (not owned); null until set.
    void SetSourceLibrary(LibraryBridge::ILibraryBridge* source) { m_SourceLibrary = source; }
    LibraryBridge::ILibraryBridge* GetSourceLibrary() const { return m_SourceLibrary; }

private:
    const uint32_t m_DeviceID;
    LibraryBridge::ILibraryBridge* m_SourceLibrary = nullptr;
};

// The common base of the record classes: a record of one fixed kind.
//
// Threads: as BaseLibraryData.
template <LibraryDataType Type>
class TypedLibraryData : public BaseLibraryData
{
public:
    static constexpr LibraryDataType s_Type = Type;

    LibraryDataType GetType() const override { return Type; }

protected:
    explicit TypedLibraryData(uint32_t deviceId) : BaseLibraryData(deviceId) {}
};
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
