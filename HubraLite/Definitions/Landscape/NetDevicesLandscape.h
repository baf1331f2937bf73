#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "HubraLite/Definitions/Landscape/GenericLandscape.h"

namespace HubraLite
{
namespace Definitions
{
// One net device: a host on the network that shares its gloves.
//
// Threads: plain value, no lock.
class NetDeviceLandscapeData
{
public:
    NetDeviceLandscapeData(uint32_t id, std::string name, std::string ip);

    uint32_t GetID() const { return m_ID; }
    // The host name.
    std::string GetName() const { return m_Name; }
    // The host's address.
    std::string GetIP() const { return m_IP; }

private:
    uint32_t m_ID;
    std::string m_Name;
    std::string m_IP;
};

// The net-devices piece (kind 7): net device entries by value, ascending by
// id. Kept by the host-to-host service; not part of a Landscape.
//
// Threads: no lock. Built and changed by one thread; handed on only as a copy.
class NetDevicesLandscape : public GenericLandscape
{
public:
    using NetDeviceMap = std::map<uint32_t, NetDeviceLandscapeData>;

    explicit NetDevicesLandscape(std::string id);
    NetDevicesLandscape(const NetDevicesLandscape&) = default;
    NetDevicesLandscape(NetDevicesLandscape&&) noexcept = default;
    NetDevicesLandscape& operator=(const NetDevicesLandscape&) = default;
    NetDevicesLandscape& operator=(NetDevicesLandscape&&) noexcept = default;
    ~NetDevicesLandscape() override = default;

    GenericLandscapeType GetType() const override { return GenericLandscapeType::NetDevices; }
    NetDevicesLandscape* Clone() const override;

    // A held entry of the same id is overwritten in place; otherwise a copy
    // is inserted.
    void AddNetDeviceLandscapeData(const NetDeviceLandscapeData& netDevice);

    const NetDeviceMap& GetNetDeviceLandscapeData() const { return m_NetDevices; }

private:
    NetDeviceMap m_NetDevices;
};
} // namespace Definitions
} // namespace HubraLite
