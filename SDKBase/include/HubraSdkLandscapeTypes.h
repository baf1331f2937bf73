/*
 * Landscape records of the Kalvo Hubra SDK: the periodic snapshot of
 * devices, users, skeletons, trackers, settings, net devices and time
 * sources. Every list is a fixed array with a count of valid entries.
 */
#ifndef HUBRASDK_LANDSCAPE_TYPES_H
#define HUBRASDK_LANDSCAPE_TYPES_H

#include <stdbool.h>
#include <stdint.h>

#include "HubraSdkCalibrationTypes.h"
#include "HubraSdkDeviceTypes.h"
#include "HubraSdkExport.h"
#include "HubraSdkTypes.h"

#define HUBRASDK_MAX_DONGLES 16
#define HUBRASDK_MAX_GLOVES 32
#define HUBRASDK_MAX_IMUS_PER_GLOVE 6
#define HUBRASDK_MAX_USERS 16
#define HUBRASDK_MAX_USER_NAME_SIZE 64
#define HUBRASDK_MAX_SKELETONS 32
#define HUBRASDK_MAX_SESSION_TEXT_SIZE 256
#define HUBRASDK_MAX_NODE_NAME_SIZE 256
#define HUBRASDK_MAX_TRACKERS 128
#define HUBRASDK_MAX_TRACKER_TEXT_SIZE 32
#define HUBRASDK_MAX_NET_DEVICES 16
#define HUBRASDK_MAX_TIMECODE_INTERFACES 32
#define HUBRASDK_MAX_TIMECODE_TEXT_SIZE 64
#define HUBRASDK_MAX_GESTURE_NAME_SIZE 64

/** One dongle of the device landscape. */
typedef struct DongleLandscapeData
{
    uint32_t id;
    DeviceClassType classType;
    DeviceFamilyType familyType;
    bool isHaptics;
    Version hardwareVersion;
    Version firmwareVersion;
    KalvoTimestamp firmwareTimestamp;
    uint32_t value1;
    int32_t channel; /* radio channel */
    UpdateStatusEnum updateStatus;
    KalvoTimestamp lastSeen;
    uint32_t leftGloveID;  /* 0 when none */
    uint32_t rightGloveID; /* 0 when none */
    uint32_t value2;
    uint32_t netDeviceID; /* 0 when the dongle is local */
} DongleLandscapeData;

/** One glove of the device landscape. */
typedef struct GloveLandscapeData
{
    uint32_t id;
    DeviceClassType classType;
    DeviceFamilyType familyType;
    Side side;
    bool isHaptics;
    DevicePairedState pairedState;
    uint32_t dongleID;
    Version hardwareVersion;
    Version firmwareVersion;
    KalvoTimestamp firmwareTimestamp;
    UpdateStatusEnum updateStatus;
    uint32_t batteryPercentage;
    int32_t transmissionStrength;
    IMUCalibrationInfo imuCalibrationInfo[HUBRASDK_MAX_IMUS_PER_GLOVE];
    KalvoTimestamp lastSeen;
    bool excluded;
    uint32_t netDeviceID; /* 0 when the glove is local */
} GloveLandscapeData;

/** Dongles and gloves. */
typedef struct DeviceLandscape
{
    DongleLandscapeData dongles[HUBRASDK_MAX_DONGLES];
    uint32_t dongleCount;
    GloveLandscapeData gloves[HUBRASDK_MAX_GLOVES];
    uint32_t gloveCount;
} DeviceLandscape;

/** One user with the dongle and gloves assigned to it. */
typedef struct UserLandscapeData
{
    uint32_t id;
    char name[HUBRASDK_MAX_USER_NAME_SIZE];
    uint32_t dongleID;
    uint32_t leftGloveID;
    uint32_t rightGloveID;
    UserProfileLandscapeData profile;
    uint32_t value1;
} UserLandscapeData;

/** Users. */
typedef struct UserLandscape
{
    UserLandscapeData users[HUBRASDK_MAX_USERS];
    uint32_t userCount;
} UserLandscape;

/** One loaded skeleton. */
typedef struct SkeletonLandscapeData
{
    uint32_t id;
    char session[HUBRASDK_MAX_SESSION_TEXT_SIZE]; /* id of the loading session as decimal text */
    uint32_t userId;
    SkeletonType type;
    char rootBoneName[HUBRASDK_MAX_NODE_NAME_SIZE];
    bool scaled;
} SkeletonLandscapeData;

/** Loaded skeletons. */
typedef struct SkeletonLandscape
{
    SkeletonLandscapeData skeletons[HUBRASDK_MAX_SKELETONS];
    uint32_t skeletonCount;
} SkeletonLandscape;

/** One tracker. */
typedef struct TrackerLandscapeData
{
    char id[HUBRASDK_MAX_TRACKER_ID_SIZE];
    TrackerType type;
    uint32_t value1;
    uint32_t value2;
    bool flag;
    char text1[HUBRASDK_MAX_TRACKER_TEXT_SIZE];
    char text2[HUBRASDK_MAX_TRACKER_TEXT_SIZE];
} TrackerLandscapeData;

/** Trackers. */
typedef struct TrackerLandscape
{
    TrackerLandscapeData trackers[HUBRASDK_MAX_TRACKERS];
    uint32_t trackerCount;
} TrackerLandscape;

/** Engine version and mode flags. */
typedef struct SettingsLandscape
{
    Version hubraVersion;
    bool playbackMode;
    bool ignoreSessionTimeOuts;
    FirmwareVersion firmwareOne;
    FirmwareVersion firmwareTwo;
    bool recordingMode;
    bool flag1;
    bool flag2;
} SettingsLandscape;

/** One net device found on the network. */
typedef struct NetDeviceLandscapeData
{
    uint32_t id;
    char hostName[HUBRASDK_MAX_HOST_NAME_SIZE];
    char ipAddress[HUBRASDK_MAX_IP_ADDRESS_SIZE];
} NetDeviceLandscapeData;

/** Net devices found on the network. */
typedef struct NetDevicesLandscape
{
    uint32_t netDeviceCount;
    NetDeviceLandscapeData netDevices[HUBRASDK_MAX_NET_DEVICES];
} NetDevicesLandscape;

/** One timecode interface; value1 is -1 when unset. */
typedef struct TimecodeInterface
{
    char text1[HUBRASDK_MAX_TIMECODE_TEXT_SIZE];
    char text2[HUBRASDK_MAX_TIMECODE_TEXT_SIZE];
    int32_t value1;
} TimecodeInterface;

/** Time sources. */
typedef struct TimeLandscape
{
    TimecodeInterface interfaces[HUBRASDK_MAX_TIMECODE_INTERFACES];
    uint32_t interfaceCount;
    TimecodeInterface currentInterface;
    uint32_t value1;
    uint32_t value2;
    bool flag;
    int32_t value3;
} TimeLandscape;

/** One gesture the engine knows. */
typedef struct GestureLandscapeData
{
    uint32_t id;
    char name[HUBRASDK_MAX_GESTURE_NAME_SIZE];
} GestureLandscapeData;

/** Everything the engine knows, handed to the landscape stream callback. */
typedef struct Landscape
{
    DeviceLandscape gloveDevices;
    UserLandscape users;
    SkeletonLandscape skeletons;
    TrackerLandscape trackers;
    SettingsLandscape settings;
    NetDevicesLandscape netDevices;
    TimeLandscape time;
    uint32_t gestureCount; /* read the gestures with the gesture landscape query */
} Landscape;

/** Initialises the seven parts and sets the gesture count to 0. */
HUBRASDK_API void Landscape_Init(Landscape* p_Record);
/** Initialises every dongle and glove entry and sets both counts to 0. */
HUBRASDK_API void DeviceLandscape_Init(DeviceLandscape* p_Record);
/** Sets every field to 0, false or empty. */
HUBRASDK_API void DongleLandscapeData_Init(DongleLandscapeData* p_Record);
/** Sets every field to 0, false or empty and initialises the six IMU entries. */
HUBRASDK_API void GloveLandscapeData_Init(GloveLandscapeData* p_Record);
/** Initialises every user entry and sets the count to 0. */
HUBRASDK_API void UserLandscape_Init(UserLandscape* p_Record);
/** Sets ids and value to 0, empties the name and initialises the profile. */
HUBRASDK_API void UserLandscapeData_Init(UserLandscapeData* p_Record);
/** Initialises every skeleton entry and sets the count to 0. */
HUBRASDK_API void SkeletonLandscape_Init(SkeletonLandscape* p_Record);
/** Sets every field to 0, false or empty. */
HUBRASDK_API void SkeletonLandscapeData_Init(SkeletonLandscapeData* p_Record);
/** Initialises every tracker entry and sets the count to 0. */
HUBRASDK_API void TrackerLandscape_Init(TrackerLandscape* p_Record);
/** Sets every field to 0, false or empty. */
HUBRASDK_API void TrackerLandscapeData_Init(TrackerLandscapeData* p_Record);
/** Initialises the version and both firmware versions and sets the flags to false. */
HUBRASDK_API void SettingsLandscape_Init(SettingsLandscape* p_Record);
/** Initialises every net device entry and sets the count to 0. */
HUBRASDK_API void NetDevicesLandscape_Init(NetDevicesLandscape* p_Record);
/** Sets the id to 0 and empties both texts. */
HUBRASDK_API void NetDeviceLandscapeData_Init(NetDeviceLandscapeData* p_Record);
/** Initialises every interface, sets counts and values to 0, the flag to false and value3 to -1. */
HUBRASDK_API void TimeLandscape_Init(TimeLandscape* p_Record);
/** Empties both texts and sets value1 to -1. */
HUBRASDK_API void TimecodeInterface_Init(TimecodeInterface* p_Record);
/** Sets the id to 0 and empties the name. */
HUBRASDK_API void GestureLandscapeData_Init(GestureLandscapeData* p_Record);

#endif /* HUBRASDK_LANDSCAPE_TYPES_H */
