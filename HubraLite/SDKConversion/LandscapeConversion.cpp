/*
 * Copies landscape records field by field between engine objects and fixed-size C records.
 * LandscapeToWrapper runs the converters of the parts in turn; a list converter stores a clamped
 * count, then converts its entries one by one. The way back covers gloves and users: a glove's
 * enumerations are checked and converted into locals before the engine object is replaced, and
 * lists are rebuilt from a capped count. No state is kept between calls, and a false result
 * towards the public side can leave the destination partly written.
 */
#include "HubraLite/SDKConversion/LandscapeConversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/SDKConversion/SDKConversion.h"
#include "SDKBase/Records/RecordValues.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace SDKConversion
{
namespace
{

// Both ends belong to the range: with first 1 and last 3, the values 1 and 3 pass while 0 and 4 do
// not.
bool InRange(int32_t value, int32_t first, int32_t last)
{
    return value >= first && value <= last;
}

// The engine's number of entries cut to the public array, with the warning
// when it is larger.
uint32_t ClampedCount(size_t count, uint32_t max, const char* tag, fmt::format_string<size_t, uint32_t> message,
                      bool warn = true)
{
    // The comparison uses the full size_t, before the cast, so a huge size cannot wrap to a small
    // count. With max 4, a count of 6 warns and returns 4, while a count of 4 returns 4 without a
    // warning.
    if (count > max)
    {
        if (warn)
        {
            // The message gets the engine's count first and the limit second, so its two
            // placeholders must stand in that order.
            KalvoSDK::Log::Warn(tag, message, count, max);
        }
        return max;
    }
    return static_cast<uint32_t>(count);
}

// GloveLandscapeDataFromWrapper reads this many entries without looking at a count, so the
// assertion below keeps its loop inside the public array should that array be made smaller.
constexpr uint32_t s_ImuCalibrationEntriesRead = 5;
static_assert(s_ImuCalibrationEntriesRead <= HUBRASDK_MAX_IMUS_PER_GLOVE, "the public glove has room for them");
} // namespace

// Engine to public ----------------------------------------------------------

bool DongleLandscapeDataToWrapper(const Definitions::DongleLandscapeData& engine, ::DongleLandscapeData& wrapper)
{
    wrapper.id = engine.GetID();
    // The family is tried only once the class has converted, because || stops at the first
    // failure. On false, the haptics flag and the fields after it keep their previous values.
    if (!DeviceClassTypeToWrapper(engine.GetClassType(), wrapper.classType) ||
        !DeviceFamilyTypeToWrapper(engine.GetFamilyType(), wrapper.familyType))
    {
        return false;
    }
    wrapper.isHaptics = engine.GetIsHaptics();
    VersionToWrapper(engine.GetHardwareVersion(), wrapper.hardwareVersion);
    VersionToWrapper(engine.GetFirmwareVersion(), wrapper.firmwareVersion);
    TimestampToWrapper(engine.GetFirmwareTimestamp(), wrapper.firmwareTimestamp);
    wrapper.value1 = 0;
    wrapper.channel = engine.GetChannel();
    // A failure here comes after the versions and the channel were written, so the record then
    // mixes new values with the previous lastSeen, glove ids and net device id.
    if (!DeviceUpdateStatusToWrapper(engine.GetUpdateStatus(), wrapper.updateStatus))
    {
        return false;
    }
    TimestampToWrapper(engine.GetLastSeen(), wrapper.lastSeen);
    wrapper.leftGloveID = engine.GetLeftGloveID();
    wrapper.rightGloveID = engine.GetRightGloveID();
    wrapper.value2 = 0;
    wrapper.netDeviceID = engine.GetNetDeviceID();
    return true;
}

bool GloveLandscapeDataToWrapper(const Definitions::GloveLandscapeData& engine, ::GloveLandscapeData& wrapper)
{
    wrapper.id = engine.GetID();
    // Class, family and side are tried in that order, and a failure leaves isHaptics and the later
    // fields as the caller passed them.
    if (!DeviceClassTypeToWrapper(engine.GetClassType(), wrapper.classType) ||
        !DeviceFamilyTypeToWrapper(engine.GetFamilyType(), wrapper.familyType) ||
        !SideToWrapper(engine.GetSide(), wrapper.side))
    {
        return false;
    }
    wrapper.isHaptics = engine.GetIsHaptics();
    // Converted before the dongle id is copied, so a refused paired state also leaves the previous
    // dongleID in place.
    if (!DevicePairedStateToWrapper(engine.GetPairedState(), wrapper.pairedState))
    {
        return false;
    }
    wrapper.dongleID = engine.GetDongleID();
    VersionToWrapper(engine.GetHardwareVersion(), wrapper.hardwareVersion);
    VersionToWrapper(engine.GetFirmwareVersion(), wrapper.firmwareVersion);
    TimestampToWrapper(engine.GetFirmwareTimestamp(), wrapper.firmwareTimestamp);
    // Battery, transmission strength, net device id, excluded and lastSeen are written only after
    // this conversion has succeeded.
    if (!DeviceUpdateStatusToWrapper(engine.GetUpdateStatus(), wrapper.updateStatus))
    {
        return false;
    }
    wrapper.batteryPercentage = engine.GetBatteryPercentage();
    wrapper.transmissionStrength = engine.GetTransmissionStrength();
    wrapper.netDeviceID = engine.GetNetDeviceID();
    wrapper.excluded = engine.GetExcluded();
    TimestampToWrapper(engine.GetLastSeen(), wrapper.lastSeen);
    return true;
}

namespace
{
// DeviceLandscapeToWrapper; with warn false the cuts are not logged.
bool ConvertDeviceLandscape(const Definitions::DeviceLandscape& engine, ::DeviceLandscape& wrapper, bool warn)
{
    // Both callers share this tag, but only DeviceLandscapeToWrapper passes warn as true, so the
    // name in the log line fits.
    static constexpr const char* s_Tag = "DeviceLandscapeToWrapper";

    const auto& dongles = engine.GetDongles();
    // The count is stored before the entries are converted and is not lowered when one fails, so
    // after false it can exceed the number of entries written.
    wrapper.dongleCount = ClampedCount(dongles.size(), HUBRASDK_MAX_DONGLES, s_Tag,
                                       "Dongle count of {} is greater than the max allowed of {}", warn);
    uint32_t index = 0;
    // The iterator walks the engine's container while index walks the public array. With five
    // dongles and room for three, slots 0 to 2 are filled and the other two dongles are dropped.
    for (auto it = dongles.begin(); it != dongles.end() && index < wrapper.dongleCount; ++it, ++index)
    {
        // The null test comes first so that an empty pointer is not dereferenced. A null entry
        // ends the whole conversion, and the gloves are then left untouched.
        if (!it->second || !DongleLandscapeDataToWrapper(*it->second, wrapper.dongles[index]))
        {
            return false;
        }
    }

    const auto& gloves = engine.GetGloves();
    wrapper.gloveCount = ClampedCount(gloves.size(), HUBRASDK_MAX_GLOVES, s_Tag,
                                      "Glove count of {} is greater than the max allowed of {}", warn);
    // index is shared by both loops and must restart at 0, otherwise the gloves would begin at the
    // slot where the dongles ended.
    index = 0;
    for (auto it = gloves.begin(); it != gloves.end() && index < wrapper.gloveCount; ++it, ++index)
    {
        if (!it->second || !GloveLandscapeDataToWrapper(*it->second, wrapper.gloves[index]))
        {
            return false;
        }
    }
    return true;
}
} // namespace

bool DeviceLandscapeToWrapper(const Definitions::DeviceLandscape& engine, ::DeviceLandscape& wrapper)
{
    return ConvertDeviceLandscape(engine, wrapper, true);
}

bool InterHubraDeviceLandscapeToWrapper(const Definitions::DeviceLandscape& engine, ::DeviceLandscape& wrapper)
{
    // The conversion does not write slots past the counts, so this call is what replaces older
    // entries in a reused record.
    DeviceLandscape_Init(&wrapper);
    return ConvertDeviceLandscape(engine, wrapper, false);
}

bool UserLandscapeDataToWrapper(const Definitions::UserLandscapeData& engine, ::UserLandscapeData& wrapper)
{
    wrapper.id = engine.GetID();
    // sizeof gives the capacity of the whole buffer because name is an array member; for a pointer
    // it would give the pointer's size.
    StringToCharPtr(engine.GetName(), wrapper.name, sizeof(wrapper.name));
    wrapper.dongleID = engine.GetDongleID();
    wrapper.leftGloveID = engine.GetLeftGloveID();
    wrapper.rightGloveID = engine.GetRightGloveID();
    return true;
}

bool UserLandscapeToWrapper(const Definitions::UserLandscape& engine, ::UserLandscape& wrapper)
{
    const auto& users = engine.GetUserLandscapeData();
    wrapper.userCount = ClampedCount(users.size(), HUBRASDK_MAX_USERS, "UserLandscapeToWrapper",
                                     "User count of {} is greater than the max allowed of {}");
    for (uint32_t index = 0; index < wrapper.userCount; ++index)
    {
        // The landscape never holds a null entry; one would stop the list here.
        if (!users[index] || !UserLandscapeDataToWrapper(*users[index], wrapper.users[index]))
        {
            return false;
        }
    }
    return true;
}

bool SkeletonLandscapeDataToWrapper(const Definitions::SkeletonLandscapeData& engine, ::SkeletonLandscapeData& wrapper)
{
    wrapper.id = engine.GetID();
    // The temporary string lives until the end of the statement, long enough for the copy. Session
    // 42 becomes the text 42.
    StringToCharPtr(std::to_string(engine.GetSession()), wrapper.session, sizeof(wrapper.session));
    wrapper.userId = engine.GetUserID();
    // An unknown type leaves the id, session and user id written, and the root bone name and
    // scaled flag unchanged.
    if (!SkeletonTypeToWrapper(engine.GetSkeletonType(), wrapper.type))
    {
        return false;
    }
    StringToCharPtr(engine.GetRootBoneName(), wrapper.rootBoneName, sizeof(wrapper.rootBoneName));
    wrapper.scaled = engine.GetScaled();
    return true;
}

bool SkeletonLandscapeToWrapper(const Definitions::SkeletonLandscape& engine, ::SkeletonLandscape& wrapper)
{
    const auto& skeletons = engine.GetSkeletonLandscapeDataPtr();
    wrapper.skeletonCount = ClampedCount(skeletons.size(), HUBRASDK_MAX_SKELETONS, "SkeletonLandscapeToWrapper",
                                         "Landscape's skeletonCount {} is more than the max of {}");
    uint32_t index = 0;
    for (auto it = skeletons.begin(); it != skeletons.end() && index < wrapper.skeletonCount; ++it, ++index)
    {
        // Entries are held by value here, unlike the dongles and gloves, so there is no null to
        // test.
        if (!SkeletonLandscapeDataToWrapper(it->second, wrapper.skeletons[index]))
        {
            return false;
        }
    }
    return true;
}

bool TrackerLandscapeDataToWrapper(const Definitions::TrackerLandscapeData& engine, ::TrackerLandscapeData& wrapper)
{
    StringToCharPtr(engine.GetID(), wrapper.id, sizeof(wrapper.id));
    // The id is copied before the type is tried, so it is written even when the result is false.
    return TrackerTypeToWrapper(engine.GetType(), wrapper.type);
}

bool TrackerLandscapeToWrapper(const Definitions::TrackerLandscape& engine, ::TrackerLandscape& wrapper)
{
    const auto& trackers = engine.GetTrackerLandscapeDataPtr();
    wrapper.trackerCount = ClampedCount(trackers.size(), HUBRASDK_MAX_TRACKERS, "TrackerLandscapeToWrapper",
                                        "Landscape's trackerCount {} is more than the max of {}");
    for (uint32_t index = 0; index < wrapper.trackerCount; ++index)
    {
        if (!TrackerLandscapeDataToWrapper(trackers[index], wrapper.trackers[index]))
        {
            return false;
        }
    }
    return true;
}

bool SettingsLandscapeToWrapper(const Definitions::SettingsLandscape& engine, ::SettingsLandscape& wrapper)
{
    // None of these copies reports a failure, so the result is true in every case and
    // LandscapeToWrapper cannot stop at the settings.
    VersionToWrapper(engine.GetKalvoHubraVersion(), wrapper.hubraVersion);
    wrapper.playbackMode = engine.GetPlaybackMode();
    wrapper.ignoreSessionTimeOuts = engine.GetIgnoreSessionTimeOuts();
    FirmwareVersionToWrapper(engine.GetFirmwareVersionOne(), wrapper.firmwareOne);
    FirmwareVersionToWrapper(engine.GetFirmwareVersionTwo(), wrapper.firmwareTwo);
    wrapper.recordingMode = engine.GetRecordingMode();
    return true;
}

bool NetDeviceLandscapeDataToWrapper(const Definitions::NetDeviceLandscapeData& engine,
                                     ::NetDeviceLandscapeData& wrapper)
{
    wrapper.id = engine.GetID();
    StringToCharPtr(engine.GetName(), wrapper.hostName, sizeof(wrapper.hostName));
    StringToCharPtr(engine.GetIP(), wrapper.ipAddress, sizeof(wrapper.ipAddress));
    return true;
}

bool NetDeviceLandscapeToWrapper(const Definitions::NetDevicesLandscape& engine, ::NetDevicesLandscape& wrapper)
{
    const auto& netDevices = engine.GetNetDeviceLandscapeData();
    // The minimum is taken on size_t before narrowing: a size of 4294967297 cast first would
    // become 1 instead of the maximum.
    wrapper.netDeviceCount = static_cast<uint32_t>(std::min<size_t>(netDevices.size(), HUBRASDK_MAX_NET_DEVICES));
    uint32_t index = 0;
    for (auto it = netDevices.begin(); it != netDevices.end() && index < wrapper.netDeviceCount; ++it, ++index)
    {
        // The result can be dropped because the entry converter returns true on its only path.
        NetDeviceLandscapeDataToWrapper(it->second, wrapper.netDevices[index]);
    }
    return true;
}

bool CopyGestureLandcapeDataToWrapper(const Definitions::GestureLandscapeData& engine, ::GestureLandscapeData& wrapper)
{
    GestureLandscapeData_Init(&wrapper);
    wrapper.id = engine.GetID();
    StringToCharPtr(engine.GetName(), wrapper.name, sizeof(wrapper.name));
    return true;
}

bool LandscapeToWrapper(const Definitions::Landscape& engine, ::Landscape& wrapper)
{
    // Must come before the parts: the list converters write only the slots below their count and
    // an absent part writes nothing, so both rely on these defaults.
    Landscape_Init(&wrapper);
    // A part the engine landscape does not carry keeps its defaults.
    if (engine.GetGloveDevices() != nullptr &&
        !DeviceLandscapeToWrapper(*engine.GetGloveDevices(), wrapper.gloveDevices))
    {
        return false;
    }
    // A failure here returns with the glove devices already written, while skeletons, trackers,
    // settings and the gesture count still have their initial values.
    if (engine.GetUsers() != nullptr && !UserLandscapeToWrapper(*engine.GetUsers(), wrapper.users))
    {
        return false;
    }
    if (engine.GetSkeletons() != nullptr && !SkeletonLandscapeToWrapper(*engine.GetSkeletons(), wrapper.skeletons))
    {
        return false;
    }
    if (engine.GetTrackers() != nullptr && !TrackerLandscapeToWrapper(*engine.GetTrackers(), wrapper.trackers))
    {
        return false;
    }
    if (engine.GetSettings() != nullptr && !SettingsLandscapeToWrapper(*engine.GetSettings(), wrapper.settings))
    {
        return false;
    }
    // Only the number of gestures is stored, without a clamp. The entries are converted by
    // CopyGestureLandcapeDataToWrapper, one per call, which this function does not use.
    wrapper.gestureCount = engine.GetGestures() != nullptr
                               ? static_cast<uint32_t>(engine.GetGestures()->GetGestureLandscapeData().size())
                               : 0;
    return true;
}

// Public to engine ----------------------------------------------------------

bool GloveLandscapeDataFromWrapper(const ::GloveLandscapeData& wrapper, Definitions::GloveLandscapeData& engine)
{
    // Checked as numbers first, so that only values inside the tables reach
    // the enumeration conversions.
    const int32_t family = EnumNumber(wrapper.familyType);
    // Family 6 lies inside 0 to 10 but is refused on its own, so 5 and 7 pass while 6 and 11 do
    // not. The side starts at 1, the other ranges at 0.
    if (!InRange(EnumNumber(wrapper.classType), 0, 3) || !InRange(family, 0, 10) || family == 6 ||
        !InRange(EnumNumber(wrapper.side), 1, 3) || !InRange(EnumNumber(wrapper.pairedState), 0, 3) ||
        !InRange(EnumNumber(wrapper.updateStatus), 0, 8))
    {
        return false;
    }

    Definitions::DeviceClassType classType{};
    Definitions::DeviceFamilyType familyType{};
    Definitions::Side side{};
    Definitions::PairedState pairedState{};
    Definitions::DeviceUpdateStatus updateStatus{};
    // The results go to locals, so a conversion that still fails here leaves engine as it was.
    if (!DeviceClassTypeFromWrapper(wrapper.classType, classType) ||
        !DeviceFamilyTypeFromWrapper(wrapper.familyType, familyType) || !SideFromWrapper(wrapper.side, side) ||
        !DevicePairedStateFromWrapper(wrapper.pairedState, pairedState) ||
        !DeviceUpdateStatusFromWrapper(wrapper.updateStatus, updateStatus))
    {
        return false;
    }

    Definitions::Version hardwareVersion;
    Definitions::Version firmwareVersion;
    Definitions::Timestamp firmwareTimestamp;
    Definitions::Timestamp lastSeen;
    VersionFromWrapper(wrapper.hardwareVersion, hardwareVersion);
    VersionFromWrapper(wrapper.firmwareVersion, firmwareVersion);
    TimestampFromWrapper(wrapper.firmwareTimestamp, firmwareTimestamp);
    TimestampFromWrapper(wrapper.lastSeen, lastSeen);

    std::vector<Definitions::IMUCalibrationInfo> imuCalibrationInfo;
    imuCalibrationInfo.reserve(s_ImuCalibrationEntriesRead);
    // The vector gets one entry for each slot read, whatever the slot holds, so its size is the
    // same for every glove.
    for (uint32_t index = 0; index < s_ImuCalibrationEntriesRead; ++index)
    {
        const IMUCalibrationInfo& imu = wrapper.imuCalibrationInfo[index];
        imuCalibrationInfo.emplace_back(imu.magnetometer, imu.accelerometer, imu.gyroscope, imu.system);
    }

    // The glove is replaced in one assignment after the last check, which is what keeps it
    // unchanged on a refusal. Arguments go by position, and the two versions share a type, so
    // swapping them would compile without an error.
    engine = Definitions::GloveLandscapeData(wrapper.id, classType, familyType, side, wrapper.isHaptics, pairedState,
                                             wrapper.dongleID, hardwareVersion, firmwareVersion, firmwareTimestamp,
                                             updateStatus, wrapper.batteryPercentage, wrapper.transmissionStrength,
                                             std::move(imuCalibrationInfo), lastSeen, wrapper.excluded);
    return true;
}

bool DeviceLandscapeFromWrapper(const ::DeviceLandscape& wrapper, Definitions::DeviceLandscape& engine)
{
    // The id is read from the old landscape before the assignment replaces it. The former entries
    // are gone afterwards, even when gloveCount is 0.
    engine = Definitions::DeviceLandscape(engine.GetID());
    const uint32_t count = std::min<uint32_t>(wrapper.gloveCount, HUBRASDK_MAX_GLOVES);
    for (uint32_t index = 0; index < count; ++index)
    {
        // A refused glove is deleted by the unique_ptr at the end of its round. An accepted one is
        // released to the landscape, so that the unique_ptr does not delete it as well.
        auto glove = std::make_unique<Definitions::GloveLandscapeData>();
        // A refused glove would only add an id-0 entry of defaults, which
        // stands for no glove at all; it is left out.
        if (GloveLandscapeDataFromWrapper(wrapper.gloves[index], *glove))
        {
            engine.AddGlove(glove.release());
        }
    }
    return true;
}

bool UserLandscapeDataFromWrapper(const ::UserLandscapeData& wrapper, Definitions::UserLandscapeData** engine)
{
    // Guards the write through the pointer and is the sole refusal: the ids are taken as they are,
    // without a range check.
    if (engine == nullptr)
    {
        return false;
    }
    *engine = new Definitions::UserLandscapeData(wrapper.id, CharArrayToString(wrapper.name), wrapper.dongleID,
                                                 wrapper.leftGloveID, wrapper.rightGloveID);
    return true;
}

bool UserLandscapeFromWrapper(const ::UserLandscape& wrapper, Definitions::UserLandscape** engine)
{
    if (engine == nullptr)
    {
        return false;
    }
    // The unique_ptr frees the landscape if a later allocation throws, and the caller's pointer is
    // set only once the last user has been added.
    auto users = std::make_unique<Definitions::UserLandscape>(std::string(), false);
    const uint32_t count = std::min<uint32_t>(wrapper.userCount, HUBRASDK_MAX_USERS);
    for (uint32_t index = 0; index < count; ++index)
    {
        Definitions::UserLandscapeData* user = nullptr;
        // The result needs no test: the call fails only for a null out pointer, and &user is not
        // null, so user is set before it is added.
        UserLandscapeDataFromWrapper(wrapper.users[index], &user);
        users->AddUserLandscapeData(user);
    }
    *engine = users.release();
    return true;
}
} // namespace SDKConversion
} // namespace HubraLite
