/*
 * Basic value records and public enumerations of the Kalvo Hubra SDK.
 *
 * Every public record is a plain C structure that the application allocates
 * and the library fills or reads. Records hold no pointers and own nothing;
 * text fields are fixed-size buffers holding a NUL-terminated string of at
 * most (size - 1) characters. Fields use the natural alignment of the C ABI.
 *
 * Each record has an initialiser named <Record>_Init that writes its
 * defaults. Initialisers do not check their pointer: passing a valid record
 * is the caller's duty.
 *
 * Positions are in metres scaled by the unit scale of the coordinate system
 * the application gave; rotations are unit quaternions; joint angles are in
 * degrees.
 */
#ifndef HUBRASDK_TYPES_H
#define HUBRASDK_TYPES_H

#include <stdbool.h>
#include <stdint.h>

#include "HubraSdkExport.h"

/* Sizes of text buffers, including the terminating NUL. */
#define HUBRASDK_MAX_VERSION_TEXT_SIZE 16       /* Version label, sha and tag */
#define HUBRASDK_MAX_VERSION_INFO_SIZE 16       /* KalvoVersion text */
#define HUBRASDK_MAX_HOST_NAME_SIZE 256         /* host names */
#define HUBRASDK_MAX_IP_ADDRESS_SIZE 40         /* network addresses as text */
#define HUBRASDK_MAX_TRACKER_ID_SIZE 32         /* tracker identifiers */
#define HUBRASDK_MAX_SYSTEM_MESSAGE_SIZE 256    /* SystemMessage text */

/* ------------------------------------------------------------------------ */
/* Enumerations. All values are 32-bit.                                      */
/* ------------------------------------------------------------------------ */

/** Side of a hand, glove or chain. */
typedef enum Side
{
    Side_Invalid = 0,
    Side_Left = 1,
    Side_Right = 2,
    Side_Centre = 3,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    Side_MinEnum = (-0x7FFFFFFF - 1),
    Side_MaxEnum = 0x7FFFFFFF
} Side;

/** The axis the viewer looks along, as a signed axis. */
typedef enum AxisView
{
    AxisView_Invalid = 0,
    AxisView_NegativeZ = 1,
    AxisView_NegativeY = 2,
    AxisView_NegativeX = 3,
    AxisView_PositiveX = 4,
    AxisView_PositiveY = 5,
    AxisView_PositiveZ = 6,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    AxisView_MinEnum = (-0x7FFFFFFF - 1),
    AxisView_MaxEnum = 0x7FFFFFFF
} AxisView;

/** The axis that points up, as a signed axis. */
typedef enum AxisPolarity
{
    AxisPolarity_Invalid = 0,
    AxisPolarity_NegativeZ = 1,
    AxisPolarity_NegativeY = 2,
    AxisPolarity_NegativeX = 3,
    AxisPolarity_PositiveX = 4,
    AxisPolarity_PositiveY = 5,
    AxisPolarity_PositiveZ = 6,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    AxisPolarity_MinEnum = (-0x7FFFFFFF - 1),
    AxisPolarity_MaxEnum = 0x7FFFFFFF
} AxisPolarity;

/** The direction in which one coordinate axis points. */
typedef enum AxisDirection
{
    AxisDirection_Invalid = 0,
    AxisDirection_Backward = 1,
    AxisDirection_Left = 2,
    AxisDirection_Down = 3,
    AxisDirection_Up = 4,
    AxisDirection_Right = 5,
    AxisDirection_Forward = 6,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    AxisDirection_MinEnum = (-0x7FFFFFFF - 1),
    AxisDirection_MaxEnum = 0x7FFFFFFF
} AxisDirection;

/** Kind of device. */
typedef enum DeviceClassType
{
    DeviceClassType_Unknown = 0,
    DeviceClassType_Dongle = 1,
    DeviceClassType_Glove = 2,
    DeviceClassType_Glongle = 3,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    DeviceClassType_MinEnum = (-0x7FFFFFFF - 1),
    DeviceClassType_MaxEnum = 0x7FFFFFFF
} DeviceClassType;

/** Product family of a device. */
typedef enum DeviceFamilyType
{
    DeviceFamilyType_Unknown = 0,
    DeviceFamilyType_Tarvi1 = 1,
    DeviceFamilyType_Tarvi2 = 2,
    DeviceFamilyType_TarviX = 3,
    DeviceFamilyType_Veldra = 4,
    DeviceFamilyType_Tarvi3 = 5,
    DeviceFamilyType_NotSupported = 6, /* a family this library does not support */
    DeviceFamilyType_VeldraPro = 7,
    DeviceFamilyType_VeldraProPrecision = 8,
    DeviceFamilyType_VeldraProHaptics = 9,
    DeviceFamilyType_VeldraProPrecisionHaptics = 10,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    DeviceFamilyType_MinEnum = (-0x7FFFFFFF - 1),
    DeviceFamilyType_MaxEnum = 0x7FFFFFFF
} DeviceFamilyType;

/** Pairing state of a glove. */
typedef enum DevicePairedState
{
    DevicePairedState_Unknown = 0,
    DevicePairedState_Paired = 1,   /* paired to a dongle */
    DevicePairedState_Unpaired = 2, /* advertising, not paired */
    DevicePairedState_Pairing = 3   /* a pair request is pending */,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    DevicePairedState_MinEnum = (-0x7FFFFFFF - 1),
    DevicePairedState_MaxEnum = 0x7FFFFFFF
} DevicePairedState;

/** Firmware update state of a device. */
typedef enum UpdateStatusEnum
{
    UpdateStatusEnum_Unknown = 0,                           /* no status yet */
    UpdateStatusEnum_UpToDate = 1,
    UpdateStatusEnum_FirmwareUpdateAvailable = 2,
    UpdateStatusEnum_FirmwareAndBootloaderUpdateAvailable = 3,
    UpdateStatusEnum_UpdateStarted = 4,
    UpdateStatusEnum_UploadingBootloader = 5,
    UpdateStatusEnum_UploadingFirmware = 6,
    UpdateStatusEnum_WaitingForReconnect = 7,
    UpdateStatusEnum_UpdateFailed = 8,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    UpdateStatusEnum_MinEnum = (-0x7FFFFFFF - 1),
    UpdateStatusEnum_MaxEnum = 0x7FFFFFFF
} UpdateStatusEnum;

/** Which sample group of a Glove record holds the data. */
typedef enum GloveRawType
{
    GloveRawType_Tarvi = 0,  /* flex pairs and six IMUs */
    GloveRawType_Tarvi3 = 1, /* ten flex values, six IMUs and six repeat counters */
    GloveRawType_Lumar = 2   /* five sensor transforms and one IMU */,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    GloveRawType_MinEnum = (-0x7FFFFFFF - 1),
    GloveRawType_MaxEnum = 0x7FFFFFFF
} GloveRawType;

/**
 * Index of a joint angle in ErgonomicsData.data, in degrees. Per hand and
 * digit four values: for a finger the spread, then the stretch at the MCP,
 * PIP and DIP joints; for the thumb its four joint angles in the same slots.
 */
typedef enum ErgonomicsDataType
{
    ErgonomicsDataType_LeftThumbMCPSpread = 0,
    ErgonomicsDataType_LeftThumbMCPStretch = 1,
    ErgonomicsDataType_LeftThumbPIPStretch = 2,
    ErgonomicsDataType_LeftThumbDIPStretch = 3,
    ErgonomicsDataType_LeftIndexSpread = 4,
    ErgonomicsDataType_LeftIndexMCPStretch = 5,
    ErgonomicsDataType_LeftIndexPIPStretch = 6,
    ErgonomicsDataType_LeftIndexDIPStretch = 7,
    ErgonomicsDataType_LeftMiddleSpread = 8,
    ErgonomicsDataType_LeftMiddleMCPStretch = 9,
    ErgonomicsDataType_LeftMiddlePIPStretch = 10,
    ErgonomicsDataType_LeftMiddleDIPStretch = 11,
    ErgonomicsDataType_LeftRingSpread = 12,
    ErgonomicsDataType_LeftRingMCPStretch = 13,
    ErgonomicsDataType_LeftRingPIPStretch = 14,
    ErgonomicsDataType_LeftRingDIPStretch = 15,
    ErgonomicsDataType_LeftPinkySpread = 16,
    ErgonomicsDataType_LeftPinkyMCPStretch = 17,
    ErgonomicsDataType_LeftPinkyPIPStretch = 18,
    ErgonomicsDataType_LeftPinkyDIPStretch = 19,
    ErgonomicsDataType_RightThumbMCPSpread = 20,
    ErgonomicsDataType_RightThumbMCPStretch = 21,
    ErgonomicsDataType_RightThumbPIPStretch = 22,
    ErgonomicsDataType_RightThumbDIPStretch = 23,
    ErgonomicsDataType_RightIndexSpread = 24,
    ErgonomicsDataType_RightIndexMCPStretch = 25,
    ErgonomicsDataType_RightIndexPIPStretch = 26,
    ErgonomicsDataType_RightIndexDIPStretch = 27,
    ErgonomicsDataType_RightMiddleSpread = 28,
    ErgonomicsDataType_RightMiddleMCPStretch = 29,
    ErgonomicsDataType_RightMiddlePIPStretch = 30,
    ErgonomicsDataType_RightMiddleDIPStretch = 31,
    ErgonomicsDataType_RightRingSpread = 32,
    ErgonomicsDataType_RightRingMCPStretch = 33,
    ErgonomicsDataType_RightRingPIPStretch = 34,
    ErgonomicsDataType_RightRingDIPStretch = 35,
    ErgonomicsDataType_RightPinkySpread = 36,
    ErgonomicsDataType_RightPinkyMCPStretch = 37,
    ErgonomicsDataType_RightPinkyPIPStretch = 38,
    ErgonomicsDataType_RightPinkyDIPStretch = 39,
    ErgonomicsDataType_Invalid = 40 /* no value; also the number of slots */,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    ErgonomicsDataType_MinEnum = (-0x7FFFFFFF - 1),
    ErgonomicsDataType_MaxEnum = 0x7FFFFFFF
} ErgonomicsDataType;

/** Number of joint-angle slots in ErgonomicsData.data. */
#define HUBRASDK_MAX_ERGONOMICS_DATA 40

/** Role of a chain of a skeleton. */
typedef enum ChainType
{
    ChainType_Invalid = 0,
    ChainType_Arm = 1,
    ChainType_Leg = 2,
    ChainType_Neck = 3,
    ChainType_Spine = 4,
    ChainType_FingerThumb = 5,
    ChainType_FingerIndex = 6,
    ChainType_FingerMiddle = 7,
    ChainType_FingerRing = 8,
    ChainType_FingerPinky = 9,
    ChainType_Pelvis = 10,
    ChainType_Head = 11,
    ChainType_Shoulder = 12,
    ChainType_Hand = 13,
    ChainType_Foot = 14,
    ChainType_Toe = 15,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    ChainType_MinEnum = (-0x7FFFFFFF - 1),
    ChainType_MaxEnum = 0x7FFFFFFF
} ChainType;

/** Kind of node of a skeleton. */
typedef enum NodeType
{
    NodeType_Invalid = 0,
    NodeType_Joint = 1,
    NodeType_Mesh = 2,
    NodeType_Leaf = 3,
    NodeType_Collider = 4,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    NodeType_MinEnum = (-0x7FFFFFFF - 1),
    NodeType_MaxEnum = 0x7FFFFFFF
} NodeType;

/** What moves the hand of a raw skeleton. */
typedef enum HandMotion
{
    HandMotion_None = 0,
    HandMotion_IMU = 1,
    HandMotion_Tracker = 2,
    HandMotion_TrackerRotationOnly = 3,
    HandMotion_Auto = 4,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    HandMotion_MinEnum = (-0x7FFFFFFF - 1),
    HandMotion_MaxEnum = 0x7FFFFFFF
} HandMotion;

/** Kind of skeleton. */
typedef enum SkeletonType
{
    SkeletonType_Invalid = 0,
    SkeletonType_Hand = 1,
    SkeletonType_Body = 2,
    SkeletonType_Both = 3,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    SkeletonType_MinEnum = (-0x7FFFFFFF - 1),
    SkeletonType_MaxEnum = 0x7FFFFFFF
} SkeletonType;

/** What drives a skeleton; selects the target record of SkeletonSettings. */
typedef enum SkeletonTargetType
{
    SkeletonTargetType_None = 0,
    SkeletonTargetType_UserData = 1,      /* a user by user id */
    SkeletonTargetType_UserIndexData = 2, /* a user by user index */
    SkeletonTargetType_AnimationData = 3, /* an animation */
    SkeletonTargetType_GloveData = 4      /* a glove by glove id */,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    SkeletonTargetType_MinEnum = (-0x7FFFFFFF - 1),
    SkeletonTargetType_MaxEnum = 0x7FFFFFFF
} SkeletonTargetType;

/** Position of a node within its finger, from the hand out to the tip. */
typedef enum FingerJointType
{
    FingerJointType_None = 0,
    FingerJointType_Metacarpal = 1,
    FingerJointType_Proximal = 2,
    FingerJointType_Intermediate = 3, /* not used by thumb nodes */
    FingerJointType_Distal = 4,
    FingerJointType_Tip = 5,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    FingerJointType_MinEnum = (-0x7FFFFFFF - 1),
    FingerJointType_MaxEnum = 0x7FFFFFFF
} FingerJointType;

/**
 * Role of a tracker. Only the hand roles are supported; other values name
 * roles this library refuses.
 */
typedef enum TrackerType
{
    TrackerType_None = 0,
    TrackerType_LeftHand = 3,
    TrackerType_RightHand = 4,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    TrackerType_MinEnum = (-0x7FFFFFFF - 1),
    TrackerType_MaxEnum = 0x7FFFFFFF
} TrackerType;

/** Kind of glove calibration profile. */
typedef enum GloveProfileType
{
    GloveProfileType_Invalid = 0,
    GloveProfileType_Veldra = 1,   /* profiles of family Veldra */
    GloveProfileType_VeldraPro = 2 /* profiles of the VeldraPro families */,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    GloveProfileType_MinEnum = (-0x7FFFFFFF - 1),
    GloveProfileType_MaxEnum = 0x7FFFFFFF
} GloveProfileType;

/** Kind of user profile. */
typedef enum ProfileType
{
    ProfileType_Hands = 0,
    ProfileType_FullBody = 1,
    ProfileType_Invalid = 2 /* no valid kind */,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    ProfileType_MinEnum = (-0x7FFFFFFF - 1),
    ProfileType_MaxEnum = 0x7FFFFFFF
} ProfileType;

/** Kind of client that opens the session. */
typedef enum SessionType
{
    SessionType_Unknown = 0,
    SessionType_UnityPlugin = 1,
    SessionType_UnrealPlugin = 2,
    SessionType_SdkClient = 3,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    SessionType_MinEnum = (-0x7FFFFFFF - 1),
    SessionType_MaxEnum = 0x7FFFFFFF
} SessionType;

/** Outcome of a sequence or profile operation. */
typedef enum CompleteType
{
    CompleteType_Succeeded = 0,
    CompleteType_Failed = 1,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    CompleteType_MinEnum = (-0x7FFFFFFF - 1),
    CompleteType_MaxEnum = 0x7FFFFFFF
} CompleteType;

/** Feature named in a feature-usage report. */
typedef enum FeatureUsed
{
    FeatureUsed_Invalid = 0,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    FeatureUsed_MinEnum = (-0x7FFFFFFF - 1),
    FeatureUsed_MaxEnum = 0x7FFFFFFF
} FeatureUsed;

/* ------------------------------------------------------------------------ */
/* Basic value records.                                                      */
/* ------------------------------------------------------------------------ */

/** Two-component vector. Default (0, 0). */
typedef struct KalvoVec2
{
    float x;
    float y;
} KalvoVec2;

/** Three-component vector; positions in metres times the unit scale. Default (0, 0, 0). */
typedef struct KalvoVec3
{
    float x;
    float y;
    float z;
} KalvoVec3;

/** Unit quaternion, w stored first. Default the identity rotation (1, 0, 0, 0). */
typedef struct KalvoQuaternion
{
    float w;
    float x;
    float y;
    float z;
} KalvoQuaternion;

/** Position, rotation and scale. Default: origin, identity, scale (1, 1, 1). */
typedef struct KalvoTransform
{
    KalvoVec3 position;
    KalvoQuaternion rotation;
    KalvoVec3 scale;
} KalvoTransform;

/** RGBA colour, each channel 0 to 1. Default all 0. */
typedef struct Color
{
    float r;
    float g;
    float b;
    float a;
} Color;

/**
 * Packed timestamp: bits 0-9 milliseconds or frame, 10-15 second,
 * 16-21 minute, 22-26 hour, 27-31 day, 32-35 month, 36-55 year, bit 56
 * timecode. 0 means no time. Use HubraSdk_GetTimestampInfo and
 * HubraSdk_SetTimestampInfo to unpack and pack it.
 */
typedef struct KalvoTimestamp
{
    uint64_t time;
} KalvoTimestamp;

/** Unpacked form of a KalvoTimestamp. Default all 0. */
typedef struct KalvoTimestampInfo
{
    uint16_t fraction; /* milliseconds, or frame when timecode is set */
    uint8_t second;
    uint8_t minute;
    uint8_t hour;
    uint8_t day;
    uint8_t month;
    uint32_t year;
    bool timecode;
} KalvoTimestampInfo;

/** Software or hardware version. Default 0.0.0 with empty texts. */
typedef struct Version
{
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
    char label[HUBRASDK_MAX_VERSION_TEXT_SIZE];
    char sha[HUBRASDK_MAX_VERSION_TEXT_SIZE];
    char tag[HUBRASDK_MAX_VERSION_TEXT_SIZE];
} Version;

/** Firmware version number (major above the low byte, minor in the low byte) and build time. */
typedef struct FirmwareVersion
{
    int32_t version;
    KalvoTimestamp timestamp;
} FirmwareVersion;

/** Version text exchanged by the version-compatibility query. Default empty. */
typedef struct KalvoVersion
{
    char versionInfo[HUBRASDK_MAX_VERSION_INFO_SIZE];
} KalvoVersion;

/** A host as reported to the connect and disconnect callbacks and by the host queries. */
typedef struct KalvoHost
{
    char hostName[HUBRASDK_MAX_HOST_NAME_SIZE];
    char ipAddress[HUBRASDK_MAX_IP_ADDRESS_SIZE];
    Version hubraVersion;
} KalvoHost;

/** Text identifier of a tracker. Default empty. */
typedef struct TrackerId
{
    char id[HUBRASDK_MAX_TRACKER_ID_SIZE];
} TrackerId;

/**
 * Application coordinate system given by view axis, up axis and handedness.
 * Default: all axes invalid, unit scale 1 (metres). A coordinate system left
 * at its defaults (no valid view or up axis) is refused when connecting (2).
 */
typedef struct CoordinateSystemVUH
{
    AxisView view;
    AxisPolarity up;
    Side handedness;
    float unitScale;
} CoordinateSystemVUH;

/**
 * Application coordinate system given by the direction of each axis.
 * Default: all axes invalid, unit scale 1 (metres). A coordinate system left
 * at its defaults (no valid axis) is refused when connecting (2).
 */
typedef struct CoordinateSystemDirection
{
    AxisDirection x;
    AxisDirection y;
    AxisDirection z;
    float unitScale;
} CoordinateSystemDirection;

/** A message of the system stream. Default all 0 and empty. */
typedef struct SystemMessage
{
    uint32_t type;
    char info[HUBRASDK_MAX_SYSTEM_MESSAGE_SIZE];
    uint32_t infoUInt;
} SystemMessage;

/* ------------------------------------------------------------------------ */
/* Initialisers.                                                             */
/* ------------------------------------------------------------------------ */

/** Sets x and y to 0. */
HUBRASDK_API void KalvoVec2_Init(KalvoVec2* p_Record);
/** Sets x, y and z to 0. */
HUBRASDK_API void KalvoVec3_Init(KalvoVec3* p_Record);
/** Sets the identity rotation: w 1, x, y, z 0. */
HUBRASDK_API void KalvoQuaternion_Init(KalvoQuaternion* p_Record);
/** Sets position 0, rotation identity and scale (1, 1, 1). */
HUBRASDK_API void KalvoTransform_Init(KalvoTransform* p_Record);
/** Sets all channels to 0. */
HUBRASDK_API void Color_Init(Color* p_Record);
/** Sets the time to 0 (no time). */
HUBRASDK_API void KalvoTimestamp_Init(KalvoTimestamp* p_Record);
/** Sets all fields to 0 and timecode to false. */
HUBRASDK_API void KalvoTimestampInfo_Init(KalvoTimestampInfo* p_Record);
/** Sets major, minor and patch to 0 and empties the texts. */
HUBRASDK_API void Version_Init(Version* p_Record);
/** Sets the version number and the timestamp to 0. */
HUBRASDK_API void FirmwareVersion_Init(FirmwareVersion* p_Record);
/** Makes the text empty; only its first character is written. */
HUBRASDK_API void KalvoVersion_Init(KalvoVersion* p_Record);
/** Empties the host name and address and initialises the version. */
HUBRASDK_API void KalvoHost_Init(KalvoHost* p_Record);
/** Empties the identifier. */
HUBRASDK_API void TrackerId_Init(TrackerId* p_Record);
/** Sets the axes to invalid and the unit scale to 1. */
HUBRASDK_API void CoordinateSystemVUH_Init(CoordinateSystemVUH* p_Record);
/** Sets the axes to invalid and the unit scale to 1. */
HUBRASDK_API void CoordinateSystemDirection_Init(CoordinateSystemDirection* p_Record);
/** Sets the type and value to 0 and empties the text. */
HUBRASDK_API void SystemMessage_Init(SystemMessage* p_Record);

#endif /* HUBRASDK_TYPES_H */
