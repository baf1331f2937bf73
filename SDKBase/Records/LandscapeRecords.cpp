// Initialisers of the landscape records.
#include <cstring>

#include "HubraSdkLandscapeTypes.h"

// Brings a whole landscape to its empty state by walking the tree from the root down to the single
// device, user, skeleton and tracker. Branches that hold an array reset the elements through the
// element's own function and then set the count to 0. An element is therefore already at its
// defaults when the count is later raised over it. Nothing is allocated: the functions write into
// memory the caller owns.
void Landscape_Init(Landscape* p_Record)
{
    DeviceLandscape_Init(&p_Record->gloveDevices);
    UserLandscape_Init(&p_Record->users);
    SkeletonLandscape_Init(&p_Record->skeletons);
    TrackerLandscape_Init(&p_Record->trackers);
    SettingsLandscape_Init(&p_Record->settings);
    NetDevicesLandscape_Init(&p_Record->netDevices);
    TimeLandscape_Init(&p_Record->time);
    // Gestures are present here as a count alone. Their records are not reset by this walk, so
    // whoever provides them calls GestureLandscapeData_Init for them.
    p_Record->gestureCount = 0;
}

void DeviceLandscape_Init(DeviceLandscape* p_Record)
{
    // The loop covers the whole array and does not look at dongleCount, which may hold anything at
    // this point if the record is fresh memory.
    for (DongleLandscapeData& dongle : p_Record->dongles)
    {
        DongleLandscapeData_Init(&dongle);
    }
    p_Record->dongleCount = 0;
    for (GloveLandscapeData& glove : p_Record->gloves)
    {
        GloveLandscapeData_Init(&glove);
    }
    p_Record->gloveCount = 0;
}

void DongleLandscapeData_Init(DongleLandscapeData* p_Record)
{
    p_Record->id = 0;
    p_Record->classType = DeviceClassType_Unknown;
    p_Record->familyType = DeviceFamilyType_Unknown;
    p_Record->isHaptics = false;
    Version_Init(&p_Record->hardwareVersion);
    Version_Init(&p_Record->firmwareVersion);
    KalvoTimestamp_Init(&p_Record->firmwareTimestamp);
    p_Record->value1 = 0;
    p_Record->channel = 0;
    p_Record->updateStatus = UpdateStatusEnum_Unknown;
    KalvoTimestamp_Init(&p_Record->lastSeen);
    // The glove ids start at 0, and so does the id of an unused glove entry. A search for a
    // dongle's glove has to stop at gloveCount, or an id of 0 would match an empty entry.
    p_Record->leftGloveID = 0;
    p_Record->rightGloveID = 0;
    p_Record->value2 = 0;
    p_Record->netDeviceID = 0;
}

void GloveLandscapeData_Init(GloveLandscapeData* p_Record)
{
    p_Record->id = 0;
    p_Record->classType = DeviceClassType_Unknown;
    p_Record->familyType = DeviceFamilyType_Unknown;
    p_Record->side = Side_Invalid;
    p_Record->isHaptics = false;
    // Unknown is kept apart from any statement about pairing: until the glove is filled in,
    // neither this nor the dongleID of 0 says that it is unpaired.
    p_Record->pairedState = DevicePairedState_Unknown;
    p_Record->dongleID = 0;
    Version_Init(&p_Record->hardwareVersion);
    Version_Init(&p_Record->firmwareVersion);
    KalvoTimestamp_Init(&p_Record->firmwareTimestamp);
    p_Record->updateStatus = UpdateStatusEnum_Unknown;
    // This 0 is a default and not a measured empty battery, so it means something only for gloves
    // below gloveCount.
    p_Record->batteryPercentage = 0;
    p_Record->transmissionStrength = 0;
    for (IMUCalibrationInfo& info : p_Record->imuCalibrationInfo)
    {
        IMUCalibrationInfo_Init(&info);
    }
    KalvoTimestamp_Init(&p_Record->lastSeen);
    p_Record->excluded = false;
    p_Record->netDeviceID = 0;
}

void UserLandscape_Init(UserLandscape* p_Record)
{
    for (UserLandscapeData& user : p_Record->users)
    {
        // Runs for every slot, used or not. This is the deepest path of the tree: user, profile,
        // then the profile's measurements and offsets, so larger arrays make resetting a landscape
        // slower.
        UserLandscapeData_Init(&user);
    }
    p_Record->userCount = 0;
}

void UserLandscapeData_Init(UserLandscapeData* p_Record)
{
    p_Record->id = 0;
    std::memset(p_Record->name, 0, sizeof(p_Record->name));
    p_Record->dongleID = 0;
    p_Record->leftGloveID = 0;
    p_Record->rightGloveID = 0;
    UserProfileLandscapeData_Init(&p_Record->profile);
    p_Record->value1 = 0;
}

void SkeletonLandscape_Init(SkeletonLandscape* p_Record)
{
    for (SkeletonLandscapeData& skeleton : p_Record->skeletons)
    {
        SkeletonLandscapeData_Init(&skeleton);
    }
    p_Record->skeletonCount = 0;
}

void SkeletonLandscapeData_Init(SkeletonLandscapeData* p_Record)
{
    p_Record->id = 0;
    // The text is cleared to its end and not just at its first character, so nothing of an earlier
    // session stays behind the terminator if the record is copied as bytes.
    std::memset(p_Record->session, 0, sizeof(p_Record->session));
    p_Record->userId = 0;
    p_Record->type = SkeletonType_Invalid;
    std::memset(p_Record->rootBoneName, 0, sizeof(p_Record->rootBoneName));
    p_Record->scaled = false;
}

void TrackerLandscape_Init(TrackerLandscape* p_Record)
{
    for (TrackerLandscapeData& tracker : p_Record->trackers)
    {
        TrackerLandscapeData_Init(&tracker);
    }
    p_Record->trackerCount = 0;
}

void TrackerLandscapeData_Init(TrackerLandscapeData* p_Record)
{
    // The id is a plain array here, not a TrackerId record as in TrackerData, so it is cleared
    // directly; both ways leave it all zero.
    std::memset(p_Record->id, 0, sizeof(p_Record->id));
    p_Record->type = TrackerType_None;
    p_Record->value1 = 0;
    p_Record->value2 = 0;
    p_Record->flag = false;
    std::memset(p_Record->text1, 0, sizeof(p_Record->text1));
    std::memset(p_Record->text2, 0, sizeof(p_Record->text2));
}

void SettingsLandscape_Init(SettingsLandscape* p_Record)
{
    Version_Init(&p_Record->hubraVersion);
    p_Record->playbackMode = false;
    p_Record->ignoreSessionTimeOuts = false;
    // Each firmware entry carries a timestamp of its own, which FirmwareVersion_Init resets along
    // with the version number.
    FirmwareVersion_Init(&p_Record->firmwareOne);
    FirmwareVersion_Init(&p_Record->firmwareTwo);
    p_Record->recordingMode = false;
    p_Record->flag1 = false;
    p_Record->flag2 = false;
}

void NetDevicesLandscape_Init(NetDevicesLandscape* p_Record)
{
    for (NetDeviceLandscapeData& netDevice : p_Record->netDevices)
    {
        NetDeviceLandscapeData_Init(&netDevice);
    }
    p_Record->netDeviceCount = 0;
}

void NetDeviceLandscapeData_Init(NetDeviceLandscapeData* p_Record)
{
    p_Record->id = 0;
    std::memset(p_Record->hostName, 0, sizeof(p_Record->hostName));
    std::memset(p_Record->ipAddress, 0, sizeof(p_Record->ipAddress));
}

void TimeLandscape_Init(TimeLandscape* p_Record)
{
    for (TimecodeInterface& timecodeInterface : p_Record->interfaces)
    {
        TimecodeInterface_Init(&timecodeInterface);
    }
    p_Record->interfaceCount = 0;
    // The current interface is a record of its own and not an index into the array above, so
    // resetting the array does not reach it.
    TimecodeInterface_Init(&p_Record->currentInterface);
    p_Record->value1 = 0;
    p_Record->value2 = 0;
    p_Record->flag = false;
    // Starts at -1, unlike value1 and value2, so here a 0 is something that was set and not the
    // default.
    p_Record->value3 = -1;
}

void TimecodeInterface_Init(TimecodeInterface* p_Record)
{
    std::memset(p_Record->text1, 0, sizeof(p_Record->text1));
    std::memset(p_Record->text2, 0, sizeof(p_Record->text2));
    // StartTimecodeArgs_Init uses this function too, so a change to the -1 also changes the
    // default of a start request.
    p_Record->value1 = -1;
}

void GestureLandscapeData_Init(GestureLandscapeData* p_Record)
{
    p_Record->id = 0;
    std::memset(p_Record->name, 0, sizeof(p_Record->name));
}
