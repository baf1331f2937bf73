// Initialisers of the debugging, tracking system, sequence, playback,
// timecode, profiling and feature-usage records.
#include <cstddef>
#include <cstring>

#include "HubraSdkPeerTypes.h"

namespace
{
// Sets starting values for the records of debugging, tracking systems, sequences, playback,
// profiling and exports. Records that contain others reset them through the inner record's
// function, over the full array, and set the counts they keep to 0. Sequence, seek, timecode and
// export records have defaults other than zero, so they must come from these functions and not
// from a memset. The constants hold the export defaults: how many leading flags are on and at
// which frame rate.
constexpr size_t s_ExportFeatureFlagsOn = 12;
// One more than in the plain export report: flags 0 to 12 start on. A flag added at the end of the
// list starts off unless this number grows too.
constexpr size_t s_ExportCSVFeatureFlagsOn = 13;
// Shared by the seek record and both export reports, so a change here moves all three.
constexpr float s_DefaultFrameRate = 60.0f;
} // namespace

void DebuggingInfo_Init(DebuggingInfo* p_Record)
{
    KalvoTimestamp_Init(&p_Record->publishTime);
    p_Record->value1 = 0;
    p_Record->value2 = 0;
}

void Ray_Init(Ray* p_Record)
{
    KalvoVec3_Init(&p_Record->origin);
    // A zero direction is only a placeholder: it has no length and points nowhere, so it has to be
    // set before the ray is of use.
    KalvoVec3_Init(&p_Record->direction);
    Color_Init(&p_Record->color);
    p_Record->value1 = 0;
}

void Line_Init(Line* p_Record)
{
    KalvoVec3_Init(&p_Record->start);
    KalvoVec3_Init(&p_Record->end);
    Color_Init(&p_Record->color);
    p_Record->value1 = 0;
}

void TransformValues_Init(TransformValues* p_Record)
{
    std::memset(p_Record->name, 0, sizeof(p_Record->name));
    KalvoVec3_Init(&p_Record->position);
    KalvoQuaternion_Init(&p_Record->rotation);
    // The scale starts at 0 on each axis and not at 1 as in KalvoTransform_Init, so whoever fills
    // an entry has to write the scale as well.
    KalvoVec3_Init(&p_Record->scale);
}

void FloatValue_Init(FloatValue* p_Record)
{
    std::memset(p_Record->name, 0, sizeof(p_Record->name));
    p_Record->value = 0.0f;
}

void DebuggingData_Init(DebuggingData* p_Record)
{
    KalvoTimestamp_Init(&p_Record->time);
    // The four arrays are independent, each with its own count. Raising one count makes entries of
    // that kind valid and says nothing about the others.
    for (Ray& ray : p_Record->rays)
    {
        Ray_Init(&ray);
    }
    p_Record->rayCount = 0;
    for (Line& line : p_Record->lines)
    {
        Line_Init(&line);
    }
    p_Record->lineCount = 0;
    for (TransformValues& values : p_Record->transformValues)
    {
        TransformValues_Init(&values);
    }
    p_Record->transformValueCount = 0;
    for (FloatValue& value : p_Record->floatValues)
    {
        FloatValue_Init(&value);
    }
    p_Record->floatValueCount = 0;
}

void TrackingSystemInfo_Init(TrackingSystemInfo* p_Record)
{
    std::memset(p_Record->text1, 0, sizeof(p_Record->text1));
    std::memset(p_Record->text2, 0, sizeof(p_Record->text2));
}

void TrackerSystemSettingBool_Init(TrackerSystemSettingBool* p_Record)
{
    p_Record->value = false;
}

void TrackerSystemSettingInt_Init(TrackerSystemSettingInt* p_Record)
{
    p_Record->value1 = 0;
    p_Record->value2 = 0;
    p_Record->value3 = 0;
}

void TrackerSystemSettingFile_Init(TrackerSystemSettingFile* p_Record)
{
    std::memset(p_Record->text1, 0, sizeof(p_Record->text1));
    std::memset(p_Record->text2, 0, sizeof(p_Record->text2));
}

void TrackerSystemSettingIp_Init(TrackerSystemSettingIp* p_Record)
{
    std::memset(p_Record->text, 0, sizeof(p_Record->text));
}

void TrackerSystemSetting_Init(TrackerSystemSetting* p_Record)
{
    std::memset(p_Record->name, 0, sizeof(p_Record->name));
    // The int, file, bool and ip parts are all reset, whichever of them the setting goes on to
    // use, so no part shows an old value.
    TrackerSystemSettingInt_Init(&p_Record->intSetting);
    TrackerSystemSettingFile_Init(&p_Record->fileSetting);
    TrackerSystemSettingBool_Init(&p_Record->boolSetting);
    TrackerSystemSettingIp_Init(&p_Record->ipSetting);
    p_Record->value1 = 0;
}

void TrackerSystem_Init(TrackerSystem* p_Record)
{
    std::memset(p_Record->name, 0, sizeof(p_Record->name));
    p_Record->flag1 = false;
    for (TrackerSystemSetting& setting : p_Record->settings)
    {
        TrackerSystemSetting_Init(&setting);
    }
    p_Record->settingCount = 0;
}

void SequenceData_Init(SequenceData* p_Record)
{
    p_Record->value1 = 0;
    p_Record->value2 = 0;
    p_Record->value3 = 0;
    // The 5 sits in value4 here but in value5 of StepData, so the defaults of one record cannot be
    // carried over to the other by position.
    p_Record->value4 = 5;
    p_Record->value5 = 0;
    p_Record->value6 = 0;
    p_Record->value7 = 0;
    p_Record->value8 = 0;
}

void StepData_Init(StepData* p_Record)
{
    p_Record->value1 = 0;
    p_Record->value2 = 0;
    p_Record->value3 = 0;
    p_Record->value4 = 0;
    p_Record->value5 = 5;
}

void SequenceStateValue_Init(SequenceStateValue* p_Record)
{
    // Starts at 3, so a record filled with zero bytes is not the same as an initialised one.
    p_Record->value = 3;
}

void StartSequenceArg_Init(StartSequenceArg* p_Record)
{
    p_Record->value1 = 0;
    p_Record->value2 = 0;
    p_Record->value3 = 0;
}

void PlaybackTimecodeInfo_Init(PlaybackTimecodeInfo* p_Record)
{
    // The loop variable is a reference to an array of known size. As a plain char pointer it would
    // make sizeof(text) the size of a pointer, 8 bytes on a 64-bit system, and the rest of each
    // text would stay uncleared.
    for (char (&text)[HUBRASDK_MAX_PLAYBACK_TEXT_SIZE] : p_Record->texts)
    {
        std::memset(text, 0, sizeof(text));
    }
    p_Record->value1 = 0;
    std::memset(p_Record->text, 0, sizeof(p_Record->text));
    p_Record->flag1 = false;
    p_Record->flag2 = false;
}

void PlaybackTimecode_Init(PlaybackTimecode* p_Record)
{
    p_Record->value1 = 0;
    p_Record->value2 = 0;
    p_Record->value3 = 0;
    p_Record->value4 = 0;
}

void PlaybackRecordingProperties_Init(PlaybackRecordingProperties* p_Record)
{
    p_Record->value1 = 0;
    p_Record->flag1 = false;
    p_Record->value2 = 0;
    KalvoTimestamp_Init(&p_Record->time);
}

void PlaybackRecording_Init(PlaybackRecording* p_Record)
{
    PlaybackRecordingProperties_Init(&p_Record->properties);
    PlaybackTimecodeInfo_Init(&p_Record->timecodeInfo);
}

void SeekFrameInfo_Init(SeekFrameInfo* p_Record)
{
    p_Record->value1 = 0;
    // A default of 60 gives a frame time of 1 / 60 s, about 16.7 ms, and keeps a division by the
    // rate defined, which a 0 would not.
    p_Record->frameRate = s_DefaultFrameRate;
}

void StartTimecodeArgs_Init(StartTimecodeArgs* p_Record)
{
    TimecodeInterface_Init(&p_Record->timecodeInterface);
    // The two flags start out opposite, flag1 on and flag2 off; a zeroed record would have both
    // off.
    p_Record->flag1 = true;
    p_Record->flag2 = false;
    p_Record->value1 = 0;
}

void GenericProfilerEntry_Init(GenericProfilerEntry* p_Record)
{
    std::memset(p_Record->name, 0, sizeof(p_Record->name));
    p_Record->value1 = 0;
    p_Record->value2 = 0;
    p_Record->value3 = 0;
    p_Record->value4 = 0;
}

void ProfilerData_Init(ProfilerData* p_Record)
{
    p_Record->value1 = 0;
    // Entries and sub-entries are two arrays of one record type, and both are reset over their
    // full size, so a slot without data has an empty name.
    for (GenericProfilerEntry& entry : p_Record->entries)
    {
        GenericProfilerEntry_Init(&entry);
    }
    for (GenericProfilerEntry& entry : p_Record->subEntries)
    {
        GenericProfilerEntry_Init(&entry);
    }
}

void StatisticsStream_Init(StatisticsStream* p_Record)
{
    KalvoTimestamp_Init(&p_Record->publishTime);
    ProfilerData_Init(&p_Record->data);
}

void ExportFeatureReport_Init(ExportFeatureReport* p_Record)
{
    std::memset(p_Record->text, 0, sizeof(p_Record->text));
    p_Record->frameRate = s_DefaultFrameRate;
    p_Record->value1 = 0;
    // The bound is the number of flags and not the number switched on, so the flags behind the
    // leading run are written as false and not left unset.
    for (size_t index = 0; index < HUBRASDK_EXPORT_FEATURE_FLAG_COUNT; ++index)
    {
        // The comparison itself is the flag: index 11 gives 11 < 12, true, and index 12 gives
        // false. Reordering the flags changes which ones start on.
        p_Record->flags[index] = index < s_ExportFeatureFlagsOn;
    }
}

void ExportCSVFeatureReport_Init(ExportCSVFeatureReport* p_Record)
{
    std::memset(p_Record->text, 0, sizeof(p_Record->text));
    p_Record->frameRate = s_DefaultFrameRate;
    p_Record->value1 = 0;
    for (size_t index = 0; index < HUBRASDK_EXPORT_CSV_FEATURE_FLAG_COUNT; ++index)
    {
        // Same rule with a limit of 13: index 12 is on here, though off in the plain report, and
        // index 13 is the first one off.
        p_Record->flags[index] = index < s_ExportCSVFeatureFlagsOn;
    }
}
