// Defaults written by the public record initialisers, checked by table: every
// row fills a record with a byte pattern, runs the record's initialiser and
// checks each field's default, and that the fields the initialiser leaves
// alone still hold the pattern.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraSdkCalibrationTypes.h"
#include "HubraSdkDeviceTypes.h"
#include "HubraSdkLandscapeTypes.h"
#include "HubraSdkPeerTypes.h"
#include "HubraSdkSkeletonSetupTypes.h"
#include "HubraSdkSkeletonTypes.h"
#include "HubraSdkTypes.h"

namespace
{
// Nonzero in every byte, so a field that should become 0 but is skipped shows up: a 32-bit integer
// reads 0xABABABAB and a float about -1.2e-12, which is not equal to 0.0f.
constexpr unsigned char s_Pattern = 0xAB;
// Kept by hand. Adding or removing a row in InitCases means changing this number too, or
// HasOneRowPerInitialiser fails.
constexpr size_t s_InitialiserCount = 144;

// Compares bytes, not values: a field left alone may hold a bit pattern that
// is not a valid value of its type.
template <typename T>
::testing::AssertionResult HoldsPattern(const T& field)
{
    // The bytes of an object may be read through unsigned char whatever its type, so this also
    // works for bools and enums whose pattern value must not be read as such.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&field);
    for (size_t index = 0; index < sizeof(T); ++index)
    {
        if (bytes[index] != s_Pattern)
        {
            // Stops at the first changed byte and names its offset; returning an AssertionResult
            // lets EXPECT_TRUE print that text.
            return ::testing::AssertionFailure() << "byte " << index << " was overwritten";
        }
    }
    return ::testing::AssertionSuccess();
}

// Looks only at the first character, which is enough for an empty C string; the characters after
// it may still hold the pattern. Taking the array by reference keeps a plain pointer from being
// passed by mistake.
template <size_t N>
void ExpectEmpty(const char (&text)[N])
{
    EXPECT_EQ(text[0], '\0');
}

// ---------------------------------------------------------------------------
// Expected defaults, one overload per record; nested records reuse them.
// ---------------------------------------------------------------------------

void CheckDefaults(const KalvoVec2& record)
{
    // The overloads are ordinary functions calling one another, so the overload for a nested
    // record has to be declared above the one that uses it. New records go after the ones they
    // contain.
    EXPECT_EQ(record.x, 0.0f);
    EXPECT_EQ(record.y, 0.0f);
}

void CheckDefaults(const KalvoVec3& record)
{
    EXPECT_EQ(record.x, 0.0f);
    EXPECT_EQ(record.y, 0.0f);
    EXPECT_EQ(record.z, 0.0f);
}

void CheckDefaults(const KalvoQuaternion& record)
{
    // Identity with w first in memory.
    float inMemoryOrder[4];
    // Reads the first four floats as they lie in the record, so a reordering of the members fails
    // here even if every member still has the right value by name. Identity must read 1, 0, 0, 0.
    std::memcpy(inMemoryOrder, &record, sizeof(inMemoryOrder));
    EXPECT_EQ(inMemoryOrder[0], 1.0f);
    EXPECT_EQ(inMemoryOrder[1], 0.0f);
    EXPECT_EQ(inMemoryOrder[2], 0.0f);
    EXPECT_EQ(inMemoryOrder[3], 0.0f);
    EXPECT_EQ(record.w, 1.0f);
}

// The scale is checked by component because its default is 1, while the overload for KalvoVec3
// expects 0.
void CheckDefaults(const KalvoTransform& record)
{
    CheckDefaults(record.position);
    CheckDefaults(record.rotation);
    EXPECT_EQ(record.scale.x, 1.0f);
    EXPECT_EQ(record.scale.y, 1.0f);
    EXPECT_EQ(record.scale.z, 1.0f);
}

// The fourth component is 0 like the other three, not 1.
void CheckDefaults(const Color& record)
{
    EXPECT_EQ(record.r, 0.0f);
    EXPECT_EQ(record.g, 0.0f);
    EXPECT_EQ(record.b, 0.0f);
    EXPECT_EQ(record.a, 0.0f);
}

void CheckDefaults(const KalvoTimestamp& record)
{
    EXPECT_EQ(record.time, 0u);
}

// Day and month are 0 as well, so the default is not a calendar date and cannot be mistaken for a
// real one.
void CheckDefaults(const KalvoTimestampInfo& record)
{
    EXPECT_EQ(record.fraction, 0u);
    EXPECT_EQ(record.second, 0u);
    EXPECT_EQ(record.minute, 0u);
    EXPECT_EQ(record.hour, 0u);
    EXPECT_EQ(record.day, 0u);
    EXPECT_EQ(record.month, 0u);
    EXPECT_EQ(record.year, 0u);
    EXPECT_FALSE(record.timecode);
}

// The three texts are checked by their first character only, so the initialiser may either clear
// them whole or just end them at the start.
void CheckDefaults(const Version& record)
{
    EXPECT_EQ(record.major, 0u);
    EXPECT_EQ(record.minor, 0u);
    EXPECT_EQ(record.patch, 0u);
    ExpectEmpty(record.label);
    ExpectEmpty(record.sha);
    ExpectEmpty(record.tag);
}

void CheckDefaults(const FirmwareVersion& record)
{
    EXPECT_EQ(record.version, 0);
    CheckDefaults(record.timestamp);
}

// Here the bytes behind the first character are part of the contract: the initialiser ends the
// text and touches nothing else. Clearing the whole array would fail, also where another record
// nests this one and reuses this overload.
void CheckDefaults(const KalvoVersion& record)
{
    EXPECT_EQ(record.versionInfo[0], '\0');
    // sizeof gives bytes, which equals the number of characters only while each takes one byte.
    // The loop starts at 1 because character 0 was written.
    for (size_t index = 1; index < sizeof(record.versionInfo); ++index)
    {
        EXPECT_TRUE(HoldsPattern(record.versionInfo[index])) << "character " << index;
    }
}

void CheckDefaults(const KalvoHost& record)
{
    ExpectEmpty(record.hostName);
    ExpectEmpty(record.ipAddress);
    CheckDefaults(record.hubraVersion);
}

void CheckDefaults(const TrackerId& record)
{
    ExpectEmpty(record.id);
}

// The axes and the handedness start invalid, so a caller has to choose them, while the unit scale
// starts at 1 and not 0. DefaultCoordinateSystemsHaveOnlyAUnitScale checks the same with values
// set beforehand.
void CheckDefaults(const CoordinateSystemVUH& record)
{
    EXPECT_EQ(record.view, AxisView_Invalid);
    EXPECT_EQ(record.up, AxisPolarity_Invalid);
    EXPECT_EQ(record.handedness, Side_Invalid);
    EXPECT_EQ(record.unitScale, 1.0f);
}

void CheckDefaults(const CoordinateSystemDirection& record)
{
    EXPECT_EQ(record.x, AxisDirection_Invalid);
    EXPECT_EQ(record.y, AxisDirection_Invalid);
    EXPECT_EQ(record.z, AxisDirection_Invalid);
    EXPECT_EQ(record.unitScale, 1.0f);
}

void CheckDefaults(const SystemMessage& record)
{
    EXPECT_EQ(record.type, 0u);
    ExpectEmpty(record.info);
    EXPECT_EQ(record.infoUInt, 0u);
}

// Devices.

void CheckDefaults(const IMUCalibrationInfo& record)
{
    EXPECT_EQ(record.magnetometer, 0u);
    EXPECT_EQ(record.accelerometer, 0u);
    EXPECT_EQ(record.gyroscope, 0u);
    EXPECT_EQ(record.system, 0u);
}

// The count is 0, yet every sensor slot must hold a default transform, with scale 1 and an
// identity rotation. An initialiser that only reset the count, or zeroed the array, would fail.
void CheckDefaults(const RawDeviceData& record)
{
    EXPECT_EQ(record.id, 0u);
    EXPECT_EQ(record.sensorCount, 0u);
    for (const KalvoTransform& sensor : record.sensors)
    {
        CheckDefaults(sensor);
    }
    CheckDefaults(record.rotation);
}

void CheckDefaults(const RawDeviceDataInfo& record)
{
    CheckDefaults(record.publishTime);
    EXPECT_EQ(record.rawDeviceDataCount, 0u);
}

// A partly initialised record: the id and the wrist rotation keep what the caller had, while the
// count and every endpoint are reset. Code that creates such a record has to set those two itself,
// since the initialiser gives them no value.
void CheckDefaults(const ExtraDeviceData& record)
{
    EXPECT_TRUE(HoldsPattern(record.id));
    EXPECT_EQ(record.endpointCount, 0u);
    for (const KalvoTransform& endpoint : record.endpoints)
    {
        CheckDefaults(endpoint);
    }
    // An identity rotation here would be a failure, although the rotations of other records get
    // one.
    EXPECT_TRUE(HoldsPattern(record.wristRotation));
}

void CheckDefaults(const ExtraDataInfo& record)
{
    CheckDefaults(record.publishTime);
    EXPECT_EQ(record.extraDataCount, 0u);
    CheckDefaults(record.otherTime);
}

void CheckDefaults(const PairingArgs& record)
{
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.value2, 0u);
}

void CheckDefaults(const DongleUpdateArgs& record)
{
    EXPECT_EQ(record.value1, 0u);
    // On by default, unlike flag1 of DongleWendraArgs, which has the same two fields.
    EXPECT_TRUE(record.flag1);
}

void CheckDefaults(const DongleUpdateResponse& record)
{
    ExpectEmpty(record.text);
    EXPECT_EQ(record.value1, 0u);
    CheckDefaults(record.time);
    // A nonzero default, and not the one of SetWendraDongleResponse, which has 9 in its value2;
    // the two initialisers cannot share a constant.
    EXPECT_EQ(record.value2, 13u);
}

void CheckDefaults(const DongleWendraArgs& record)
{
    EXPECT_EQ(record.value1, 0u);
    EXPECT_FALSE(record.flag1);
}

void CheckDefaults(const SetWendraDongleResponse& record)
{
    ExpectEmpty(record.text);
    EXPECT_EQ(record.value1, 0u);
    // Differs from the 13 that DongleUpdateResponse expects in the field of the same name.
    EXPECT_EQ(record.value2, 9u);
}

void CheckDefaults(const HapticsModuleAdvertisement& record)
{
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.value2, 0u);
    EXPECT_EQ(record.value3, 0u);
}

// The flags and numbers alternate in the record, so the checks follow that order to make a missing
// field easy to see.
void CheckDefaults(const BandScanArgs& record)
{
    EXPECT_FALSE(record.flag1);
    EXPECT_EQ(record.value1, 0u);
    EXPECT_FALSE(record.flag2);
    EXPECT_EQ(record.value2, 0u);
}

void CheckDefaults(const UpdateHubraResponse& record)
{
    ExpectEmpty(record.text);
    CheckDefaults(record.version);
    EXPECT_FALSE(record.flag1);
}

// Calibration, glove profiles, trackers and user profiles.

void CheckDefaults(const GloveCalibrationArgs& record)
{
    EXPECT_EQ(record.gloveId, 0u);
}

void CheckDefaults(const GloveCalibrationStepArgs& record)
{
    EXPECT_EQ(record.gloveId, 0u);
    EXPECT_EQ(record.stepIndex, 0u);
}

void CheckDefaults(const GloveCalibrationStepData& record)
{
    EXPECT_EQ(record.index, 0u);
    ExpectEmpty(record.title);
    ExpectEmpty(record.description);
    EXPECT_EQ(record.time, 0.0f);
}

// Only the first point and the first normal are written, although pointCount is 0. The remaining
// entries keep the pattern, so a caller may not read past the entries it has filled in itself.
void CheckDefaults(const VeldraFingerCurve& record)
{
    CheckDefaults(record.center);
    EXPECT_EQ(record.pointCount, 0u);
    CheckDefaults(record.points[0]);
    CheckDefaults(record.normals[0]);
    // Starts at 1, as entry 0 was checked above; points and normals are covered in one pass
    // because both arrays are indexed up to the same limit.
    for (size_t index = 1; index < HUBRASDK_MAX_FINGER_CURVE_POINTS; ++index)
    {
        EXPECT_TRUE(HoldsPattern(record.points[index])) << "point " << index;
        EXPECT_TRUE(HoldsPattern(record.normals[index])) << "normal " << index;
    }
}

// Shared by the finger and thumb profiles, whose arrays may differ in length: N is deduced from
// the array passed in. Entry 0 must be 0 and everything behind it untouched, the same rule that
// the finger curve follows.
template <size_t N>
void ExpectFirstProportionOnly(const float (&proportions)[N])
{
    EXPECT_EQ(proportions[0], 0.0f);
    for (size_t index = 1; index < N; ++index)
    {
        EXPECT_TRUE(HoldsPattern(proportions[index])) << "proportion " << index;
    }
}

// The nested curve and the proportions are both written only in part, so this record still
// contains pattern bytes after initialisation. An initialiser that cleared the whole record first
// would fail here.
void CheckDefaults(const VeldraFingerProfile& record)
{
    CheckDefaults(record.mcpPosition);
    CheckDefaults(record.minMaxRange);
    CheckDefaults(record.fingerCurve);
    EXPECT_EQ(record.proportionsCount, 0u);
    ExpectFirstProportionOnly(record.proportions);
    EXPECT_EQ(record.cmcProportion, 0.0f);
    CheckDefaults(record.sensorRotationOffset);
    CheckDefaults(record.coilToTipOffset);
}

// Has the same partial proportions as a finger but, going by these checks, neither a curve nor a
// rotation offset for the sensor.
void CheckDefaults(const VeldraThumbProfile& record)
{
    CheckDefaults(record.cmcPosition);
    CheckDefaults(record.defaultPose);
    EXPECT_EQ(record.proportionsCount, 0u);
    ExpectFirstProportionOnly(record.proportions);
    CheckDefaults(record.coilToTipOffset);
}

// Every finger goes through its own overload, so the partly written arrays are checked again
// inside each element, not only in the stand-alone finger record.
void CheckDefaults(const VeldraProfile& record)
{
    CheckDefaults(record.wristRotationOffset);
    EXPECT_EQ(record.palmWidth, 0.0f);
    for (const VeldraFingerProfile& finger : record.fingers)
    {
        CheckDefaults(finger);
    }
    CheckDefaults(record.thumb);
}

// Uses the proportions helper as well, but the sensor offsets here are two separate numbers and
// not a nested record.
void CheckDefaults(const VeldraProFingerProfile& record)
{
    CheckDefaults(record.mcpPosition);
    CheckDefaults(record.cmcPosition);
    EXPECT_EQ(record.fingerLength, 0.0f);
    EXPECT_EQ(record.proportionsCount, 0u);
    ExpectFirstProportionOnly(record.proportions);
    CheckDefaults(record.sensorRotationOffset);
    EXPECT_EQ(record.sensorYOffset, 0.0f);
    EXPECT_EQ(record.sensorZOffset, 0.0f);
}

void CheckDefaults(const VeldraProThumbProfile& record)
{
    CheckDefaults(record.cmcPosition);
    EXPECT_EQ(record.fingerLength, 0.0f);
    EXPECT_EQ(record.proportionsCount, 0u);
    ExpectFirstProportionOnly(record.proportions);
    CheckDefaults(record.sensorRotationOffset);
    EXPECT_EQ(record.sensorYOffset, 0.0f);
    EXPECT_EQ(record.sensorZOffset, 0.0f);
}

// The thumb has an overload of its own and is not one of the fingers, so it is checked outside the
// loop.
void CheckDefaults(const VeldraProProfile& record)
{
    CheckDefaults(record.wristPosition);
    CheckDefaults(record.wristRotationOffset);
    CheckDefaults(record.thumb);
    for (const VeldraProFingerProfile& finger : record.fingers)
    {
        CheckDefaults(finger);
    }
}

// Both kinds of profile are initialised although profileType is invalid, so whichever type is
// chosen later, its part already holds defaults. The bytes that the nested finger and thumb
// initialisers leave alone must be left alone at this depth as well.
void CheckDefaults(const GloveProfile& record)
{
    EXPECT_EQ(record.side, Side_Invalid);
    EXPECT_EQ(record.profileType, GloveProfileType_Invalid);
    CheckDefaults(record.timestamp);
    CheckDefaults(record.veldraProfile);
    CheckDefaults(record.veldraProProfile);
}

// The rotation and position are checked through the overloads for their own types, so whatever
// those types start with is expected here too.
void CheckDefaults(const TrackerData& record)
{
    CheckDefaults(record.time);
    CheckDefaults(record.trackerId);
    EXPECT_EQ(record.value1, 0u);
    EXPECT_FALSE(record.flag);
    EXPECT_EQ(record.trackerType, TrackerType_None);
    CheckDefaults(record.rotation);
    CheckDefaults(record.position);
    EXPECT_EQ(record.value2, 0u);
}

void CheckDefaults(const TrackerOffset& record)
{
    EXPECT_EQ(record.entryType, TrackerOffsetType_None);
    CheckDefaults(record.translation);
    CheckDefaults(record.rotation);
}

void CheckDefaults(const TrackerDirection& record)
{
    EXPECT_EQ(record.value, 0u);
    CheckDefaults(record.vector1);
    CheckDefaults(record.vector2);
    CheckDefaults(record.vector3);
}

// Reused by the user profile and the calibration profile, which both hold arrays of this record; a
// changed expectation here changes what their rows demand.
void CheckDefaults(const Measurement& record)
{
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.value2, 0u);
    EXPECT_EQ(record.value3, 0u);
    EXPECT_EQ(record.value4, 0u);
    ExpectEmpty(record.text);
}

void CheckDefaults(const ExtraTrackerOffset& record)
{
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.value2, 0u);
}

// The loops run over whole arrays, as nothing here says how many entries are in use. The caller
// therefore sees default entries in the slots it did not fill.
void CheckDefaults(const UserProfileLandscapeData& record)
{
    EXPECT_EQ(record.value1, 0u);
    for (const Measurement& measurement : record.measurements)
    {
        CheckDefaults(measurement);
    }
    for (const TrackerOffset& offset : record.trackerOffsets)
    {
        CheckDefaults(offset);
    }
    for (const ExtraTrackerOffset& offset : record.extraTrackerOffsets)
    {
        CheckDefaults(offset);
    }
    CheckDefaults(record.time1);
    CheckDefaults(record.time2);
}

void CheckDefaults(const CalibrationData& record)
{
    for (uint32_t value : record.values)
    {
        EXPECT_EQ(value, 0u);
    }
}

// The first three fields are left to the caller, and only value4 and the data block are reset.
// CalibrationArgsKeepsItsFirstThreeFields repeats this with real values instead of the pattern.
void CheckDefaults(const CalibrationArgs& record)
{
    EXPECT_TRUE(HoldsPattern(record.value1));
    EXPECT_TRUE(HoldsPattern(record.value2));
    EXPECT_TRUE(HoldsPattern(record.value3));
    EXPECT_EQ(record.value4, 0u);
    CheckDefaults(record.data);
}

void CheckDefaults(const StartLumarCalibrationArgs& record)
{
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.value2, 0u);
}

void CheckDefaults(const StartLumarCalibrationStepArgs& record)
{
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.value2, 0u);
}

// Three arrays of different records and no count; the offsets and measurements use the same
// overloads as the user profile above.
void CheckDefaults(const CalibrationProfile& record)
{
    for (const TrackerOffset& offset : record.offsets)
    {
        CheckDefaults(offset);
    }
    for (const TrackerDirection& direction : record.directions)
    {
        CheckDefaults(direction);
    }
    for (const Measurement& measurement : record.measurements)
    {
        CheckDefaults(measurement);
    }
}

// The nested profile is checked completely, so initialising only the number in front of it would
// not be enough.
void CheckDefaults(const UserProfileArgs& record)
{
    EXPECT_EQ(record.value1, 0u);
    CheckDefaults(record.profile);
}

// Landscape.

void CheckDefaults(const DongleLandscapeData& record)
{
    // An id of 0 and the unknown enumerators go together: the default describes no particular
    // dongle. The two glove ids are 0 in the same way, for nothing attached.
    EXPECT_EQ(record.id, 0u);
    EXPECT_EQ(record.classType, DeviceClassType_Unknown);
    EXPECT_EQ(record.familyType, DeviceFamilyType_Unknown);
    EXPECT_FALSE(record.isHaptics);
    CheckDefaults(record.hardwareVersion);
    CheckDefaults(record.firmwareVersion);
    CheckDefaults(record.firmwareTimestamp);
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.channel, 0);
    EXPECT_EQ(record.updateStatus, UpdateStatusEnum_Unknown);
    CheckDefaults(record.lastSeen);
    EXPECT_EQ(record.leftGloveID, 0u);
    EXPECT_EQ(record.rightGloveID, 0u);
    EXPECT_EQ(record.value2, 0u);
    EXPECT_EQ(record.netDeviceID, 0u);
}

void CheckDefaults(const GloveLandscapeData& record)
{
    EXPECT_EQ(record.id, 0u);
    EXPECT_EQ(record.classType, DeviceClassType_Unknown);
    EXPECT_EQ(record.familyType, DeviceFamilyType_Unknown);
    EXPECT_EQ(record.side, Side_Invalid);
    EXPECT_FALSE(record.isHaptics);
    EXPECT_EQ(record.pairedState, DevicePairedState_Unknown);
    EXPECT_EQ(record.dongleID, 0u);
    CheckDefaults(record.hardwareVersion);
    CheckDefaults(record.firmwareVersion);
    CheckDefaults(record.firmwareTimestamp);
    EXPECT_EQ(record.updateStatus, UpdateStatusEnum_Unknown);
    EXPECT_EQ(record.batteryPercentage, 0u);
    EXPECT_EQ(record.transmissionStrength, 0);
    // Each slot of the array is checked on its own, so an initialiser that handles only the first
    // one fails.
    for (const IMUCalibrationInfo& info : record.imuCalibrationInfo)
    {
        CheckDefaults(info);
    }
    CheckDefaults(record.lastSeen);
    EXPECT_FALSE(record.excluded);
    EXPECT_EQ(record.netDeviceID, 0u);
}

// Unused slots are initialised too, although both counts are 0. A row also fails when something
// deep inside is wrong: a bad IMUCalibrationInfo default shows in its own row, in that of the
// glove and in this one if their initialisers share the code.
void CheckDefaults(const DeviceLandscape& record)
{
    for (const DongleLandscapeData& dongle : record.dongles)
    {
        CheckDefaults(dongle);
    }
    EXPECT_EQ(record.dongleCount, 0u);
    for (const GloveLandscapeData& glove : record.gloves)
    {
        CheckDefaults(glove);
    }
    EXPECT_EQ(record.gloveCount, 0u);
}

// The profile holds arrays of its own, so this check goes several levels down for each user, and
// UserLandscape repeats it for every slot.
void CheckDefaults(const UserLandscapeData& record)
{
    EXPECT_EQ(record.id, 0u);
    ExpectEmpty(record.name);
    EXPECT_EQ(record.dongleID, 0u);
    EXPECT_EQ(record.leftGloveID, 0u);
    EXPECT_EQ(record.rightGloveID, 0u);
    CheckDefaults(record.profile);
    EXPECT_EQ(record.value1, 0u);
}

void CheckDefaults(const UserLandscape& record)
{
    for (const UserLandscapeData& user : record.users)
    {
        CheckDefaults(user);
    }
    EXPECT_EQ(record.userCount, 0u);
}

// The name of the root bone and the session are texts that only need to be ended at the first
// character; the type starts invalid, so a reader can tell an unset entry by it.
void CheckDefaults(const SkeletonLandscapeData& record)
{
    EXPECT_EQ(record.id, 0u);
    ExpectEmpty(record.session);
    EXPECT_EQ(record.userId, 0u);
    EXPECT_EQ(record.type, SkeletonType_Invalid);
    ExpectEmpty(record.rootBoneName);
    EXPECT_FALSE(record.scaled);
}

void CheckDefaults(const SkeletonLandscape& record)
{
    for (const SkeletonLandscapeData& skeleton : record.skeletons)
    {
        CheckDefaults(skeleton);
    }
    EXPECT_EQ(record.skeletonCount, 0u);
}

// The type starts at None here, where skeletons and gloves use an Invalid or Unknown value for the
// same purpose.
void CheckDefaults(const TrackerLandscapeData& record)
{
    ExpectEmpty(record.id);
    EXPECT_EQ(record.type, TrackerType_None);
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.value2, 0u);
    EXPECT_FALSE(record.flag);
    ExpectEmpty(record.text1);
    ExpectEmpty(record.text2);
}

void CheckDefaults(const TrackerLandscape& record)
{
    for (const TrackerLandscapeData& tracker : record.trackers)
    {
        CheckDefaults(tracker);
    }
    EXPECT_EQ(record.trackerCount, 0u);
}

// Both firmware entries must be default on their own; neither is derived from the other.
void CheckDefaults(const SettingsLandscape& record)
{
    CheckDefaults(record.hubraVersion);
    EXPECT_FALSE(record.playbackMode);
    EXPECT_FALSE(record.ignoreSessionTimeOuts);
    CheckDefaults(record.firmwareOne);
    CheckDefaults(record.firmwareTwo);
    EXPECT_FALSE(record.recordingMode);
    EXPECT_FALSE(record.flag1);
    EXPECT_FALSE(record.flag2);
}

void CheckDefaults(const NetDeviceLandscapeData& record)
{
    EXPECT_EQ(record.id, 0u);
    ExpectEmpty(record.hostName);
    ExpectEmpty(record.ipAddress);
}

// The count is checked before the slots only because of the order in the record; the slots must be
// default whatever the count says.
void CheckDefaults(const NetDevicesLandscape& record)
{
    EXPECT_EQ(record.netDeviceCount, 0u);
    for (const NetDeviceLandscapeData& netDevice : record.netDevices)
    {
        CheckDefaults(netDevice);
    }
}

void CheckDefaults(const TimecodeInterface& record)
{
    ExpectEmpty(record.text1);
    ExpectEmpty(record.text2);
    // Signed, and -1 rather than 0, so an interface left at its default differs from one whose
    // value is 0.
    EXPECT_EQ(record.value1, -1);
}

// currentInterface needs its own check, as it is a separate member and not a reference into the
// array.
void CheckDefaults(const TimeLandscape& record)
{
    for (const TimecodeInterface& timecodeInterface : record.interfaces)
    {
        CheckDefaults(timecodeInterface);
    }
    EXPECT_EQ(record.interfaceCount, 0u);
    CheckDefaults(record.currentInterface);
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.value2, 0u);
    EXPECT_FALSE(record.flag);
    // The one number directly in this record that starts at -1; value1 and value2 above start at
    // 0.
    EXPECT_EQ(record.value3, -1);
}

void CheckDefaults(const GestureLandscapeData& record)
{
    EXPECT_EQ(record.id, 0u);
    ExpectEmpty(record.name);
}

// Delegates to seven nested records and adds only the gesture count. The gestures themselves are
// not part of these checks beyond their number, and GestureLandscapeData has a row of its own.
void CheckDefaults(const Landscape& record)
{
    CheckDefaults(record.gloveDevices);
    CheckDefaults(record.users);
    CheckDefaults(record.skeletons);
    CheckDefaults(record.trackers);
    CheckDefaults(record.settings);
    CheckDefaults(record.netDevices);
    CheckDefaults(record.time);
    EXPECT_EQ(record.gestureCount, 0u);
}

// Skeleton setup.

void CheckDefaults(const SkeletonTargetUserData& record)
{
    EXPECT_EQ(record.userID, 0u);
}

void CheckDefaults(const SkeletonTargetUserIndexData& record)
{
    EXPECT_EQ(record.userIndex, 0u);
}

void CheckDefaults(const SkeletonTargetAnimationData& record)
{
    ExpectEmpty(record.id);
}

void CheckDefaults(const SkeletonTargetGloveData& record)
{
    EXPECT_EQ(record.gloveID, 0u);
}

// The target type is None, yet the data for all four kinds of target is initialised, so switching
// the type later does not expose unset fields.
void CheckDefaults(const SkeletonSettings& record)
{
    EXPECT_FALSE(record.scaleToTarget);
    EXPECT_FALSE(record.useEndPointApproximations);
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.targetType, SkeletonTargetType_None);
    CheckDefaults(record.skeletonTargetUserData);
    CheckDefaults(record.skeletonTargetUserIndexData);
    CheckDefaults(record.skeletonTargetAnimationData);
    CheckDefaults(record.skeletonTargetGloveData);
}

// The settings are checked before the name, following the record; the name needs only an empty
// first character.
void CheckDefaults(const SkeletonSetupInfo& record)
{
    EXPECT_EQ(record.id, 0u);
    EXPECT_EQ(record.type, SkeletonType_Invalid);
    CheckDefaults(record.settings);
    ExpectEmpty(record.name);
}

void CheckDefaults(const NodeSettingsIK& record)
{
    EXPECT_EQ(record.aimOffset, 0.0f);
}

void CheckDefaults(const NodeSettingsFoot& record)
{
    EXPECT_EQ(record.heightFromGround, 0.0f);
}

void CheckDefaults(const NodeSettingsRotationOffset& record)
{
    CheckDefaults(record.value);
}

void CheckDefaults(const NodeSettingsLeaf& record)
{
    CheckDefaults(record.direction);
    EXPECT_EQ(record.length, 0.0f);
}

// usedSettings is 0, so no group is marked as used, but each of the four groups holds its defaults
// already and can be switched on without initialising it separately.
void CheckDefaults(const NodeSettings& record)
{
    EXPECT_EQ(record.usedSettings, 0u);
    CheckDefaults(record.ik);
    CheckDefaults(record.foot);
    CheckDefaults(record.rotationOffset);
    CheckDefaults(record.leaf);
}

// The default node has id 0 and parent 0, and its transform is the identity with scale 1, not a
// block of zeros.
void CheckDefaults(const NodeSetup& record)
{
    EXPECT_EQ(record.id, 0u);
    ExpectEmpty(record.name);
    EXPECT_EQ(record.type, NodeType_Invalid);
    CheckDefaults(record.transform);
    EXPECT_EQ(record.parentID, 0u);
    CheckDefaults(record.settings);
}

void CheckDefaults(const ChainSettingsPelvis& record)
{
    EXPECT_EQ(record.hipHeight, 0.0f);
    EXPECT_EQ(record.hipBendOffset, 0.0f);
    // This multiplier starts at 1, while the multipliers of the arm and the shoulder start at 0,
    // so a common rule for multipliers would break one or the other.
    EXPECT_EQ(record.thicknessMultiplier, 1.0f);
}

// The flag needs a check of its own besides the three offsets, since the pattern would leave it in
// a state that is neither true nor false.
void CheckDefaults(const ChainSettingsLeg& record)
{
    EXPECT_FALSE(record.reverseKneeDirection);
    EXPECT_EQ(record.kneeRotationOffset, 0.0f);
    EXPECT_EQ(record.footForwardOffset, 0.0f);
    EXPECT_EQ(record.footSideOffset, 0.0f);
}

void CheckDefaults(const ChainSettingsSpine& record)
{
    EXPECT_EQ(record.spineBendOffset, 0.0f);
}

void CheckDefaults(const ChainSettingsNeck& record)
{
    EXPECT_EQ(record.neckBendOffset, 0.0f);
}

void CheckDefaults(const ChainSettingsHead& record)
{
    EXPECT_EQ(record.headPitchOffset, 0.0f);
    EXPECT_EQ(record.headYawOffset, 0.0f);
    EXPECT_EQ(record.headTiltOffset, 0.0f);
    EXPECT_FALSE(record.useLeafAtEnd);
}

void CheckDefaults(const ChainSettingsArm& record)
{
    // 0, unlike the pelvis, whose thickness multiplier is 1.
    EXPECT_EQ(record.armLengthMultiplier, 0.0f);
    EXPECT_EQ(record.elbowRotationOffset, 0.0f);
    CheckDefaults(record.armRotationOffset);
    CheckDefaults(record.positionMultiplier);
    CheckDefaults(record.positionOffset);
}

void CheckDefaults(const ChainSettingsShoulder& record)
{
    EXPECT_EQ(record.forwardOffset, 0.0f);
    EXPECT_EQ(record.shrugOffset, 0.0f);
    // The multipliers start at 0 together with the offsets, as in the arm settings.
    EXPECT_EQ(record.forwardMultiplier, 0.0f);
    EXPECT_EQ(record.shrugMultiplier, 0.0f);
}

void CheckDefaults(const ChainSettingsFinger& record)
{
    EXPECT_FALSE(record.useLeafAtEnd);
    // -1, whereas handChainId below starts at 0, so the two ids do not share a default. A zero
    // fill of this record would therefore be wrong.
    EXPECT_EQ(record.metacarpalBoneId, -1);
    EXPECT_EQ(record.handChainId, 0);
    EXPECT_EQ(record.fingerWidth, 0.0f);
}

// Empty id slots hold 0 and not -1, so a slot alone does not tell whether it is in use;
// fingerChainIdsUsed, also 0, does.
void CheckDefaults(const ChainSettingsHand& record)
{
    for (int32_t chainId : record.fingerChainIds)
    {
        EXPECT_EQ(chainId, 0);
    }
    EXPECT_EQ(record.fingerChainIdsUsed, 0);
    EXPECT_EQ(record.handMotion, HandMotion_None);
}

// Follows the hand settings: the slots are 0 and the number used is 0.
void CheckDefaults(const ChainSettingsFoot& record)
{
    for (int32_t chainId : record.toeChainIds)
    {
        EXPECT_EQ(chainId, 0);
    }
    EXPECT_EQ(record.toeChainIdsUsed, 0);
}

void CheckDefaults(const ChainSettingsToe& record)
{
    EXPECT_EQ(record.footChainId, 0);
    EXPECT_FALSE(record.useLeafAtEnd);
}

// The chain type is invalid, but the settings of all eleven kinds of chain are initialised side by
// side. Choosing a type afterwards finds its part ready, including the values that are not 0, such
// as the pelvis thickness multiplier of 1 and the metacarpal bone id of -1.
void CheckDefaults(const ChainSettings& record)
{
    EXPECT_EQ(record.chainType, ChainType_Invalid);
    CheckDefaults(record.pelvis);
    CheckDefaults(record.leg);
    CheckDefaults(record.spine);
    CheckDefaults(record.neck);
    CheckDefaults(record.head);
    CheckDefaults(record.arm);
    CheckDefaults(record.shoulder);
    CheckDefaults(record.finger);
    CheckDefaults(record.hand);
    CheckDefaults(record.foot);
    CheckDefaults(record.toe);
}

// Three chain types start invalid: type and dataType here, and chainType inside the settings. They
// are separate fields, so setting one does not set the others.
void CheckDefaults(const ChainSetup& record)
{
    EXPECT_EQ(record.id, 0u);
    EXPECT_EQ(record.type, ChainType_Invalid);
    EXPECT_EQ(record.dataType, ChainType_Invalid);
    EXPECT_EQ(record.dataIndex, 0u);
    EXPECT_EQ(record.nodeIdsUsed, 0u);
    // Walks the whole array, although nodeIdsUsed is 0.
    for (uint32_t nodeId : record.nodeIDs)
    {
        EXPECT_EQ(nodeId, 0u);
    }
    CheckDefaults(record.settings);
    EXPECT_EQ(record.side, Side_Invalid);
}

void CheckDefaults(const SphereColliderSetup& record)
{
    EXPECT_EQ(record.value, 0.0f);
}

void CheckDefaults(const CapsuleColliderSetup& record)
{
    EXPECT_EQ(record.value1, 0.0f);
    EXPECT_EQ(record.value2, 0.0f);
}

void CheckDefaults(const BoxColliderSetup& record)
{
    CheckDefaults(record.value);
}

// The sphere, capsule and box parts exist next to each other, and each is reset regardless of
// value2 and value1.
void CheckDefaults(const ColliderSetup& record)
{
    EXPECT_EQ(record.value1, 0u);
    CheckDefaults(record.vector1);
    CheckDefaults(record.vector2);
    EXPECT_EQ(record.value2, 0u);
    CheckDefaults(record.sphere);
    CheckDefaults(record.capsule);
    CheckDefaults(record.box);
}

void CheckDefaults(const MeshSetupInfo& record)
{
    EXPECT_EQ(record.id, 0u);
    EXPECT_EQ(record.vertexCount, 0u);
    EXPECT_EQ(record.triangleCount, 0u);
}

void CheckDefaults(const Weight& record)
{
    EXPECT_EQ(record.id, 0u);
    EXPECT_EQ(record.weight, 0.0f);
}

// All weights are reset although weightCount is 0, so raising the count later exposes entries with
// id 0 and weight 0, not leftover bytes.
void CheckDefaults(const Vertex& record)
{
    CheckDefaults(record.position);
    EXPECT_EQ(record.weightCount, 0u);
    for (const Weight& weight : record.weights)
    {
        CheckDefaults(weight);
    }
}

// The three corners start at the same index 0, so a default triangle has no area and still refers
// to vertex 0.
void CheckDefaults(const Triangle& record)
{
    for (int32_t vertexIndex : record.vertexIndices)
    {
        EXPECT_EQ(vertexIndex, 0);
    }
}

void CheckDefaults(const SkeletonSetupArraySizes& record)
{
    EXPECT_EQ(record.nodesCount, 0u);
    EXPECT_EQ(record.chainsCount, 0u);
    EXPECT_EQ(record.collidersCount, 0u);
    EXPECT_EQ(record.meshesCount, 0u);
}

void CheckDefaults(const TemporarySkeletonInfo& record)
{
    ExpectEmpty(record.name);
    // The largest 32-bit value and not 0, so a default entry does not refer to the first index.
    EXPECT_EQ(record.index, 0xFFFFFFFFu);
}

// Each slot must be default although the count is 0; that includes the index of 0xFFFFFFFF, so
// zeroing the array would fail.
void CheckDefaults(const TemporarySkeletonsInfoForSession& record)
{
    EXPECT_EQ(record.sessionId, 0u);
    ExpectEmpty(record.sessionName);
    EXPECT_EQ(record.skeletonCount, 0u);
    for (const TemporarySkeletonInfo& info : record.skeletonInfo)
    {
        CheckDefaults(info);
    }
}

void CheckDefaults(const TemporarySkeletonCountForSession& record)
{
    EXPECT_EQ(record.sessionId, 0u);
    ExpectEmpty(record.sessionName);
    EXPECT_EQ(record.skeletonCount, 0u);
}

// Same shape as the next record, but its elements hold only a count per session and no list of
// skeletons.
void CheckDefaults(const TemporarySkeletonCountForAllSessions& record)
{
    EXPECT_EQ(record.sessionsCount, 0u);
    for (const TemporarySkeletonCountForSession& session : record.temporarySkeletonCountForSessions)
    {
        CheckDefaults(session);
    }
}

// Two arrays deep: every session slot is checked, and within it every skeleton slot, so a failure
// is reported for each wrong element and can repeat many times.
void CheckDefaults(const TemporarySkeletonSessionsData& record)
{
    EXPECT_EQ(record.sessionsCount, 0u);
    for (const TemporarySkeletonsInfoForSession& session : record.sessionsData)
    {
        CheckDefaults(session);
    }
}

// Skeleton output, ergonomics and gestures.

void CheckDefaults(const SkeletonStreamInfo& record)
{
    CheckDefaults(record.publishTime);
    EXPECT_EQ(record.skeletonsCount, 0u);
}

void CheckDefaults(const SkeletonInfo& record)
{
    EXPECT_EQ(record.id, 0u);
    EXPECT_EQ(record.nodesCount, 0u);
    CheckDefaults(record.publishTime);
}

// Identified by a glove id where SkeletonInfo has an id of its own; the rest is checked alike.
void CheckDefaults(const RawSkeletonInfo& record)
{
    EXPECT_EQ(record.gloveId, 0u);
    EXPECT_EQ(record.nodesCount, 0u);
    CheckDefaults(record.publishTime);
}

// The transform follows its own overload, so a default node is the identity with scale 1.
void CheckDefaults(const SkeletonNode& record)
{
    EXPECT_EQ(record.id, 0u);
    CheckDefaults(record.transform);
}

// Only the two ids are reset. The chain type, side and finger joint keep the caller's bytes, so a
// caller that reads them after initialising without setting them sees whatever was in memory
// before.
void CheckDefaults(const NodeInfo& record)
{
    EXPECT_EQ(record.nodeId, 0u);
    EXPECT_EQ(record.parentId, 0u);
    EXPECT_TRUE(HoldsPattern(record.chainType));
    EXPECT_TRUE(HoldsPattern(record.side));
    EXPECT_TRUE(HoldsPattern(record.fingerJointType));
}

// isUserID starts false, so the default id is not marked as the id of a user. Every value of the
// array is reset, not only those of one hand or one kind.
void CheckDefaults(const ErgonomicsData& record)
{
    EXPECT_EQ(record.id, 0u);
    EXPECT_FALSE(record.isUserID);
    for (float value : record.data)
    {
        EXPECT_EQ(value, 0.0f);
    }
}

// The slots are checked before the count only because they come first in the record.
void CheckDefaults(const ErgonomicsStream& record)
{
    CheckDefaults(record.publishTime);
    for (const ErgonomicsData& data : record.data)
    {
        CheckDefaults(data);
    }
    EXPECT_EQ(record.dataCount, 0u);
}

void CheckDefaults(const GestureStreamInfo& record)
{
    CheckDefaults(record.publishTime);
    EXPECT_EQ(record.gestureProbabilitiesCount, 0u);
}

void CheckDefaults(const GestureProbability& record)
{
    EXPECT_EQ(record.id, 0u);
    EXPECT_EQ(record.probability, 0.0f);
}

// Two different counts are reset here, totalGestureCount and gestureCount, and swapping them would
// go unnoticed by a check for 0; the names are what keeps them apart.
void CheckDefaults(const GestureProbabilities& record)
{
    EXPECT_EQ(record.id, 0u);
    EXPECT_FALSE(record.isUserID);
    EXPECT_EQ(record.totalGestureCount, 0u);
    for (const GestureProbability& probability : record.gestureData)
    {
        CheckDefaults(probability);
    }
    EXPECT_EQ(record.gestureCount, 0u);
}

// Records of operations not offered.

void CheckDefaults(const DebuggingInfo& record)
{
    CheckDefaults(record.publishTime);
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.value2, 0u);
}

// The colour reuses its overload and is therefore all 0, including the fourth component.
void CheckDefaults(const Ray& record)
{
    CheckDefaults(record.origin);
    CheckDefaults(record.direction);
    CheckDefaults(record.color);
    EXPECT_EQ(record.value1, 0u);
}

void CheckDefaults(const Line& record)
{
    CheckDefaults(record.start);
    CheckDefaults(record.end);
    CheckDefaults(record.color);
    EXPECT_EQ(record.value1, 0u);
}

void CheckDefaults(const TransformValues& record)
{
    ExpectEmpty(record.name);
    CheckDefaults(record.position);
    CheckDefaults(record.rotation);
    CheckDefaults(record.scale); // 0, unlike a transform's scale
}

void CheckDefaults(const FloatValue& record)
{
    ExpectEmpty(record.name);
    EXPECT_EQ(record.value, 0.0f);
}

// Four arrays, each with its own count. Every slot is initialised in addition to the counts, and
// the transform values must keep their scale of 0 here as in their own row.
void CheckDefaults(const DebuggingData& record)
{
    CheckDefaults(record.time);
    for (const Ray& ray : record.rays)
    {
        CheckDefaults(ray);
    }
    EXPECT_EQ(record.rayCount, 0u);
    for (const Line& line : record.lines)
    {
        CheckDefaults(line);
    }
    EXPECT_EQ(record.lineCount, 0u);
    for (const TransformValues& values : record.transformValues)
    {
        CheckDefaults(values);
    }
    EXPECT_EQ(record.transformValueCount, 0u);
    for (const FloatValue& value : record.floatValues)
    {
        CheckDefaults(value);
    }
    EXPECT_EQ(record.floatValueCount, 0u);
}

void CheckDefaults(const TrackingSystemInfo& record)
{
    ExpectEmpty(record.text1);
    ExpectEmpty(record.text2);
}

void CheckDefaults(const TrackerSystemSettingBool& record)
{
    EXPECT_FALSE(record.value);
}

// The expected values are signed zeros, matching signed fields, where most numbers in these
// records are compared with unsigned ones.
void CheckDefaults(const TrackerSystemSettingInt& record)
{
    EXPECT_EQ(record.value1, 0);
    EXPECT_EQ(record.value2, 0);
    EXPECT_EQ(record.value3, 0);
}

void CheckDefaults(const TrackerSystemSettingFile& record)
{
    ExpectEmpty(record.text1);
    ExpectEmpty(record.text2);
}

void CheckDefaults(const TrackerSystemSettingIp& record)
{
    ExpectEmpty(record.text);
}

// The int, file, bool and ip parts are all reset, whatever kind of setting value1 will later
// select or describe.
void CheckDefaults(const TrackerSystemSetting& record)
{
    ExpectEmpty(record.name);
    CheckDefaults(record.intSetting);
    CheckDefaults(record.fileSetting);
    CheckDefaults(record.boolSetting);
    CheckDefaults(record.ipSetting);
    EXPECT_EQ(record.value1, 0u);
}

// Each of the settings slots contains all the parts checked above, so this row covers them once
// more in place.
void CheckDefaults(const TrackerSystem& record)
{
    ExpectEmpty(record.name);
    EXPECT_FALSE(record.flag1);
    for (const TrackerSystemSetting& setting : record.settings)
    {
        CheckDefaults(setting);
    }
    EXPECT_EQ(record.settingCount, 0u);
}

void CheckDefaults(const SequenceData& record)
{
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.value2, 0u);
    EXPECT_EQ(record.value3, 0u);
    // The only field of this record that is not 0. In StepData the 5 belongs to value5, so the two
    // initialisers cannot be copied from each other.
    EXPECT_EQ(record.value4, 5u);
    EXPECT_EQ(record.value5, 0u);
    EXPECT_EQ(record.value6, 0u);
    EXPECT_EQ(record.value7, 0u);
    EXPECT_EQ(record.value8, 0u);
}

void CheckDefaults(const StepData& record)
{
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.value2, 0u);
    EXPECT_EQ(record.value3, 0u);
    EXPECT_EQ(record.value4, 0u);
    // The 5 is in the last field here, while in SequenceData it is in value4.
    EXPECT_EQ(record.value5, 5u);
}

void CheckDefaults(const SequenceStateValue& record)
{
    // Not 0, so a zeroed record of this type differs from an initialised one.
    EXPECT_EQ(record.value, 3u);
}

void CheckDefaults(const StartSequenceArg& record)
{
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.value2, 0u);
    EXPECT_EQ(record.value3, 0u);
}

void CheckDefaults(const PlaybackTimecodeInfo& record)
{
    // The reference matters: it keeps each element an array, so that ExpectEmpty can deduce its
    // length. A plain auto would turn it into a pointer, which does not compile.
    for (const auto& text : record.texts)
    {
        ExpectEmpty(text);
    }
    EXPECT_EQ(record.value1, 0u);
    ExpectEmpty(record.text);
    EXPECT_FALSE(record.flag1);
    EXPECT_FALSE(record.flag2);
}

void CheckDefaults(const PlaybackTimecode& record)
{
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.value2, 0u);
    EXPECT_EQ(record.value3, 0u);
    EXPECT_EQ(record.value4, 0u);
}

// The C program of the tests compares the same record byte by byte after a failed call, so fields
// that this initialiser writes or leaves alone matter there too.
void CheckDefaults(const PlaybackRecordingProperties& record)
{
    EXPECT_EQ(record.value1, 0u);
    EXPECT_FALSE(record.flag1);
    EXPECT_EQ(record.value2, 0u);
    CheckDefaults(record.time);
}

void CheckDefaults(const PlaybackRecording& record)
{
    CheckDefaults(record.properties);
    CheckDefaults(record.timecodeInfo);
}

void CheckDefaults(const SeekFrameInfo& record)
{
    EXPECT_EQ(record.value1, 0u);
    // 60 frames, not 0; the two export reports start with the same rate.
    EXPECT_EQ(record.frameRate, 60.0f);
}

// flag1 is on and flag2 off, so the flags cannot be reset with a single zero fill.
void CheckDefaults(const StartTimecodeArgs& record)
{
    CheckDefaults(record.timecodeInterface);
    EXPECT_TRUE(record.flag1);
    EXPECT_FALSE(record.flag2);
    EXPECT_EQ(record.value1, 0u);
}

void CheckDefaults(const GenericProfilerEntry& record)
{
    ExpectEmpty(record.name);
    EXPECT_EQ(record.value1, 0u);
    EXPECT_EQ(record.value2, 0u);
    EXPECT_EQ(record.value3, 0u);
    EXPECT_EQ(record.value4, 0u);
}

// Two arrays of the same record, both checked in full because the record shows no count for
// either.
void CheckDefaults(const ProfilerData& record)
{
    EXPECT_EQ(record.value1, 0u);
    for (const GenericProfilerEntry& entry : record.entries)
    {
        CheckDefaults(entry);
    }
    for (const GenericProfilerEntry& entry : record.subEntries)
    {
        CheckDefaults(entry);
    }
}

void CheckDefaults(const StatisticsStream& record)
{
    CheckDefaults(record.publishTime);
    CheckDefaults(record.data);
}

// Expects the first flags on and the rest off; with on = 12 the flags 0 to 11 must be true and
// flag 12 onwards false. Each flag is compared by position, so a failure names the one that is
// wrong.
template <size_t N>
void ExpectLeadingFlagsOn(const bool (&flags)[N], size_t on)
{
    size_t count = 0;
    for (size_t index = 0; index < N; ++index)
    {
        EXPECT_EQ(flags[index], index < on) << "flag " << index;
        count += flags[index] ? 1 : 0;
    }
    // Not covered by the loop: with fewer flags than expected, say 10 for on = 12, every
    // comparison would hold but the count would be 10.
    EXPECT_EQ(count, on);
}

void CheckDefaults(const ExportFeatureReport& record)
{
    ExpectEmpty(record.text);
    EXPECT_EQ(record.frameRate, 60.0f);
    EXPECT_EQ(record.value1, 0u);
    // One fewer than in ExportCSVFeatureReport, which has 13 leading flags on.
    ExpectLeadingFlagsOn(record.flags, 12);
}

void CheckDefaults(const ExportCSVFeatureReport& record)
{
    ExpectEmpty(record.text);
    EXPECT_EQ(record.frameRate, 60.0f);
    EXPECT_EQ(record.value1, 0u);
    ExpectLeadingFlagsOn(record.flags, 13);
}

// ---------------------------------------------------------------------------
// The table.
// ---------------------------------------------------------------------------

struct InitCase
{
    // Serves both as the printed form of the case and as the end of the test's name, so it must be
    // unique and consist of letters, digits and underscores. Type names meet the second rule by
    // themselves.
    std::string name;
    // Hides the record type behind a call without arguments, which is what lets rows for unrelated
    // records share one vector.
    std::function<void()> run;
};

// googletest finds this through the namespace of InitCase, so it has to stay in the same one.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const InitCase& initCase, std::ostream* stream)
{
    *stream << initCase.name;
}

// Fills a fresh record with the pattern, runs the initialiser and checks it.
template <typename T>
InitCase Row(const char* name, void (*initialiser)(T*))
{
    // The function pointer is captured by value because the closure runs long after Row has
    // returned. The type T comes from the parameter of the initialiser, so the record created is
    // the one that the function expects.
    return {name, [initialiser] {
                // On the heap, since records with nested arrays can be large for the stack.
                auto record = std::make_unique<T>();
                // Must come after the allocation and before the initialiser: make_unique sets the
                // record to zero, which would hide a field that the initialiser forgot. The cast
                // to void* tells the compiler that writing raw bytes over the type is intended.
                std::memset(static_cast<void*>(record.get()), s_Pattern, sizeof(T));
                initialiser(record.get());
                // Overload resolution picks the check by T. The overloads must be declared above
                // this template, because the later lookup at instantiation searches the namespace
                // of the record and not this unnamed one.
                CheckDefaults(*record);
            }};
}

// Builds the name and the function from the same word: KalvoVec2 gives the row "KalvoVec2" with
// KalvoVec2_Init, so a row cannot carry the name of another record.
#define KALVO_INIT_ROW(Record) Row(#Record, &Record##_Init)

// The table is built on the first call and then reused, so it does not depend on the order in
// which static objects are constructed. Both the parameterised tests and the count below read this
// one vector.
const std::vector<InitCase>& InitCases()
{
    // The order affects only the order of the tests, as each row works on a record of its own. A
    // new row also needs a CheckDefaults overload, or it does not compile, and a higher
    // s_InitialiserCount.
    static const std::vector<InitCase> s_Cases = {
        // Basic values.
        KALVO_INIT_ROW(KalvoVec2),
        KALVO_INIT_ROW(KalvoVec3),
        KALVO_INIT_ROW(KalvoQuaternion),
        KALVO_INIT_ROW(KalvoTransform),
        KALVO_INIT_ROW(Color),
        KALVO_INIT_ROW(KalvoTimestamp),
        KALVO_INIT_ROW(KalvoTimestampInfo),
        KALVO_INIT_ROW(Version),
        KALVO_INIT_ROW(FirmwareVersion),
        KALVO_INIT_ROW(KalvoVersion),
        KALVO_INIT_ROW(KalvoHost),
        KALVO_INIT_ROW(TrackerId),
        KALVO_INIT_ROW(CoordinateSystemVUH),
        KALVO_INIT_ROW(CoordinateSystemDirection),
        KALVO_INIT_ROW(SystemMessage),
        // Devices.
        KALVO_INIT_ROW(IMUCalibrationInfo),
        KALVO_INIT_ROW(RawDeviceData),
        KALVO_INIT_ROW(RawDeviceDataInfo),
        KALVO_INIT_ROW(ExtraDeviceData),
        KALVO_INIT_ROW(ExtraDataInfo),
        KALVO_INIT_ROW(PairingArgs),
        KALVO_INIT_ROW(DongleUpdateArgs),
        KALVO_INIT_ROW(DongleUpdateResponse),
        KALVO_INIT_ROW(DongleWendraArgs),
        KALVO_INIT_ROW(SetWendraDongleResponse),
        KALVO_INIT_ROW(HapticsModuleAdvertisement),
        KALVO_INIT_ROW(BandScanArgs),
        KALVO_INIT_ROW(UpdateHubraResponse),
        // Landscape.
        KALVO_INIT_ROW(Landscape),
        KALVO_INIT_ROW(DeviceLandscape),
        KALVO_INIT_ROW(DongleLandscapeData),
        KALVO_INIT_ROW(GloveLandscapeData),
        KALVO_INIT_ROW(UserLandscape),
        KALVO_INIT_ROW(UserLandscapeData),
        KALVO_INIT_ROW(UserProfileLandscapeData),
        KALVO_INIT_ROW(Measurement),
        KALVO_INIT_ROW(ExtraTrackerOffset),
        KALVO_INIT_ROW(SkeletonLandscape),
        KALVO_INIT_ROW(SkeletonLandscapeData),
        KALVO_INIT_ROW(TrackerLandscape),
        KALVO_INIT_ROW(TrackerLandscapeData),
        KALVO_INIT_ROW(SettingsLandscape),
        KALVO_INIT_ROW(NetDevicesLandscape),
        KALVO_INIT_ROW(NetDeviceLandscapeData),
        KALVO_INIT_ROW(TimeLandscape),
        KALVO_INIT_ROW(TimecodeInterface),
        KALVO_INIT_ROW(GestureLandscapeData),
        // Skeleton setup.
        KALVO_INIT_ROW(SkeletonSetupInfo),
        KALVO_INIT_ROW(SkeletonSettings),
        KALVO_INIT_ROW(SkeletonTargetUserData),
        KALVO_INIT_ROW(SkeletonTargetUserIndexData),
        KALVO_INIT_ROW(SkeletonTargetAnimationData),
        KALVO_INIT_ROW(SkeletonTargetGloveData),
        KALVO_INIT_ROW(NodeSetup),
        KALVO_INIT_ROW(NodeSettings),
        KALVO_INIT_ROW(NodeSettingsIK),
        KALVO_INIT_ROW(NodeSettingsFoot),
        KALVO_INIT_ROW(NodeSettingsRotationOffset),
        KALVO_INIT_ROW(NodeSettingsLeaf),
        KALVO_INIT_ROW(ChainSetup),
        KALVO_INIT_ROW(ChainSettings),
        KALVO_INIT_ROW(ChainSettingsPelvis),
        KALVO_INIT_ROW(ChainSettingsLeg),
        KALVO_INIT_ROW(ChainSettingsSpine),
        KALVO_INIT_ROW(ChainSettingsNeck),
        KALVO_INIT_ROW(ChainSettingsHead),
        KALVO_INIT_ROW(ChainSettingsArm),
        KALVO_INIT_ROW(ChainSettingsShoulder),
        KALVO_INIT_ROW(ChainSettingsFinger),
        KALVO_INIT_ROW(ChainSettingsHand),
        KALVO_INIT_ROW(ChainSettingsFoot),
        KALVO_INIT_ROW(ChainSettingsToe),
        KALVO_INIT_ROW(ColliderSetup),
        KALVO_INIT_ROW(SphereColliderSetup),
        KALVO_INIT_ROW(CapsuleColliderSetup),
        KALVO_INIT_ROW(BoxColliderSetup),
        KALVO_INIT_ROW(MeshSetupInfo),
        KALVO_INIT_ROW(Vertex),
        KALVO_INIT_ROW(Weight),
        KALVO_INIT_ROW(Triangle),
        KALVO_INIT_ROW(SkeletonSetupArraySizes),
        KALVO_INIT_ROW(TemporarySkeletonInfo),
        KALVO_INIT_ROW(TemporarySkeletonsInfoForSession),
        KALVO_INIT_ROW(TemporarySkeletonCountForSession),
        KALVO_INIT_ROW(TemporarySkeletonCountForAllSessions),
        KALVO_INIT_ROW(TemporarySkeletonSessionsData),
        // Skeleton output, ergonomics and gestures.
        KALVO_INIT_ROW(SkeletonStreamInfo),
        KALVO_INIT_ROW(SkeletonInfo),
        KALVO_INIT_ROW(RawSkeletonInfo),
        KALVO_INIT_ROW(SkeletonNode),
        KALVO_INIT_ROW(NodeInfo),
        KALVO_INIT_ROW(ErgonomicsData),
        KALVO_INIT_ROW(ErgonomicsStream),
        KALVO_INIT_ROW(GestureStreamInfo),
        KALVO_INIT_ROW(GestureProbability),
        KALVO_INIT_ROW(GestureProbabilities),
        // Calibration, glove profiles and trackers.
        KALVO_INIT_ROW(GloveCalibrationArgs),
        KALVO_INIT_ROW(GloveCalibrationStepArgs),
        KALVO_INIT_ROW(GloveCalibrationStepData),
        KALVO_INIT_ROW(GloveProfile),
        KALVO_INIT_ROW(VeldraProfile),
        KALVO_INIT_ROW(VeldraFingerProfile),
        KALVO_INIT_ROW(VeldraFingerCurve),
        KALVO_INIT_ROW(VeldraThumbProfile),
        KALVO_INIT_ROW(VeldraProProfile),
        KALVO_INIT_ROW(VeldraProFingerProfile),
        KALVO_INIT_ROW(VeldraProThumbProfile),
        KALVO_INIT_ROW(TrackerData),
        KALVO_INIT_ROW(TrackerOffset),
        KALVO_INIT_ROW(TrackerDirection),
        KALVO_INIT_ROW(CalibrationData),
        KALVO_INIT_ROW(CalibrationArgs),
        KALVO_INIT_ROW(StartLumarCalibrationArgs),
        KALVO_INIT_ROW(StartLumarCalibrationStepArgs),
        KALVO_INIT_ROW(CalibrationProfile),
        KALVO_INIT_ROW(UserProfileArgs),
        // Records of operations not offered.
        KALVO_INIT_ROW(DebuggingInfo),
        KALVO_INIT_ROW(Ray),
        KALVO_INIT_ROW(Line),
        KALVO_INIT_ROW(TransformValues),
        KALVO_INIT_ROW(FloatValue),
        KALVO_INIT_ROW(DebuggingData),
        KALVO_INIT_ROW(TrackingSystemInfo),
        KALVO_INIT_ROW(TrackerSystemSettingBool),
        KALVO_INIT_ROW(TrackerSystemSettingInt),
        KALVO_INIT_ROW(TrackerSystemSettingFile),
        KALVO_INIT_ROW(TrackerSystemSettingIp),
        KALVO_INIT_ROW(TrackerSystemSetting),
        KALVO_INIT_ROW(TrackerSystem),
        KALVO_INIT_ROW(SequenceData),
        KALVO_INIT_ROW(StepData),
        KALVO_INIT_ROW(SequenceStateValue),
        KALVO_INIT_ROW(StartSequenceArg),
        KALVO_INIT_ROW(PlaybackTimecodeInfo),
        KALVO_INIT_ROW(PlaybackTimecode),
        KALVO_INIT_ROW(PlaybackRecordingProperties),
        KALVO_INIT_ROW(PlaybackRecording),
        KALVO_INIT_ROW(SeekFrameInfo),
        KALVO_INIT_ROW(StartTimecodeArgs),
        KALVO_INIT_ROW(GenericProfilerEntry),
        KALVO_INIT_ROW(ProfilerData),
        KALVO_INIT_ROW(StatisticsStream),
        KALVO_INIT_ROW(ExportFeatureReport),
        KALVO_INIT_ROW(ExportCSVFeatureReport),
    };
    return s_Cases;
}

#undef KALVO_INIT_ROW

// Empty because each case brings its own record and check; the class only ties the parameter type
// to the tests.
class InitDefaults : public ::testing::TestWithParam<InitCase>
{
};

TEST_P(InitDefaults, WritesTheDefaultsAndLeavesTheRestAlone)
{
    // The checks inside report failures without stopping, so one run lists every wrong field of
    // the record.
    GetParam().run();
}

// The function at the end replaces the default numbering with the record's name, giving tests such
// as Records/InitDefaults.WritesTheDefaultsAndLeavesTheRestAlone/KalvoVec2, which can be filtered
// by name.
INSTANTIATE_TEST_SUITE_P(Records, InitDefaults, ::testing::ValuesIn(InitCases()),
    [](const ::testing::TestParamInfo<InitCase>& info) { return info.param.name; });

TEST(InitDefaultsTable, HasOneRowPerInitialiser)
{
    std::set<std::string> names;
    for (const InitCase& initCase : InitCases())
    {
        // insert reports false in second when the name is already there, so a doubled row is named
        // in the message.
        EXPECT_TRUE(names.insert(initCase.name).second) << initCase.name << " listed twice";
    }
    // Counts distinct names, so a row listed twice cannot make up for one that is missing: 143
    // different names and one repeat still give 143.
    EXPECT_EQ(names.size(), s_InitialiserCount);
}

// Edge cases with values the caller set on purpose rather than the fill
// pattern.

TEST(InitDefaultsEdgeCases, ExtraDeviceDataKeepsTheCallersIdAndWristRotation)
{
    ExtraDeviceData record{};
    record.id = 7;
    // Set to something other than 0, so that the reset is visible in a record that the braces have
    // just zeroed.
    record.endpointCount = 3;
    // A valid unit rotation, as four times 0.25 is 1, that differs from the identity in every
    // component. If the initialiser reset it, w would read 1 and z would read 0.
    record.wristRotation = KalvoQuaternion{0.5f, 0.5f, 0.5f, 0.5f};

    ExtraDeviceData_Init(&record);

    EXPECT_EQ(record.id, 7u);
    EXPECT_EQ(record.endpointCount, 0u);
    EXPECT_EQ(record.wristRotation.w, 0.5f);
    EXPECT_EQ(record.wristRotation.z, 0.5f);
}

TEST(InitDefaultsEdgeCases, NodeInfoKeepsTheCallersChainTypeSideAndJoint)
{
    // The ids are set so that their reset shows, and the three enumerators so that their survival
    // does; starting from zeros alone, neither could be told.
    NodeInfo record{};
    record.nodeId = 4;
    record.parentId = 2;
    record.chainType = ChainType_FingerThumb;
    record.side = Side_Right;
    record.fingerJointType = FingerJointType_Distal;

    NodeInfo_Init(&record);

    EXPECT_EQ(record.nodeId, 0u);
    EXPECT_EQ(record.parentId, 0u);
    // Compared with the plain number, which also pins the value of ChainType_FingerThumb that
    // callers of the C interface see.
    EXPECT_EQ(record.chainType, 5);
    EXPECT_EQ(record.side, Side_Right);
    EXPECT_EQ(record.fingerJointType, FingerJointType_Distal);
}

TEST(InitDefaultsEdgeCases, CalibrationArgsKeepsItsFirstThreeFields)
{
    CalibrationArgs record{};
    record.value1 = 11;
    record.value2 = 12;
    record.value3 = 13;
    record.value4 = 14;
    // An entry well behind the first, so clearing only the start of the array would not pass.
    record.data.values[19] = 99;

    CalibrationArgs_Init(&record);

    // Three different numbers, so fields that were swapped would be noticed as well as fields that
    // were cleared.
    EXPECT_EQ(record.value1, 11u);
    EXPECT_EQ(record.value2, 12u);
    EXPECT_EQ(record.value3, 13u);
    EXPECT_EQ(record.value4, 0u);
    EXPECT_EQ(record.data.values[19], 0u);
}

TEST(InitDefaultsEdgeCases, DefaultCoordinateSystemsHaveOnlyAUnitScale)
{
    // Every field, including the scale of 2, starts away from its default, so each check below
    // depends on the initialiser having written that field.
    CoordinateSystemVUH viewUpHandedness{AxisView_PositiveZ, AxisPolarity_PositiveY, Side_Left, 2.0f};
    CoordinateSystemDirection direction{AxisDirection_Right, AxisDirection_Up, AxisDirection_Forward, 2.0f};

    CoordinateSystemVUH_Init(&viewUpHandedness);
    CoordinateSystemDirection_Init(&direction);

    // Plain zeros instead of the Invalid names used in the table: together the two tests fix those
    // enumerators at 0.
    EXPECT_EQ(viewUpHandedness.view, 0);
    EXPECT_EQ(viewUpHandedness.up, 0);
    EXPECT_EQ(viewUpHandedness.handedness, 0);
    EXPECT_EQ(viewUpHandedness.unitScale, 1.0f);
    EXPECT_EQ(direction.x, 0);
    EXPECT_EQ(direction.y, 0);
    EXPECT_EQ(direction.z, 0);
    EXPECT_EQ(direction.unitScale, 1.0f);
}
} // namespace
