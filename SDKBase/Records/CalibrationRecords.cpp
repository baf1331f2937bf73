// Initialisers of the glove calibration, glove profile, tracker and user
// profile records.
#include <cstddef>
#include <cstring>

#include "HubraSdkCalibrationTypes.h"

// Sets starting values for calibration requests, glove profiles, trackers and user profiles. The
// glove profile works from the top down: it hands its two device profiles to their own functions,
// which go on to fingers, thumb and finally the basic vectors and quaternions. Arrays of nested
// profiles, measurements and offsets are reset in full, but proportions and curve points get only
// element 0 and a count of 0. What lies behind element 0 keeps whatever the memory held, so
// readers have to respect the count.
void GloveCalibrationArgs_Init(GloveCalibrationArgs* p_Record)
{
    p_Record->gloveId = 0;
}

void GloveCalibrationStepArgs_Init(GloveCalibrationStepArgs* p_Record)
{
    p_Record->gloveId = 0;
    p_Record->stepIndex = 0;
}

void GloveCalibrationStepData_Init(GloveCalibrationStepData* p_Record)
{
    p_Record->index = 0;
    std::memset(p_Record->title, 0, sizeof(p_Record->title));
    std::memset(p_Record->description, 0, sizeof(p_Record->description));
    p_Record->time = 0.0f;
}

// Both device profiles are reset because the profile type is still Invalid here and does not say
// which of them will be used.
void GloveProfile_Init(GloveProfile* p_Record)
{
    p_Record->side = Side_Invalid;
    p_Record->profileType = GloveProfileType_Invalid;
    KalvoTimestamp_Init(&p_Record->timestamp);
    VeldraProfile_Init(&p_Record->veldraProfile);
    VeldraProProfile_Init(&p_Record->veldraProProfile);
}

void VeldraProfile_Init(VeldraProfile* p_Record)
{
    KalvoQuaternion_Init(&p_Record->wristRotationOffset);
    p_Record->palmWidth = 0.0f;
    // The loop variable has to be a reference: a copy would be initialised and thrown away,
    // leaving the array as it was.
    for (VeldraFingerProfile& finger : p_Record->fingers)
    {
        VeldraFingerProfile_Init(&finger);
    }
    VeldraThumbProfile_Init(&p_Record->thumb);
}

void VeldraFingerProfile_Init(VeldraFingerProfile* p_Record)
{
    KalvoVec3_Init(&p_Record->mcpPosition);
    KalvoVec2_Init(&p_Record->minMaxRange);
    VeldraFingerCurve_Init(&p_Record->fingerCurve);
    // At a count of 0 not even the element zeroed below is valid. Whoever raises the count to 3
    // has to write elements 0 to 2, since 1 and 2 still hold old memory.
    p_Record->proportionsCount = 0;
    // Only the first proportion; the others are valid only below the count.
    p_Record->proportions[0] = 0.0f;
    p_Record->cmcProportion = 0.0f;
    KalvoQuaternion_Init(&p_Record->sensorRotationOffset);
    KalvoVec3_Init(&p_Record->coilToTipOffset);
}

void VeldraFingerCurve_Init(VeldraFingerCurve* p_Record)
{
    KalvoVec3_Init(&p_Record->center);
    p_Record->pointCount = 0;
    // Only the first point and normal; the others are valid only below the count.
    KalvoVec3_Init(&p_Record->points[0]);
    KalvoVec3_Init(&p_Record->normals[0]);
}

void VeldraThumbProfile_Init(VeldraThumbProfile* p_Record)
{
    KalvoVec3_Init(&p_Record->cmcPosition);
    KalvoVec3_Init(&p_Record->defaultPose);
    // Same rule as for a finger: only element 0 is cleared, and the count of 0 keeps readers away
    // from the rest.
    p_Record->proportionsCount = 0;
    p_Record->proportions[0] = 0.0f;
    KalvoVec3_Init(&p_Record->coilToTipOffset);
}

void VeldraProProfile_Init(VeldraProProfile* p_Record)
{
    KalvoVec3_Init(&p_Record->wristPosition);
    KalvoQuaternion_Init(&p_Record->wristRotationOffset);
    VeldraProThumbProfile_Init(&p_Record->thumb);
    for (VeldraProFingerProfile& finger : p_Record->fingers)
    {
        VeldraProFingerProfile_Init(&finger);
    }
}

namespace
{
// The members a VeldraPro finger and thumb profile have in common.
template <typename Digit>
void InitVeldraProDigit(Digit* p_Record)
{
    // The template finds the members by name, so finger and thumb need no common base type, but
    // renaming one of these members in just one of the two records stops the build.
    KalvoVec3_Init(&p_Record->cmcPosition);
    p_Record->fingerLength = 0.0f;
    p_Record->proportionsCount = 0;
    p_Record->proportions[0] = 0.0f;
    KalvoQuaternion_Init(&p_Record->sensorRotationOffset);
    p_Record->sensorYOffset = 0.0f;
    p_Record->sensorZOffset = 0.0f;
}
} // namespace

void VeldraProFingerProfile_Init(VeldraProFingerProfile* p_Record)
{
    // Only the finger has this position; the thumb's function consists of the shared part alone.
    KalvoVec3_Init(&p_Record->mcpPosition);
    InitVeldraProDigit(p_Record);
}

void VeldraProThumbProfile_Init(VeldraProThumbProfile* p_Record)
{
    InitVeldraProDigit(p_Record);
}

void TrackerData_Init(TrackerData* p_Record)
{
    KalvoTimestamp_Init(&p_Record->time);
    TrackerId_Init(&p_Record->trackerId);
    p_Record->value1 = 0;
    p_Record->flag = false;
    p_Record->trackerType = TrackerType_None;
    KalvoQuaternion_Init(&p_Record->rotation);
    KalvoVec3_Init(&p_Record->position);
    p_Record->value2 = 0;
}

void TrackerOffset_Init(TrackerOffset* p_Record)
{
    // The type None goes with a zero translation and the identity rotation, so applying a default
    // offset would leave a pose where it is.
    p_Record->entryType = TrackerOffsetType_None;
    KalvoVec3_Init(&p_Record->translation);
    KalvoQuaternion_Init(&p_Record->rotation);
}

void TrackerDirection_Init(TrackerDirection* p_Record)
{
    p_Record->value = 0;
    KalvoVec3_Init(&p_Record->vector1);
    KalvoVec3_Init(&p_Record->vector2);
    KalvoVec3_Init(&p_Record->vector3);
}

void Measurement_Init(Measurement* p_Record)
{
    p_Record->value1 = 0;
    p_Record->value2 = 0;
    p_Record->value3 = 0;
    p_Record->value4 = 0;
    std::memset(p_Record->text, 0, sizeof(p_Record->text));
}

void ExtraTrackerOffset_Init(ExtraTrackerOffset* p_Record)
{
    p_Record->value1 = 0;
    p_Record->value2 = 0;
}

void UserProfileLandscapeData_Init(UserProfileLandscapeData* p_Record)
{
    // The three arrays below are reset to their full size, so an entry the caller does not fill
    // holds defaults and not old memory.
    p_Record->value1 = 0;
    for (Measurement& measurement : p_Record->measurements)
    {
        Measurement_Init(&measurement);
    }
    for (TrackerOffset& offset : p_Record->trackerOffsets)
    {
        TrackerOffset_Init(&offset);
    }
    for (ExtraTrackerOffset& offset : p_Record->extraTrackerOffsets)
    {
        ExtraTrackerOffset_Init(&offset);
    }
    KalvoTimestamp_Init(&p_Record->time1);
    KalvoTimestamp_Init(&p_Record->time2);
}

void CalibrationData_Init(CalibrationData* p_Record)
{
    // The reference type has to match the element type exactly; if the array changes to another
    // integer type, this line no longer compiles and must change with it.
    for (uint32_t& value : p_Record->values)
    {
        value = 0;
    }
}

// After this call value1 to value3 of a fresh stack record are still indeterminate, so the caller
// has to set them before anything reads them.
void CalibrationArgs_Init(CalibrationArgs* p_Record)
{
    // value1 to value3 are left as the caller had them.
    p_Record->value4 = 0;
    CalibrationData_Init(&p_Record->data);
}

void StartLumarCalibrationArgs_Init(StartLumarCalibrationArgs* p_Record)
{
    p_Record->value1 = 0;
    p_Record->value2 = 0;
}

void StartLumarCalibrationStepArgs_Init(StartLumarCalibrationStepArgs* p_Record)
{
    p_Record->value1 = 0;
    p_Record->value2 = 0;
}

void CalibrationProfile_Init(CalibrationProfile* p_Record)
{
    // The loop below runs one index over both arrays and takes its bound from the offsets. With
    // fewer directions it would write past their end, with more it would leave the last ones
    // unset, so a mismatch stops the build.
    static_assert(HUBRASDK_MAX_TRACKER_OFFSETS == HUBRASDK_MAX_TRACKER_DIRECTIONS,
        "offsets and directions are initialised pairwise");
    for (size_t index = 0; index < HUBRASDK_MAX_TRACKER_OFFSETS; ++index)
    {
        TrackerOffset_Init(&p_Record->offsets[index]);
        TrackerDirection_Init(&p_Record->directions[index]);
    }
    for (Measurement& measurement : p_Record->measurements)
    {
        Measurement_Init(&measurement);
    }
}

void UserProfileArgs_Init(UserProfileArgs* p_Record)
{
    p_Record->value1 = 0;
    // The same function resets the profile inside a landscape user, so a profile sent as an
    // argument and one in the landscape start out alike.
    UserProfileLandscapeData_Init(&p_Record->profile);
}
