/*
 * Layout of the public records, checked at compile time by a C compiler:
 * the sizes and field offsets that follow from the field order and the
 * natural alignment of the x86-64 C ABI.
 */
#include <stddef.h>

#include "HubraSdkCalibrationTypes.h"
#include "HubraSdkDeviceTypes.h"
#include "HubraSdkLandscapeTypes.h"
#include "HubraSdkPeerTypes.h"
#include "HubraSdkResult.h"
#include "HubraSdkSkeletonSetupTypes.h"
#include "HubraSdkSkeletonTypes.h"
#include "HubraSdkTypes.h"

/* The macro leaves out the closing semicolon, so each use supplies it. #type puts the record's
   name in the message, and a mismatch stops the compile instead of failing when the test runs. */
#define CHECK_SIZE(type, size) _Static_assert(sizeof(type) == (size), "size of " #type)
/* Size alone can't detect two fields of equal size changing places, so offsets are checked where
   order matters. Records that nest another also use them to show where the inner record starts and
   ends. */
#define CHECK_OFFSET(type, field, offset) \
    _Static_assert(offsetof(type, field) == (offset), "offset of " #type "." #field)

/* Enumerations and basic field types. */
CHECK_SIZE(Side, 4);
/* C leaves the integer type behind an enumeration to the compiler. The record sizes below count
   four bytes for an enumeration field, so a narrower one would shift the fields after it. */
CHECK_SIZE(AxisView, 4);
CHECK_SIZE(AxisPolarity, 4);
CHECK_SIZE(AxisDirection, 4);
CHECK_SIZE(DeviceClassType, 4);
CHECK_SIZE(DeviceFamilyType, 4);
CHECK_SIZE(DevicePairedState, 4);
CHECK_SIZE(UpdateStatusEnum, 4);
CHECK_SIZE(GloveRawType, 4);
CHECK_SIZE(ErgonomicsDataType, 4);
CHECK_SIZE(ChainType, 4);
CHECK_SIZE(NodeType, 4);
CHECK_SIZE(HandMotion, 4);
CHECK_SIZE(SkeletonType, 4);
CHECK_SIZE(SkeletonTargetType, 4);
CHECK_SIZE(FingerJointType, 4);
CHECK_SIZE(TrackerType, 4);
CHECK_SIZE(GloveProfileType, 4);
CHECK_SIZE(ProfileType, 4);
CHECK_SIZE(SessionType, 4);
CHECK_SIZE(CompleteType, 4);
CHECK_SIZE(FeatureUsed, 4);
CHECK_SIZE(SetGloveCalibrationReturnCode, 4);
CHECK_SIZE(TrackerOffsetType, 4);
CHECK_SIZE(SdkResult, 4);
/* One byte lets flags sit side by side, as hasDeviceLandscape at 20 and recordingWasCut at 21 do
   in InterHubraStreamInfo. */
CHECK_SIZE(bool, 1);
/* Ties the enumeration's end marker to the slot constant, so changing one without the other stops
   the build. */
_Static_assert(ErgonomicsDataType_Invalid == HUBRASDK_MAX_ERGONOMICS_DATA, "ergonomics slots");

/* Basic values. */
CHECK_SIZE(KalvoVec2, 8);
CHECK_SIZE(KalvoVec3, 12);
CHECK_SIZE(KalvoQuaternion, 16);
/* The scalar part comes first. An x, y, z, w order would also take 16 bytes and pass the size
   check, so w at 0 and z at 12 settle it. */
CHECK_OFFSET(KalvoQuaternion, w, 0);
CHECK_OFFSET(KalvoQuaternion, z, 12);
CHECK_SIZE(KalvoTransform, 40);
/* The rotation follows a 12-byte vector and takes 16 bytes, so scale starts at 28 and the record
   ends at 28 + 12 = 40, with no padding. */
CHECK_OFFSET(KalvoTransform, rotation, 12);
CHECK_OFFSET(KalvoTransform, scale, 28);
CHECK_SIZE(Color, 16);
CHECK_SIZE(KalvoTimestamp, 8);
CHECK_SIZE(KalvoTimestampInfo, 16);
CHECK_OFFSET(KalvoTimestampInfo, second, 2);
/* The single-byte parts run from second at 2 to month at 6. Byte 7 is a filler, because the
   four-byte year must start at a multiple of 4. */
CHECK_OFFSET(KalvoTimestampInfo, month, 6);
CHECK_OFFSET(KalvoTimestampInfo, year, 8);
CHECK_OFFSET(KalvoTimestampInfo, timecode, 12);
CHECK_SIZE(Version, 60);
CHECK_OFFSET(Version, label, 12);
CHECK_OFFSET(Version, sha, 28);
CHECK_OFFSET(Version, tag, 44);
CHECK_SIZE(FirmwareVersion, 16);
CHECK_OFFSET(FirmwareVersion, timestamp, 8);
/* Compared with the header's own constant instead of a number, so the record and the constant have
   to change together. */
CHECK_SIZE(KalvoVersion, HUBRASDK_MAX_VERSION_INFO_SIZE);
CHECK_SIZE(KalvoHost, 356);
CHECK_OFFSET(KalvoHost, ipAddress, 256);
/* The 60 bytes from 296 to the end at 356 match the size of Version. */
CHECK_OFFSET(KalvoHost, hubraVersion, 296);
CHECK_SIZE(TrackerId, 32);
CHECK_SIZE(CoordinateSystemVUH, 16);
CHECK_OFFSET(CoordinateSystemVUH, unitScale, 12);
CHECK_SIZE(CoordinateSystemDirection, 16);
CHECK_OFFSET(CoordinateSystemDirection, unitScale, 12);
CHECK_SIZE(SystemMessage, 264);
CHECK_OFFSET(SystemMessage, infoUInt, 260);

/* Gloves and device data. */
CHECK_SIZE(Glove, 544);
CHECK_OFFSET(Glove, rawType, 12);
/* The two flex blocks take 40 bytes each (16 to 56, 156 to 196) and the two IMU blocks 96 each (56
   to 152, 196 to 292). Resizing one moves everything behind it, down to generatedTime, which must
   stay on a multiple of 8. */
CHECK_OFFSET(Glove, tarviFlex, 16);
CHECK_OFFSET(Glove, tarviImus, 56);
CHECK_OFFSET(Glove, tarviImuCount, 152);
CHECK_OFFSET(Glove, tarvi3Flex, 156);
CHECK_OFFSET(Glove, tarvi3Imus, 196);
CHECK_OFFSET(Glove, tarvi3SameImuData, 292);
CHECK_OFFSET(Glove, lumarSensors, 316);
CHECK_OFFSET(Glove, lumarImu, 516);
CHECK_OFFSET(Glove, generatedTime, 536);
CHECK_SIZE(IMUCalibrationInfo, 16);
CHECK_SIZE(RawDeviceData, 224);
CHECK_OFFSET(RawDeviceData, sensors, 8);
CHECK_OFFSET(RawDeviceData, rotation, 208);
CHECK_SIZE(RawDeviceDataInfo, 16);
CHECK_OFFSET(RawDeviceDataInfo, rawDeviceDataCount, 8);
CHECK_SIZE(ExtraDeviceData, 224);
CHECK_OFFSET(ExtraDeviceData, endpoints, 8);
CHECK_OFFSET(ExtraDeviceData, wristRotation, 208);
CHECK_SIZE(ExtraDataInfo, 24);
CHECK_OFFSET(ExtraDataInfo, otherTime, 16);
CHECK_SIZE(PairingArgs, 8);
CHECK_SIZE(DongleUpdateArgs, 8);
CHECK_SIZE(DongleUpdateResponse, 280);
CHECK_OFFSET(DongleUpdateResponse, value1, 256);
/* The time needs a multiple of 8, so value1 before it and value2 after it each occupy an
   eight-byte slot: 256, 264, 272, end at 280. */
CHECK_OFFSET(DongleUpdateResponse, time, 264);
CHECK_OFFSET(DongleUpdateResponse, value2, 272);
CHECK_SIZE(DongleWendraArgs, 8);
CHECK_SIZE(SetWendraDongleResponse, 4104);
CHECK_OFFSET(SetWendraDongleResponse, value2, 4100);
CHECK_SIZE(HapticsModuleAdvertisement, 12);
CHECK_SIZE(BandScanArgs, 16);
CHECK_OFFSET(BandScanArgs, flag2, 8);
CHECK_SIZE(UpdateHubraResponse, 320);
CHECK_OFFSET(UpdateHubraResponse, flag1, 316);

/* Landscape. */
CHECK_SIZE(DongleLandscapeData, 184);
CHECK_OFFSET(DongleLandscapeData, hardwareVersion, 16);
CHECK_OFFSET(DongleLandscapeData, firmwareVersion, 76);
CHECK_OFFSET(DongleLandscapeData, firmwareTimestamp, 136);
CHECK_OFFSET(DongleLandscapeData, channel, 148);
CHECK_OFFSET(DongleLandscapeData, lastSeen, 160);
CHECK_OFFSET(DongleLandscapeData, netDeviceID, 180);
CHECK_SIZE(GloveLandscapeData, 288);
CHECK_OFFSET(GloveLandscapeData, pairedState, 20);
CHECK_OFFSET(GloveLandscapeData, hardwareVersion, 28);
CHECK_OFFSET(GloveLandscapeData, firmwareTimestamp, 152);
CHECK_OFFSET(GloveLandscapeData, imuCalibrationInfo, 172);
CHECK_OFFSET(GloveLandscapeData, lastSeen, 272);
CHECK_OFFSET(GloveLandscapeData, excluded, 280);
CHECK_OFFSET(GloveLandscapeData, netDeviceID, 284);
CHECK_SIZE(DeviceLandscape, 12176);
/* 16 dongles of 184 bytes end at 2944, where their count sits. The gloves resume at 2952, the next
   multiple of 8, and 32 of 288 bytes end at 12168. The total is rounded up to 12176 so that the
   record keeps its eight-byte alignment inside others. */
CHECK_OFFSET(DeviceLandscape, dongleCount, 2944);
CHECK_OFFSET(DeviceLandscape, gloves, 2952);
CHECK_OFFSET(DeviceLandscape, gloveCount, 12168);
CHECK_SIZE(Measurement, 80);
CHECK_SIZE(TrackerOffset, 32);
CHECK_SIZE(ExtraTrackerOffset, 8);
CHECK_SIZE(UserProfileLandscapeData, 2168);
/* The space up to 2116 is 512 bytes, which is 16 tracker offsets of 32 bytes. */
CHECK_OFFSET(UserProfileLandscapeData, trackerOffsets, 1604);
CHECK_OFFSET(UserProfileLandscapeData, extraTrackerOffsets, 2116);
CHECK_OFFSET(UserProfileLandscapeData, time1, 2152);
CHECK_OFFSET(UserProfileLandscapeData, time2, 2160);
CHECK_SIZE(UserLandscapeData, 2256);
CHECK_OFFSET(UserLandscapeData, profile, 80);
CHECK_OFFSET(UserLandscapeData, value1, 2248);
/* 16 users of 2256 bytes make 36096, and the remaining eight bytes hold the count and keep the
   size a multiple of 8. */
CHECK_SIZE(UserLandscape, 36104);
CHECK_SIZE(SkeletonLandscapeData, 528);
CHECK_OFFSET(SkeletonLandscapeData, rootBoneName, 268);
CHECK_OFFSET(SkeletonLandscapeData, scaled, 524);
CHECK_SIZE(SkeletonLandscape, 16900);
CHECK_SIZE(TrackerLandscapeData, 112);
CHECK_OFFSET(TrackerLandscapeData, flag, 44);
/* Character arrays need no alignment, so the text starts right after the one-byte flag and runs 32
   bytes to 77. */
CHECK_OFFSET(TrackerLandscapeData, text1, 45);
CHECK_OFFSET(TrackerLandscapeData, text2, 77);
CHECK_SIZE(TrackerLandscape, 14340);
CHECK_SIZE(SettingsLandscape, 104);
CHECK_OFFSET(SettingsLandscape, firmwareOne, 64);
CHECK_OFFSET(SettingsLandscape, recordingMode, 96);
CHECK_SIZE(NetDeviceLandscapeData, 300);
CHECK_SIZE(NetDevicesLandscape, 4804);
/* Here the count comes first and the array follows: 4 + 16 * 300 = 4804. DeviceLandscape puts its
   counts behind the arrays. */
CHECK_OFFSET(NetDevicesLandscape, netDevices, 4);
CHECK_SIZE(TimecodeInterface, 132);
CHECK_SIZE(TimeLandscape, 4376);
CHECK_OFFSET(TimeLandscape, currentInterface, 4228);
CHECK_OFFSET(TimeLandscape, value3, 4372);
CHECK_SIZE(GestureLandscapeData, 68);
CHECK_SIZE(Landscape, 88808);
/* Each part starts where the one before it ends: 12176 + 36104 = 48280, + 16900 = 65180, + 14340 =
   79520, + 104 = 79624, + 4804 = 84428, + 4376 = 88804. Resizing any nested landscape therefore
   shifts the later offsets, which have to be updated together with the total. */
CHECK_OFFSET(Landscape, users, 12176);
CHECK_OFFSET(Landscape, skeletons, 48280);
CHECK_OFFSET(Landscape, trackers, 65180);
CHECK_OFFSET(Landscape, settings, 79520);
CHECK_OFFSET(Landscape, netDevices, 79624);
CHECK_OFFSET(Landscape, time, 84428);
CHECK_OFFSET(Landscape, gestureCount, 88804);

/* Skeleton setup. */
CHECK_SIZE(SkeletonTargetAnimationData, 32);
CHECK_SIZE(SkeletonSettings, 56);
CHECK_OFFSET(SkeletonSettings, value1, 4);
CHECK_OFFSET(SkeletonSettings, skeletonTargetAnimationData, 20);
CHECK_OFFSET(SkeletonSettings, skeletonTargetGloveData, 52);
CHECK_SIZE(SkeletonSetupInfo, 320);
CHECK_OFFSET(SkeletonSetupInfo, name, 64);
CHECK_SIZE(NodeSettings, 44);
CHECK_OFFSET(NodeSettings, rotationOffset, 12);
CHECK_OFFSET(NodeSettings, leaf, 28);
CHECK_SIZE(NodeSetup, 352);
CHECK_OFFSET(NodeSetup, transform, 264);
/* The 40-byte transform ends at 304, the parent takes four bytes, and 308 + 44 for the settings
   gives 352. */
CHECK_OFFSET(NodeSetup, parentID, 304);
CHECK_OFFSET(NodeSetup, settings, 308);
CHECK_SIZE(ChainSettingsPelvis, 12);
CHECK_SIZE(ChainSettingsLeg, 16);
CHECK_SIZE(ChainSettingsHead, 16);
CHECK_SIZE(ChainSettingsArm, 44);
CHECK_SIZE(ChainSettingsShoulder, 16);
CHECK_SIZE(ChainSettingsFinger, 16);
CHECK_SIZE(ChainSettingsHand, 48);
CHECK_SIZE(ChainSettingsFoot, 44);
CHECK_SIZE(ChainSettingsToe, 8);
CHECK_SIZE(ChainSettings, 232);
/* The settings of the chain kinds lie one after another and do not share storage, so their sizes
   add up: pelvis 4 + 12 = 16, leg 16 + 16 = 32, and so on to toe 224 + 8 = 232. */
CHECK_OFFSET(ChainSettings, pelvis, 4);
CHECK_OFFSET(ChainSettings, leg, 16);
CHECK_OFFSET(ChainSettings, spine, 32);
CHECK_OFFSET(ChainSettings, neck, 36);
CHECK_OFFSET(ChainSettings, head, 40);
CHECK_OFFSET(ChainSettings, arm, 56);
CHECK_OFFSET(ChainSettings, shoulder, 100);
CHECK_OFFSET(ChainSettings, finger, 116);
CHECK_OFFSET(ChainSettings, hand, 132);
CHECK_OFFSET(ChainSettings, foot, 180);
CHECK_OFFSET(ChainSettings, toe, 224);
CHECK_SIZE(ChainSetup, 384);
CHECK_OFFSET(ChainSetup, nodeIDs, 20);
/* The node ids fill 128 bytes from 20, and the 232-byte settings end at 380, where side begins. */
CHECK_OFFSET(ChainSetup, settings, 148);
CHECK_OFFSET(ChainSetup, side, 380);
CHECK_SIZE(ColliderSetup, 56);
CHECK_OFFSET(ColliderSetup, sphere, 32);
CHECK_OFFSET(ColliderSetup, box, 44);
CHECK_SIZE(MeshSetupInfo, 12);
CHECK_SIZE(Weight, 8);
CHECK_SIZE(Vertex, 48);
CHECK_SIZE(Triangle, 12);
CHECK_SIZE(SkeletonSetupArraySizes, 16);
CHECK_SIZE(TemporarySkeletonInfo, 260);
/* 264 bytes precede the array, then 32 entries of 260 bytes: 264 + 8320 = 8584. Eight such
   sessions plus four bytes give the 68676 below. */
CHECK_SIZE(TemporarySkeletonsInfoForSession, 8584);
CHECK_OFFSET(TemporarySkeletonsInfoForSession, skeletonInfo, 264);
CHECK_SIZE(TemporarySkeletonCountForSession, 264);
CHECK_SIZE(TemporarySkeletonCountForAllSessions, 2116);
CHECK_SIZE(TemporarySkeletonSessionsData, 68676);

/* Skeleton output, ergonomics and gestures. */
CHECK_SIZE(SkeletonStreamInfo, 16);
CHECK_SIZE(SkeletonInfo, 16);
CHECK_OFFSET(SkeletonInfo, publishTime, 8);
CHECK_SIZE(RawSkeletonInfo, 16);
CHECK_SIZE(SkeletonNode, 44);
CHECK_SIZE(NodeInfo, 20);
CHECK_SIZE(ErgonomicsData, 168);
CHECK_OFFSET(ErgonomicsData, data, 8);
CHECK_SIZE(ErgonomicsStream, 5392);
/* 32 entries of 168 bytes take 5376, and eight more bytes come before the count. */
CHECK_OFFSET(ErgonomicsStream, dataCount, 5384);
CHECK_SIZE(GestureStreamInfo, 16);
CHECK_SIZE(GestureProbability, 8);
CHECK_SIZE(GestureProbabilities, 528);
CHECK_OFFSET(GestureProbabilities, gestureData, 12);
CHECK_OFFSET(GestureProbabilities, gestureCount, 524);

/* Calibration, glove profiles and trackers. */
CHECK_SIZE(GloveCalibrationArgs, 4);
CHECK_SIZE(GloveCalibrationStepArgs, 8);
CHECK_SIZE(GloveCalibrationStepData, 328);
/* Only four bytes remain here, so this time is not an eight-byte KalvoTimestamp. */
CHECK_OFFSET(GloveCalibrationStepData, time, 324);
CHECK_SIZE(VeldraFingerCurve, 1216);
CHECK_OFFSET(VeldraFingerCurve, normals, 616);
CHECK_SIZE(VeldraFingerProfile, 1284);
CHECK_OFFSET(VeldraFingerProfile, fingerCurve, 20);
/* The curve ends at 20 + 1216 = 1236, so four bytes lie between it and the proportions. */
CHECK_OFFSET(VeldraFingerProfile, proportions, 1240);
CHECK_OFFSET(VeldraFingerProfile, coilToTipOffset, 1272);
CHECK_SIZE(VeldraThumbProfile, 52);
CHECK_SIZE(VeldraProfile, 5208);
CHECK_OFFSET(VeldraProfile, thumb, 5156);
CHECK_SIZE(VeldraProFingerProfile, 68);
CHECK_SIZE(VeldraProThumbProfile, 56);
CHECK_SIZE(VeldraProProfile, 356);
CHECK_OFFSET(VeldraProProfile, thumb, 28);
/* Four fingers of 68 bytes follow the thumb: 84 + 272 = 356. */
CHECK_OFFSET(VeldraProProfile, fingers, 84);
CHECK_SIZE(GloveProfile, 5584);
CHECK_OFFSET(GloveProfile, veldraProfile, 16);
CHECK_OFFSET(GloveProfile, veldraProProfile, 5224);
CHECK_SIZE(TrackerData, 88);
CHECK_OFFSET(TrackerData, trackerType, 48);
CHECK_OFFSET(TrackerData, rotation, 52);
CHECK_OFFSET(TrackerData, value2, 80);
CHECK_SIZE(TrackerDirection, 40);
CHECK_SIZE(CalibrationData, 80);
CHECK_SIZE(CalibrationArgs, 96);
CHECK_SIZE(StartLumarCalibrationArgs, 8);
CHECK_SIZE(StartLumarCalibrationStepArgs, 8);
CHECK_SIZE(CalibrationProfile, 2752);
CHECK_OFFSET(CalibrationProfile, directions, 512);
/* 20 measurements of 80 bytes fill the rest: 1152 + 1600 = 2752. */
CHECK_OFFSET(CalibrationProfile, measurements, 1152);
CHECK_SIZE(UserProfileArgs, 2176);
CHECK_OFFSET(UserProfileArgs, profile, 8);

/* Peers and records of operations not offered. */
CHECK_SIZE(InterHubraPeerInfo, 368);
CHECK_OFFSET(InterHubraPeerInfo, port, 296);
CHECK_OFFSET(InterHubraPeerInfo, version, 300);
CHECK_OFFSET(InterHubraPeerInfo, lastSeen, 360);
CHECK_OFFSET(InterHubraStreamInfo, frameId, 0);
CHECK_OFFSET(InterHubraStreamInfo, timestamp, 8);
CHECK_OFFSET(InterHubraStreamInfo, gloveCount, 16);
CHECK_OFFSET(InterHubraStreamInfo, hasDeviceLandscape, 20);
CHECK_OFFSET(InterHubraStreamInfo, recordingWasCut, 21);
/* The flags end at 22, and the landscape starts at 24 because its timestamps need a multiple of 8. */
CHECK_OFFSET(InterHubraStreamInfo, deviceLandscape, 24);
CHECK_SIZE(InterHubraStreamInfo, 24 + 12176);
CHECK_SIZE(TrackerStreamInfo, 16);
CHECK_SIZE(StatisticsInfo, 16);
CHECK_SIZE(DebuggingInfo, 16);
CHECK_SIZE(Ray, 44);
CHECK_SIZE(Line, 44);
CHECK_SIZE(TransformValues, 104);
CHECK_SIZE(FloatValue, 68);
CHECK_SIZE(DebuggingData, 16664);
/* Eight bytes and 64 rays of 44 bytes come first: 8 + 2816 = 2824. The lines, transforms and
   values repeat the pattern of 64 entries followed by a four-byte count. */
CHECK_OFFSET(DebuggingData, rayCount, 2824);
CHECK_OFFSET(DebuggingData, lineCount, 5644);
CHECK_OFFSET(DebuggingData, transformValueCount, 12304);
CHECK_OFFSET(DebuggingData, floatValueCount, 16660);
CHECK_SIZE(TrackingSystemInfo, 128);
CHECK_SIZE(TrackerSystemSettingBool, 1);
CHECK_SIZE(TrackerSystemSettingInt, 12);
CHECK_SIZE(TrackerSystemSettingFile, 128);
CHECK_SIZE(TrackerSystemSettingIp, 40);
CHECK_SIZE(TrackerSystemSetting, 252);
CHECK_OFFSET(TrackerSystemSetting, boolSetting, 204);
CHECK_OFFSET(TrackerSystemSetting, value1, 248);
CHECK_SIZE(TrackerSystem, 1080);
CHECK_OFFSET(TrackerSystem, settings, 68);
CHECK_SIZE(SequenceData, 32);
CHECK_SIZE(StepData, 20);
CHECK_OFFSET(StepData, value4, 12);
CHECK_SIZE(SequenceStateValue, 4);
CHECK_SIZE(StartSequenceArg, 12);
CHECK_SIZE(PlaybackTimecodeInfo, 11272);
CHECK_OFFSET(PlaybackTimecodeInfo, value1, 10240);
CHECK_OFFSET(PlaybackTimecodeInfo, flag2, 11269);
CHECK_SIZE(PlaybackTimecode, 16);
CHECK_SIZE(PlaybackRecordingProperties, 24);
CHECK_OFFSET(PlaybackRecordingProperties, time, 16);
CHECK_SIZE(PlaybackRecording, 11296);
CHECK_SIZE(SeekFrameInfo, 8);
CHECK_SIZE(StartTimecodeArgs, 140);
CHECK_OFFSET(StartTimecodeArgs, value1, 136);
CHECK_SIZE(GenericProfilerEntry, 288);
CHECK_SIZE(ProfilerData, 32264);
/* Written as a sum to show the 64 entries of 288 bytes before it. The remaining 13824 bytes hold
   48 more. */
CHECK_OFFSET(ProfilerData, subEntries, 8 + 64 * 288);
CHECK_SIZE(StatisticsStream, 32272);
CHECK_SIZE(ExportFeatureReport, 280);
CHECK_SIZE(ExportCSVFeatureReport, 280);
CHECK_SIZE(OpenXRFeatureReport, 8);

/* The assertions produce no code, so this function gives the C++ test a symbol to link against,
   which pulls this C file into the test build. Its plain C name must match the extern "C"
   declaration there. */
int KalvoRecordLayoutChecked(void)
{
    /* A constant is enough: the program can only exist if the assertions above held. */
    return 1;
}
