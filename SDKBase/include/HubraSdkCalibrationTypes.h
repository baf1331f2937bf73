/*
 * Glove calibration, glove profile, tracker and user profile records of the
 * Kalvo Hubra SDK.
 */
#ifndef HUBRASDK_CALIBRATION_TYPES_H
#define HUBRASDK_CALIBRATION_TYPES_H

#include <stdbool.h>
#include <stdint.h>

#include "HubraSdkExport.h"
#include "HubraSdkTypes.h"

#define HUBRASDK_MAX_CALIBRATION_TITLE_SIZE 64
#define HUBRASDK_MAX_CALIBRATION_DESCRIPTION_SIZE 256
#define HUBRASDK_PROFILE_FINGER_COUNT 4          /* index, middle, ring, pinky */
#define HUBRASDK_MAX_FINGER_PROPORTIONS 3
#define HUBRASDK_MAX_FINGER_CURVE_POINTS 50
#define HUBRASDK_MAX_MEASUREMENTS 20
#define HUBRASDK_MAX_MEASUREMENT_TEXT_SIZE 64
#define HUBRASDK_MAX_TRACKER_OFFSETS 16
#define HUBRASDK_MAX_TRACKER_DIRECTIONS 16
#define HUBRASDK_MAX_EXTRA_TRACKER_OFFSETS 4
#define HUBRASDK_CALIBRATION_DATA_VALUE_COUNT 20

/** Result written by the set-glove-calibration functions. */
typedef enum SetGloveCalibrationReturnCode
{
    SetGloveCalibrationReturnCode_Unknown = 0,
    SetGloveCalibrationReturnCode_Success = 1,       /* the profile was applied */
    SetGloveCalibrationReturnCode_InvalidProfile = 6 /* the bytes are not a glove profile */,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    SetGloveCalibrationReturnCode_MinEnum = (-0x7FFFFFFF - 1),
    SetGloveCalibrationReturnCode_MaxEnum = 0x7FFFFFFF
} SetGloveCalibrationReturnCode;

/**
 * Kind of tracker offset. Only offsets of the hands are supported; other
 * values are refused.
 */
typedef enum TrackerOffsetType
{
    TrackerOffsetType_None = 0,
    TrackerOffsetType_LeftHand = 3,
    TrackerOffsetType_RightHand = 4,
    TrackerOffsetType_LeftHandSecondary = 14,
    TrackerOffsetType_RightHandSecondary = 15,
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    TrackerOffsetType_MinEnum = (-0x7FFFFFFF - 1),
    TrackerOffsetType_MaxEnum = 0x7FFFFFFF
} TrackerOffsetType;

/** The glove to calibrate. */
typedef struct GloveCalibrationArgs
{
    uint32_t gloveId;
} GloveCalibrationArgs;

/** One step of a glove's calibration. */
typedef struct GloveCalibrationStepArgs
{
    uint32_t gloveId;
    uint32_t stepIndex;
} GloveCalibrationStepArgs;

/** One calibration step as shown to the user; time is the step's duration in seconds. */
typedef struct GloveCalibrationStepData
{
    uint32_t index;
    char title[HUBRASDK_MAX_CALIBRATION_TITLE_SIZE];
    char description[HUBRASDK_MAX_CALIBRATION_DESCRIPTION_SIZE];
    float time;
} GloveCalibrationStepData;

/** Fitted curve of one finger's fingertip sensor: up to 50 points with one normal each. */
typedef struct VeldraFingerCurve
{
    KalvoVec3 center;
    uint32_t pointCount; /* number of valid points and normals */
    KalvoVec3 points[HUBRASDK_MAX_FINGER_CURVE_POINTS];
    KalvoVec3 normals[HUBRASDK_MAX_FINGER_CURVE_POINTS];
} VeldraFingerCurve;

/** Calibration of one finger of a Veldra glove. */
typedef struct VeldraFingerProfile
{
    KalvoVec3 mcpPosition;
    KalvoVec2 minMaxRange;
    VeldraFingerCurve fingerCurve;
    uint32_t proportionsCount; /* number of valid proportions */
    float proportions[HUBRASDK_MAX_FINGER_PROPORTIONS];
    float cmcProportion;
    KalvoQuaternion sensorRotationOffset;
    KalvoVec3 coilToTipOffset;
} VeldraFingerProfile;

/** Calibration of the thumb of a Veldra glove. */
typedef struct VeldraThumbProfile
{
    KalvoVec3 cmcPosition;
    KalvoVec3 defaultPose;
    uint32_t proportionsCount; /* number of valid proportions */
    float proportions[HUBRASDK_MAX_FINGER_PROPORTIONS];
    KalvoVec3 coilToTipOffset;
} VeldraThumbProfile;

/** Calibration profile of a Veldra glove. */
typedef struct VeldraProfile
{
    KalvoQuaternion wristRotationOffset;
    float palmWidth;
    VeldraFingerProfile fingers[HUBRASDK_PROFILE_FINGER_COUNT]; /* index, middle, ring, pinky */
    VeldraThumbProfile thumb;
} VeldraProfile;

/** Calibration of one finger of a VeldraPro glove. */
typedef struct VeldraProFingerProfile
{
    KalvoVec3 mcpPosition;
    KalvoVec3 cmcPosition;
    float fingerLength;
    uint32_t proportionsCount; /* number of valid proportions */
    float proportions[HUBRASDK_MAX_FINGER_PROPORTIONS];
    KalvoQuaternion sensorRotationOffset;
    float sensorYOffset;
    float sensorZOffset;
} VeldraProFingerProfile;

/** Calibration of the thumb of a VeldraPro glove. */
typedef struct VeldraProThumbProfile
{
    KalvoVec3 cmcPosition;
    float fingerLength;
    uint32_t proportionsCount; /* number of valid proportions */
    float proportions[HUBRASDK_MAX_FINGER_PROPORTIONS];
    KalvoQuaternion sensorRotationOffset;
    float sensorYOffset;
    float sensorZOffset;
} VeldraProThumbProfile;

/** Calibration profile of a VeldraPro glove. The thumb stands before the fingers. */
typedef struct VeldraProProfile
{
    KalvoVec3 wristPosition;
    KalvoQuaternion wristRotationOffset;
    VeldraProThumbProfile thumb;
    VeldraProFingerProfile fingers[HUBRASDK_PROFILE_FINGER_COUNT]; /* index, middle, ring, pinky */
} VeldraProProfile;

/** One glove's calibration profile; profileType tells which part is valid. */
typedef struct GloveProfile
{
    Side side;
    GloveProfileType profileType;
    KalvoTimestamp timestamp; /* when the profile was created */
    VeldraProfile veldraProfile;       /* valid for GloveProfileType_Veldra */
    VeldraProProfile veldraProProfile; /* valid for GloveProfileType_VeldraPro */
} GloveProfile;

/** One tracker sample sent by the application; position in metres times the unit scale. */
typedef struct TrackerData
{
    KalvoTimestamp time;
    TrackerId trackerId;
    uint32_t value1;
    bool flag;
    TrackerType trackerType;
    KalvoQuaternion rotation;
    KalvoVec3 position;
    uint32_t value2;
} TrackerData;

/** Offset of a tracker from the hand it is worn on. */
typedef struct TrackerOffset
{
    TrackerOffsetType entryType;
    KalvoVec3 translation;
    KalvoQuaternion rotation;
} TrackerOffset;

/** Direction data of a calibration profile. */
typedef struct TrackerDirection
{
    uint32_t value;
    KalvoVec3 vector1;
    KalvoVec3 vector2;
    KalvoVec3 vector3;
} TrackerDirection;

/** One body measurement of a user profile. */
typedef struct Measurement
{
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
    uint32_t value4;
    char text[HUBRASDK_MAX_MEASUREMENT_TEXT_SIZE];
} Measurement;

/** Additional tracker offset of a user profile. */
typedef struct ExtraTrackerOffset
{
    uint32_t value1;
    uint32_t value2;
} ExtraTrackerOffset;

/** A user's profile: measurements and tracker offsets. */
typedef struct UserProfileLandscapeData
{
    uint32_t value1;
    Measurement measurements[HUBRASDK_MAX_MEASUREMENTS];
    TrackerOffset trackerOffsets[HUBRASDK_MAX_TRACKER_OFFSETS];
    ExtraTrackerOffset extraTrackerOffsets[HUBRASDK_MAX_EXTRA_TRACKER_OFFSETS];
    KalvoTimestamp time1;
    KalvoTimestamp time2;
} UserProfileLandscapeData;

/** Data of the older calibration functions. */
typedef struct CalibrationData
{
    uint32_t values[HUBRASDK_CALIBRATION_DATA_VALUE_COUNT];
} CalibrationData;

/** Arguments of the older calibration functions. */
typedef struct CalibrationArgs
{
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
    uint32_t value4;
    CalibrationData data;
} CalibrationArgs;

/** Arguments of starting a Lumar calibration. */
typedef struct StartLumarCalibrationArgs
{
    uint32_t value1;
    uint32_t value2;
} StartLumarCalibrationArgs;

/** Arguments of one step of a Lumar calibration. */
typedef struct StartLumarCalibrationStepArgs
{
    uint32_t value1;
    uint32_t value2;
} StartLumarCalibrationStepArgs;

/** A user's calibration profile: tracker offsets, directions and measurements. */
typedef struct CalibrationProfile
{
    TrackerOffset offsets[HUBRASDK_MAX_TRACKER_OFFSETS];
    TrackerDirection directions[HUBRASDK_MAX_TRACKER_DIRECTIONS];
    Measurement measurements[HUBRASDK_MAX_MEASUREMENTS];
} CalibrationProfile;

/** Arguments of assigning a profile to a user. */
typedef struct UserProfileArgs
{
    uint32_t value1;
    UserProfileLandscapeData profile;
} UserProfileArgs;

/** Sets the glove id to 0. */
HUBRASDK_API void GloveCalibrationArgs_Init(GloveCalibrationArgs* p_Record);
/** Sets the glove id and step index to 0. */
HUBRASDK_API void GloveCalibrationStepArgs_Init(GloveCalibrationStepArgs* p_Record);
/** Sets index and time to 0 and empties title and description. */
HUBRASDK_API void GloveCalibrationStepData_Init(GloveCalibrationStepData* p_Record);
/** Sets side, type and time to 0 and initialises both profile parts. */
HUBRASDK_API void GloveProfile_Init(GloveProfile* p_Record);
/** Sets the wrist offset to identity, the palm width to 0 and initialises fingers and thumb. */
HUBRASDK_API void VeldraProfile_Init(VeldraProfile* p_Record);
/** Sets the finger's defaults; only the first proportion is written, the other two are left unchanged. */
HUBRASDK_API void VeldraFingerProfile_Init(VeldraFingerProfile* p_Record);
/** Sets center and count to 0 and the first point and normal to 0; the other points and normals are left unchanged. */
HUBRASDK_API void VeldraFingerCurve_Init(VeldraFingerCurve* p_Record);
/** Sets the thumb's defaults; only the first proportion is written. */
HUBRASDK_API void VeldraThumbProfile_Init(VeldraThumbProfile* p_Record);
/** Sets the wrist to 0 and identity and initialises thumb and fingers. */
HUBRASDK_API void VeldraProProfile_Init(VeldraProProfile* p_Record);
/** Sets the finger's defaults; only the first proportion is written, the other two are left unchanged. */
HUBRASDK_API void VeldraProFingerProfile_Init(VeldraProFingerProfile* p_Record);
/** Sets the thumb's defaults; only the first proportion is written. */
HUBRASDK_API void VeldraProThumbProfile_Init(VeldraProThumbProfile* p_Record);
/** Sets time, id, values and type to 0 or empty, the rotation to identity and the position to 0. */
HUBRASDK_API void TrackerData_Init(TrackerData* p_Record);
/** Sets the type to 0, the translation to 0 and the rotation to identity. */
HUBRASDK_API void TrackerOffset_Init(TrackerOffset* p_Record);
/** Sets the value and the three vectors to 0. */
HUBRASDK_API void TrackerDirection_Init(TrackerDirection* p_Record);
/** Sets the four values to 0 and empties the text. */
HUBRASDK_API void Measurement_Init(Measurement* p_Record);
/** Sets both values to 0. */
HUBRASDK_API void ExtraTrackerOffset_Init(ExtraTrackerOffset* p_Record);
/** Sets the value and times to 0 and initialises every measurement and offset. */
HUBRASDK_API void UserProfileLandscapeData_Init(UserProfileLandscapeData* p_Record);
/** Sets the twenty values to 0. */
HUBRASDK_API void CalibrationData_Init(CalibrationData* p_Record);
/** Sets value4 to 0 and initialises the data; value1 to value3 are left unchanged. */
HUBRASDK_API void CalibrationArgs_Init(CalibrationArgs* p_Record);
/** Sets both values to 0. */
HUBRASDK_API void StartLumarCalibrationArgs_Init(StartLumarCalibrationArgs* p_Record);
/** Sets both values to 0. */
HUBRASDK_API void StartLumarCalibrationStepArgs_Init(StartLumarCalibrationStepArgs* p_Record);
/** Initialises each offset and direction pairwise, then the measurements. */
HUBRASDK_API void CalibrationProfile_Init(CalibrationProfile* p_Record);
/** Sets the value to 0 and initialises the profile. */
HUBRASDK_API void UserProfileArgs_Init(UserProfileArgs* p_Record);

#endif /* HUBRASDK_CALIBRATION_TYPES_H */
