/*
 * Host-to-host peer records of the Kalvo Hubra SDK, and the records of the
 * debugging, tracking system, sequence, playback, timecode, profiling and
 * feature-usage functions, which this edition does not offer.
 */
#ifndef HUBRASDK_PEER_TYPES_H
#define HUBRASDK_PEER_TYPES_H

#include <stdbool.h>
#include <stdint.h>

#include "HubraSdkExport.h"
#include "HubraSdkLandscapeTypes.h"
#include "HubraSdkTypes.h"

#define HUBRASDK_MAX_PEER_NAME_SIZE 256
#define HUBRASDK_MAX_DEBUGGING_ITEMS 64           /* rays, lines, transforms and values */
#define HUBRASDK_MAX_DEBUGGING_NAME_SIZE 64
#define HUBRASDK_MAX_TRACKING_SYSTEM_TEXT_SIZE 64
#define HUBRASDK_MAX_TRACKER_SYSTEM_SETTINGS 4
#define HUBRASDK_PLAYBACK_TIMECODE_TEXT_COUNT 10
#define HUBRASDK_MAX_PLAYBACK_TEXT_SIZE 1024
#define HUBRASDK_MAX_PROFILER_NAME_SIZE 256
#define HUBRASDK_MAX_PROFILER_ENTRIES 64
#define HUBRASDK_MAX_PROFILER_SUB_ENTRIES 48
#define HUBRASDK_MAX_FEATURE_REPORT_TEXT_SIZE 256
#define HUBRASDK_EXPORT_FEATURE_FLAG_COUNT 14
#define HUBRASDK_EXPORT_CSV_FEATURE_FLAG_COUNT 15
#define HUBRASDK_OPENXR_FEATURE_FLAG_COUNT 4

/** One host-to-host peer (a net device found on the network). Filled by the library; there is no initialiser. To connect to a net device by its address, set the whole record to zero, then address (dotted IPv4 text) and port. */
typedef struct InterHubraPeerInfo
{
    char name[HUBRASDK_MAX_PEER_NAME_SIZE];     /* host name */
    char address[HUBRASDK_MAX_IP_ADDRESS_SIZE]; /* network address as text */
    uint16_t port;
    Version version;         /* the peer's engine version */
    KalvoTimestamp lastSeen; /* when the peer was last seen */
} InterHubraPeerInfo;

/**
 * One data frame streamed by a connected net device. The gloves are not in
 * the record; fetch them separately into an array of exactly gloveCount
 * Glove records. Filled by the library; there is no initialiser.
 */
typedef struct InterHubraStreamInfo
{
    uint32_t frameId;
    KalvoTimestamp timestamp;
    uint32_t gloveCount;
    bool hasDeviceLandscape;
    /* In a frame fetched by InterHubra_GetNextRecordedFrame: true when the
     * recording of this net device was cut, that is it lacks frames that the
     * net device streamed between the start and the stop: frames dropped at
     * the client's recording limit (the settings key
     * "clientRecordingLimitMiB"), or frames between its first and its last
     * frame that the client missed on the network and could not fetch
     * afterwards (the net device no longer kept them, for one at its own
     * limit "netDeviceRecordingLimitMiB"; the fetching ran out of its time or
     * count; the connection ended); frames after the last one the client
     * received, up to the stop the net device answered, that it could not
     * fetch; or an end that is unknown, because the stop was not answered or
     * the connection was lost during the recording. Set on every frame of
     * such a recording; one warning per cut recording names how many frames
     * it lacks and why, or that its end is unknown or missing. Always false
     * in the stream callback.
     * It takes bytes that were padding before, so the record's size and
     * layout are unchanged. */
    bool recordingWasCut;
    DeviceLandscape deviceLandscape; /* at its defaults when hasDeviceLandscape is false */
} InterHubraStreamInfo;

/** Argument of the tracker stream callback. Never sent by this edition; there is no initialiser. */
typedef struct TrackerStreamInfo
{
    KalvoTimestamp publishTime;
    uint32_t trackerCount;
} TrackerStreamInfo;

/** Argument of the statistics stream callback. Never sent by this edition; there is no initialiser. */
typedef struct StatisticsInfo
{
    KalvoTimestamp publishTime;
    uint32_t entryCount;
} StatisticsInfo;

/** Argument of the debugging stream callback. */
typedef struct DebuggingInfo
{
    KalvoTimestamp publishTime;
    uint32_t value1;
    uint32_t value2;
} DebuggingInfo;

/** A ray to draw for debugging. */
typedef struct Ray
{
    KalvoVec3 origin;
    KalvoVec3 direction;
    Color color;
    uint32_t value1;
} Ray;

/** A line to draw for debugging. */
typedef struct Line
{
    KalvoVec3 start;
    KalvoVec3 end;
    Color color;
    uint32_t value1;
} Line;

/** A named transform for debugging. */
typedef struct TransformValues
{
    char name[HUBRASDK_MAX_DEBUGGING_NAME_SIZE];
    KalvoVec3 position;
    KalvoQuaternion rotation;
    KalvoVec3 scale;
} TransformValues;

/** A named value for debugging. */
typedef struct FloatValue
{
    char name[HUBRASDK_MAX_DEBUGGING_NAME_SIZE];
    float value;
} FloatValue;

/** Debugging output of one frame. */
typedef struct DebuggingData
{
    KalvoTimestamp time;
    Ray rays[HUBRASDK_MAX_DEBUGGING_ITEMS];
    uint32_t rayCount;
    Line lines[HUBRASDK_MAX_DEBUGGING_ITEMS];
    uint32_t lineCount;
    TransformValues transformValues[HUBRASDK_MAX_DEBUGGING_ITEMS];
    uint32_t transformValueCount;
    FloatValue floatValues[HUBRASDK_MAX_DEBUGGING_ITEMS];
    uint32_t floatValueCount;
} DebuggingData;

/** Description of a tracking system. */
typedef struct TrackingSystemInfo
{
    char text1[HUBRASDK_MAX_TRACKING_SYSTEM_TEXT_SIZE];
    char text2[HUBRASDK_MAX_TRACKING_SYSTEM_TEXT_SIZE];
} TrackingSystemInfo;

/** Boolean setting of a tracking system. */
typedef struct TrackerSystemSettingBool
{
    bool value;
} TrackerSystemSettingBool;

/** Integer setting of a tracking system. */
typedef struct TrackerSystemSettingInt
{
    int32_t value1;
    int32_t value2;
    int32_t value3;
} TrackerSystemSettingInt;

/** File setting of a tracking system. */
typedef struct TrackerSystemSettingFile
{
    char text1[HUBRASDK_MAX_TRACKING_SYSTEM_TEXT_SIZE];
    char text2[HUBRASDK_MAX_TRACKING_SYSTEM_TEXT_SIZE];
} TrackerSystemSettingFile;

/** Network address setting of a tracking system. */
typedef struct TrackerSystemSettingIp
{
    char text[HUBRASDK_MAX_IP_ADDRESS_SIZE];
} TrackerSystemSettingIp;

/** One setting of a tracking system. */
typedef struct TrackerSystemSetting
{
    char name[HUBRASDK_MAX_TRACKING_SYSTEM_TEXT_SIZE];
    TrackerSystemSettingInt intSetting;
    TrackerSystemSettingFile fileSetting;
    TrackerSystemSettingBool boolSetting;
    TrackerSystemSettingIp ipSetting;
    uint32_t value1;
} TrackerSystemSetting;

/** A tracking system with its settings. */
typedef struct TrackerSystem
{
    char name[HUBRASDK_MAX_TRACKING_SYSTEM_TEXT_SIZE];
    bool flag1;
    TrackerSystemSetting settings[HUBRASDK_MAX_TRACKER_SYSTEM_SETTINGS];
    uint32_t settingCount; /* number of valid entries of settings */
} TrackerSystem;

/** State of a guided sequence. */
typedef struct SequenceData
{
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
    uint32_t value4;
    uint32_t value5;
    uint32_t value6;
    uint32_t value7;
    uint32_t value8;
} SequenceData;

/** One step of a guided sequence. */
typedef struct StepData
{
    uint32_t value1;
    uint32_t value2;
    uint8_t value3;
    uint32_t value4;
    uint32_t value5;
} StepData;

/** State value of a guided sequence. */
typedef struct SequenceStateValue
{
    uint32_t value;
} SequenceStateValue;

/** Arguments of starting a guided sequence. */
typedef struct StartSequenceArg
{
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
} StartSequenceArg;

/** Timecode information of a recording. */
typedef struct PlaybackTimecodeInfo
{
    char texts[HUBRASDK_PLAYBACK_TIMECODE_TEXT_COUNT][HUBRASDK_MAX_PLAYBACK_TEXT_SIZE];
    uint32_t value1;
    char text[HUBRASDK_MAX_PLAYBACK_TEXT_SIZE];
    bool flag1;
    bool flag2;
} PlaybackTimecodeInfo;

/** A timecode of playback. */
typedef struct PlaybackTimecode
{
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
    uint32_t value4;
} PlaybackTimecode;

/** Properties of a recording. */
typedef struct PlaybackRecordingProperties
{
    uint32_t value1;
    bool flag1;
    uint32_t value2;
    KalvoTimestamp time;
} PlaybackRecordingProperties;

/** A recording's properties and timecode information. */
typedef struct PlaybackRecording
{
    PlaybackRecordingProperties properties;
    PlaybackTimecodeInfo timecodeInfo;
} PlaybackRecording;

/** Arguments of seeking a frame of playback; frameRate in frames per second. */
typedef struct SeekFrameInfo
{
    uint32_t value1;
    float frameRate;
} SeekFrameInfo;

/** Arguments of starting timecode. */
typedef struct StartTimecodeArgs
{
    TimecodeInterface timecodeInterface;
    bool flag1;
    bool flag2;
    uint32_t value1;
} StartTimecodeArgs;

/** One profiler entry. */
typedef struct GenericProfilerEntry
{
    char name[HUBRASDK_MAX_PROFILER_NAME_SIZE];
    uint64_t value1;
    uint64_t value2;
    uint64_t value3;
    uint64_t value4;
} GenericProfilerEntry;

/** Profiler entries of one frame. */
typedef struct ProfilerData
{
    uint64_t value1;
    GenericProfilerEntry entries[HUBRASDK_MAX_PROFILER_ENTRIES];
    GenericProfilerEntry subEntries[HUBRASDK_MAX_PROFILER_SUB_ENTRIES];
} ProfilerData;

/** Profiling statistics. */
typedef struct StatisticsStream
{
    KalvoTimestamp publishTime;
    ProfilerData data;
} StatisticsStream;

/** Feature-usage report of the recording export; frameRate in frames per second. */
typedef struct ExportFeatureReport
{
    char text[HUBRASDK_MAX_FEATURE_REPORT_TEXT_SIZE];
    float frameRate;
    uint32_t value1;
    bool flags[HUBRASDK_EXPORT_FEATURE_FLAG_COUNT];
} ExportFeatureReport;

/** Feature-usage report of the recording export to CSV; frameRate in frames per second. */
typedef struct ExportCSVFeatureReport
{
    char text[HUBRASDK_MAX_FEATURE_REPORT_TEXT_SIZE];
    float frameRate;
    uint32_t value1;
    bool flags[HUBRASDK_EXPORT_CSV_FEATURE_FLAG_COUNT];
} ExportCSVFeatureReport;

/** Feature-usage report of the OpenXR features; there is no initialiser. */
typedef struct OpenXRFeatureReport
{
    uint32_t value1;
    bool flags[HUBRASDK_OPENXR_FEATURE_FLAG_COUNT];
} OpenXRFeatureReport;

/** Sets the time and values to 0. */
HUBRASDK_API void DebuggingInfo_Init(DebuggingInfo* p_Record);
/** Sets the vectors, colour and value to 0. */
HUBRASDK_API void Ray_Init(Ray* p_Record);
/** Sets the vectors, colour and value to 0. */
HUBRASDK_API void Line_Init(Line* p_Record);
/** Empties the name, sets position and scale to 0 and the rotation to identity. */
HUBRASDK_API void TransformValues_Init(TransformValues* p_Record);
/** Empties the name and sets the value to 0. */
HUBRASDK_API void FloatValue_Init(FloatValue* p_Record);
/** Sets the time and counts to 0 and initialises every entry. */
HUBRASDK_API void DebuggingData_Init(DebuggingData* p_Record);
/** Empties both texts. */
HUBRASDK_API void TrackingSystemInfo_Init(TrackingSystemInfo* p_Record);
/** Sets the value to false. */
HUBRASDK_API void TrackerSystemSettingBool_Init(TrackerSystemSettingBool* p_Record);
/** Sets the three values to 0. */
HUBRASDK_API void TrackerSystemSettingInt_Init(TrackerSystemSettingInt* p_Record);
/** Empties both texts. */
HUBRASDK_API void TrackerSystemSettingFile_Init(TrackerSystemSettingFile* p_Record);
/** Empties the text. */
HUBRASDK_API void TrackerSystemSettingIp_Init(TrackerSystemSettingIp* p_Record);
/** Empties the name, initialises the four setting kinds and sets the value to 0. */
HUBRASDK_API void TrackerSystemSetting_Init(TrackerSystemSetting* p_Record);
/** Empties the name, sets the flag to false, initialises the settings and sets the count to 0. */
HUBRASDK_API void TrackerSystem_Init(TrackerSystem* p_Record);
/** Sets value4 to 5 and the other values to 0. */
HUBRASDK_API void SequenceData_Init(SequenceData* p_Record);
/** Sets value5 to 5 and the other values to 0. */
HUBRASDK_API void StepData_Init(StepData* p_Record);
/** Sets the value to 3. */
HUBRASDK_API void SequenceStateValue_Init(SequenceStateValue* p_Record);
/** Sets the three values to 0. */
HUBRASDK_API void StartSequenceArg_Init(StartSequenceArg* p_Record);
/** Empties the texts, sets the value to 0 and the flags to false. */
HUBRASDK_API void PlaybackTimecodeInfo_Init(PlaybackTimecodeInfo* p_Record);
/** Sets the four values to 0. */
HUBRASDK_API void PlaybackTimecode_Init(PlaybackTimecode* p_Record);
/** Sets the values and time to 0 and the flag to false. */
HUBRASDK_API void PlaybackRecordingProperties_Init(PlaybackRecordingProperties* p_Record);
/** Initialises the properties and the timecode information. */
HUBRASDK_API void PlaybackRecording_Init(PlaybackRecording* p_Record);
/** Sets value1 to 0 and the frame rate to 60. */
HUBRASDK_API void SeekFrameInfo_Init(SeekFrameInfo* p_Record);
/** Initialises the interface, sets flag1 to true, flag2 to false and the value to 0. */
HUBRASDK_API void StartTimecodeArgs_Init(StartTimecodeArgs* p_Record);
/** Empties the name and sets the values to 0. */
HUBRASDK_API void GenericProfilerEntry_Init(GenericProfilerEntry* p_Record);
/** Sets the value to 0 and initialises every entry. */
HUBRASDK_API void ProfilerData_Init(ProfilerData* p_Record);
/** Sets the time to 0 and initialises the profiler data. */
HUBRASDK_API void StatisticsStream_Init(StatisticsStream* p_Record);
/** Empties the text, sets the frame rate to 60, the value to 0, the first twelve flags to true and the rest to false. */
HUBRASDK_API void ExportFeatureReport_Init(ExportFeatureReport* p_Record);
/** Empties the text, sets the frame rate to 60, the value to 0, the first thirteen flags to true and the rest to false. */
HUBRASDK_API void ExportCSVFeatureReport_Init(ExportCSVFeatureReport* p_Record);

#endif /* HUBRASDK_PEER_TYPES_H */
