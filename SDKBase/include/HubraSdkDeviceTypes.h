/*
 * Glove sample, raw device data, extra device data and device request
 * records of the Kalvo Hubra SDK.
 */
#ifndef HUBRASDK_DEVICE_TYPES_H
#define HUBRASDK_DEVICE_TYPES_H

#include <stdbool.h>
#include <stdint.h>

#include "HubraSdkExport.h"
#include "HubraSdkTypes.h"

#define HUBRASDK_GLOVE_FLEX_COUNT 10          /* flex values of a glove sample */
#define HUBRASDK_GLOVE_IMU_COUNT 6            /* IMU rotations of a glove sample */
#define HUBRASDK_GLOVE_SENSOR_COUNT 5         /* fingertip sensors of a glove */
#define HUBRASDK_MAX_RESPONSE_TEXT_SIZE 256   /* response texts of device requests */
#define HUBRASDK_MAX_WENDRA_RESPONSE_TEXT_SIZE 4096

/**
 * One glove's latest raw sample. Only the group named by rawType holds data;
 * the library does not write the other groups. Filled by the library; there
 * is no initialiser. An application that fills one for
 * Calibration_AddGloveData sets the whole record to zero first, then id,
 * side, familyType, the group of that family (the family picks the group,
 * rawType is not read; each rotation a quaternion, {1, 0, 0, 0} where there
 * is none) and generatedTime, new for each sample (a calibration step skips
 * a sample whose time is that of the one before).
 */
typedef struct Glove
{
    uint32_t id;
    Side side;
    DeviceFamilyType familyType;
    GloveRawType rawType;
    /* GloveRawType_Tarvi: MCP then PIP flex value per finger, thumb to pinky */
    float tarviFlex[HUBRASDK_GLOVE_FLEX_COUNT];
    KalvoQuaternion tarviImus[HUBRASDK_GLOVE_IMU_COUNT];
    uint32_t tarviImuCount;
    /* GloveRawType_Tarvi3 */
    float tarvi3Flex[HUBRASDK_GLOVE_FLEX_COUNT];
    KalvoQuaternion tarvi3Imus[HUBRASDK_GLOVE_IMU_COUNT];
    uint32_t tarvi3SameImuData[HUBRASDK_GLOVE_IMU_COUNT]; /* repeat counter per IMU */
    /* GloveRawType_Lumar */
    KalvoTransform lumarSensors[HUBRASDK_GLOVE_SENSOR_COUNT];
    KalvoQuaternion lumarImu;
    KalvoTimestamp generatedTime; /* when the sample was produced */
} Glove;

/** Calibration state of one IMU as reported by the glove. Default all 0. */
typedef struct IMUCalibrationInfo
{
    uint32_t magnetometer;
    uint32_t accelerometer;
    uint32_t gyroscope;
    uint32_t system;
} IMUCalibrationInfo;

/** One glove's raw sensor frame of the raw device data stream. */
typedef struct RawDeviceData
{
    uint32_t id;          /* glove id */
    uint32_t sensorCount; /* number of valid entries of sensors */
    KalvoTransform sensors[HUBRASDK_GLOVE_SENSOR_COUNT];
    KalvoQuaternion rotation; /* the glove's IMU rotation */
} RawDeviceData;

/** Argument of the raw device data stream callback. */
typedef struct RawDeviceDataInfo
{
    KalvoTimestamp publishTime;
    uint32_t rawDeviceDataCount; /* number of gloves in the stream */
} RawDeviceDataInfo;

/** Extra data of one glove: fingertip end points and wrist rotation. */
typedef struct ExtraDeviceData
{
    uint32_t id;            /* glove id */
    uint32_t endpointCount; /* number of valid entries of endpoints */
    KalvoTransform endpoints[HUBRASDK_GLOVE_SENSOR_COUNT];
    KalvoQuaternion wristRotation;
} ExtraDeviceData;

/** Argument of the extra data stream callback. */
typedef struct ExtraDataInfo
{
    KalvoTimestamp publishTime;
    uint32_t extraDataCount; /* number of gloves in the stream */
    KalvoTimestamp otherTime;
} ExtraDataInfo;

/** Arguments of a pairing request. */
typedef struct PairingArgs
{
    uint32_t value1;
    uint32_t value2;
} PairingArgs;

/** Arguments of a dongle firmware update request. */
typedef struct DongleUpdateArgs
{
    uint32_t value1;
    bool flag1;
} DongleUpdateArgs;

/** Answer of a dongle firmware update request. */
typedef struct DongleUpdateResponse
{
    char text[HUBRASDK_MAX_RESPONSE_TEXT_SIZE];
    uint32_t value1;
    KalvoTimestamp time;
    uint32_t value2;
} DongleUpdateResponse;

/** Arguments of a dongle radio request. */
typedef struct DongleWendraArgs
{
    uint32_t value1;
    bool flag1;
} DongleWendraArgs;

/** Answer of a dongle radio request. */
typedef struct SetWendraDongleResponse
{
    char text[HUBRASDK_MAX_WENDRA_RESPONSE_TEXT_SIZE];
    uint32_t value1;
    uint32_t value2;
} SetWendraDongleResponse;

/** Advertisement of a haptics module. */
typedef struct HapticsModuleAdvertisement
{
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
} HapticsModuleAdvertisement;

/** Arguments of a radio band scan. */
typedef struct BandScanArgs
{
    bool flag1;
    uint32_t value1;
    bool flag2;
    uint32_t value2;
} BandScanArgs;

/** Answer of a host software update request. */
typedef struct UpdateHubraResponse
{
    char text[HUBRASDK_MAX_RESPONSE_TEXT_SIZE];
    Version version;
    bool flag1;
} UpdateHubraResponse;

/** Sets all four states to 0. */
HUBRASDK_API void IMUCalibrationInfo_Init(IMUCalibrationInfo* p_Record);
/** Sets id and count to 0, the five sensors and the rotation to identity. */
HUBRASDK_API void RawDeviceData_Init(RawDeviceData* p_Record);
/** Sets the time and count to 0. */
HUBRASDK_API void RawDeviceDataInfo_Init(RawDeviceDataInfo* p_Record);
/** Sets the end-point count to 0 and the five end points to identity; id and wristRotation are left unchanged. */
HUBRASDK_API void ExtraDeviceData_Init(ExtraDeviceData* p_Record);
/** Sets both times and the count to 0. */
HUBRASDK_API void ExtraDataInfo_Init(ExtraDataInfo* p_Record);
/** Sets both values to 0. */
HUBRASDK_API void PairingArgs_Init(PairingArgs* p_Record);
/** Sets the value to 0 and the flag to true. */
HUBRASDK_API void DongleUpdateArgs_Init(DongleUpdateArgs* p_Record);
/** Empties the text, sets value1 and the time to 0 and value2 to 13. */
HUBRASDK_API void DongleUpdateResponse_Init(DongleUpdateResponse* p_Record);
/** Sets the value to 0 and the flag to false. */
HUBRASDK_API void DongleWendraArgs_Init(DongleWendraArgs* p_Record);
/** Empties the text, sets value1 to 0 and value2 to 9. */
HUBRASDK_API void SetWendraDongleResponse_Init(SetWendraDongleResponse* p_Record);
/** Sets the three values to 0. */
HUBRASDK_API void HapticsModuleAdvertisement_Init(HapticsModuleAdvertisement* p_Record);
/** Sets the flags to false and the values to 0. */
HUBRASDK_API void BandScanArgs_Init(BandScanArgs* p_Record);
/** Empties the text, initialises the version and sets the flag to false. */
HUBRASDK_API void UpdateHubraResponse_Init(UpdateHubraResponse* p_Record);

#endif /* HUBRASDK_DEVICE_TYPES_H */
