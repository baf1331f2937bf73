#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Landscape/GenericLandscape.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Definitions/Version.h"

namespace HubraLite
{
namespace Definitions
{
// One receiver dongle of the device landscape.
//
// Threads: plain value, no lock; used by one thread at a time.
class DongleLandscapeData
{
public:
    // The net device id starts at 0 (this host).
    DongleLandscapeData(uint32_t id,
                        DeviceClassType classType,
                        DeviceFamilyType familyType,
                        bool isHaptics,
                        Version hardwareVersion,
                        Version firmwareVersion,
                        Timestamp firmwareTimestamp,
                        int32_t channel,
                        DeviceUpdateStatus updateStatus,
                        Timestamp lastSeen,
                        uint32_t leftGloveID,
                        uint32_t rightGloveID);
    DongleLandscapeData(const DongleLandscapeData&) = default;
    DongleLandscapeData& operator=(const DongleLandscapeData&) = default;

    uint32_t GetID() const { return m_ID; }
    DeviceClassType GetClassType() const { return m_ClassType; }
    DeviceFamilyType GetFamilyType() const { return m_FamilyType; }
    bool GetIsHaptics() const { return m_IsHaptics; }
    Version GetHardwareVersion() const { return m_HardwareVersion; }
    Version GetFirmwareVersion() const { return m_FirmwareVersion; }
    Timestamp GetFirmwareTimestamp() const { return m_FirmwareTimestamp; }
    int32_t GetChannel() const { return m_Channel; }
    DeviceUpdateStatus GetUpdateStatus() const { return m_UpdateStatus; }
    Timestamp GetLastSeen() const { return m_LastSeen; }
    // 0 means no glove on that side.
    uint32_t GetLeftGloveID() const { return m_LeftGloveID; }
    void SetLeftGloveID(uint32_t id) { m_LeftGloveID = id; }
    uint32_t GetRightGloveID() const { return m_RightGloveID; }
    void SetRightGloveID(uint32_t id) { m_RightGloveID = id; }
    // 0 means this host; otherwise the remote host the dongle is attached to.
    uint32_t GetNetDeviceID() const { return m_NetDeviceID; }
    void SetNetDeviceID(uint32_t id) { m_NetDeviceID = id; }

private:
    uint32_t m_ID;
    DeviceClassType m_ClassType;
    DeviceFamilyType m_FamilyType;
    bool m_IsHaptics;
    Version m_HardwareVersion;
    Version m_FirmwareVersion;
    Timestamp m_FirmwareTimestamp;
    int32_t m_Channel;
    DeviceUpdateStatus m_UpdateStatus;
    Timestamp m_LastSeen;
    uint32_t m_LeftGloveID;
    uint32_t m_RightGloveID;
    uint32_t m_NetDeviceID = 0;
};

// Calibration levels of one inertial sensor.
//
// Threads: plain value, no lock.
class IMUCalibrationInfo
{
public:
    IMUCalibrationInfo(uint32_t magnetometer, uint32_t accelerometer, uint32_t gyroscope, uint32_t system)
        : m_Magnetometer(magnetometer), m_Accelerometer(accelerometer), m_Gyroscope(gyroscope), m_System(system)
    {
    }

    uint32_t GetMagnetometer() const { return m_Magnetometer; }
    uint32_t GetAccelerometer() const { return m_Accelerometer; }
    uint32_t GetGyroscope() const { return m_Gyroscope; }
    uint32_t GetSystem() const { return m_System; }

private:
    uint32_t m_Magnetometer;
    uint32_t m_Accelerometer;
    uint32_t m_Gyroscope;
    uint32_t m_System;
};

// One glove of the device landscape. An excluded glove stays in the landscape
// but its samples are not processed.
//
// Threads: plain value, no lock; used by one thread at a time.
class GloveLandscapeData
{
public:
    // Every field zero, invalid versions, empty list, and excluded.
    GloveLandscapeData() = default;
    // The net device id starts at 0 (this host).
    GloveLandscapeData(uint32_t id,
                       DeviceClassType classType,
                       DeviceFamilyType familyType,
                       Side side,
                       bool isHaptics,
                       PairedState pairedState,
                       uint32_t dongleID,
                       Version hardwareVersion,
                       Version firmwareVersion,
                       Timestamp firmwareTimestamp,
                       DeviceUpdateStatus updateStatus,
                       uint32_t batteryPercentage,
                       int32_t transmissionStrength,
                       std::vector<IMUCalibrationInfo> imuCalibrationInfo,
                       Timestamp lastSeen,
                       bool excluded);
    GloveLandscapeData(const GloveLandscapeData&) = default;
    GloveLandscapeData(GloveLandscapeData&&) noexcept = default;
    GloveLandscapeData& operator=(const GloveLandscapeData&) = default;
    GloveLandscapeData& operator=(GloveLandscapeData&&) noexcept = default;

    // Every field zero, invalid versions, empty list, not excluded.
    static GloveLandscapeData CreateEmpty();

    uint32_t GetID() const { return m_ID; }
    DeviceClassType GetClassType() const { return m_ClassType; }
    DeviceFamilyType GetFamilyType() const { return m_FamilyType; }
    Side GetSide() const { return m_Side; }
    bool GetIsHaptics() const { return m_IsHaptics; }
    PairedState GetPairedState() const { return m_PairedState; }
    // 0 means no dongle.
    uint32_t GetDongleID() const { return m_DongleID; }
    Version GetHardwareVersion() const { return m_HardwareVersion; }
    Version GetFirmwareVersion() const { return m_FirmwareVersion; }
    Timestamp GetFirmwareTimestamp() const { return m_FirmwareTimestamp; }
    DeviceUpdateStatus GetUpdateStatus() const { return m_UpdateStatus; }
    uint32_t GetBatteryPercentage() const { return m_BatteryPercentage; }
    int32_t GetTransmissionStrength() const { return m_TransmissionStrength; }
    std::vector<IMUCalibrationInfo> GetImuCalibrationInfo() const { return m_ImuCalibrationInfo; }
    Timestamp GetLastSeen() const { return m_LastSeen; }
    bool GetExcluded() const { return m_Excluded; }
    void SetExcluded(bool excluded) { m_Excluded = excluded; }
    // 0 means this host; otherwise the remote host the glove is attached to.
    uint32_t GetNetDeviceID() const { return m_NetDeviceID; }
    void SetNetDeviceID(uint32_t id) { m_NetDeviceID = id; }

private:
    uint32_t m_ID = 0;
    DeviceClassType m_ClassType = DeviceClassType::Unknown;
    DeviceFamilyType m_FamilyType = DeviceFamilyType::Unknown;
    Side m_Side = Side::Invalid;
    bool m_IsHaptics = false;
    PairedState m_PairedState = PairedState::Unknown;
    uint32_t m_DongleID = 0;
    Version m_HardwareVersion;
    Version m_FirmwareVersion;
    Timestamp m_FirmwareTimestamp;
    DeviceUpdateStatus m_UpdateStatus = DeviceUpdateStatus::None;
    uint32_t m_BatteryPercentage = 0;
    int32_t m_TransmissionStrength = 0;
    std::vector<IMUCalibrationInfo> m_ImuCalibrationInfo;
    Timestamp m_LastSeen;
    bool m_Excluded = true;
    uint32_t m_NetDeviceID = 0;
};

// The device piece (kind 1): the dongles and gloves one device source knows,
// each keyed by its id in ascending order. The piece owns its entries.
//
// Threads: no lock. Built and changed by one thread; handed to others only as
// a clone or inside a published landscape, which nobody changes.
class DeviceLandscape : public GenericLandscape
{
public:
    using DongleMap = std::map<uint32_t, std::unique_ptr<DongleLandscapeData>>;
    using GloveMap = std::map<uint32_t, std::unique_ptr<GloveLandscapeData>>;

    explicit DeviceLandscape(std::string id);
    // The source's id and last-seen time and deep copies of all its entries.
    DeviceLandscape(const DeviceLandscape& other);
    DeviceLandscape(DeviceLandscape&&) noexcept = default;
    DeviceLandscape& operator=(const DeviceLandscape& other);
    DeviceLandscape& operator=(DeviceLandscape&&) noexcept = default;
    ~DeviceLandscape() override = default;

    GenericLandscapeType GetType() const override { return GenericLandscapeType::Device; }
    DeviceLandscape* Clone() const override;

    // Takes ownership; an entry already held under the same id is destroyed.
    // A null entry is ignored with an error line.
    void AddDongle(DongleLandscapeData* dongle);
    void AddGlove(GloveLandscapeData* glove);
    // An id that is not held changes nothing.
    void RemoveDongle(uint32_t id);
    void RemoveGlove(uint32_t id);
    // The glove entry of the id, or null.
    const GloveLandscapeData* GetGloveLandscapeDataPtr(uint32_t id) const;

    // Adds deep copies of the other piece's dongles, then of its gloves, each
    // in ascending id order; entries of the other piece replace held ones of
    // the same id. This piece's id and last-seen time stay.
    void Merge(const DeviceLandscape& other);

    DongleMap& GetDongles() { return m_Dongles; }
    const DongleMap& GetDongles() const { return m_Dongles; }
    GloveMap& GetGloves() { return m_Gloves; }
    const GloveMap& GetGloves() const { return m_Gloves; }

private:
    DongleMap m_Dongles;
    GloveMap m_Gloves;
};
} // namespace Definitions
} // namespace HubraLite
