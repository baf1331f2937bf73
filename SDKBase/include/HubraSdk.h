/*
 * Kalvo Hubra SDK: the C interface through which an application drives the
 * motion-capture gloves.
 *
 * Usage in short:
 *   1. HubraSdk_InitializeIntegrated creates the connection.
 *   2. Give the session type, the settings and log directories, the callbacks
 *      and the coordinate system (HubraSdk_InitializeCoordinateSystemWithVUH
 *      or HubraSdk_InitializeCoordinateSystemWithDirection).
 *   3. HubraSdk_ConnectToHost or HubraSdk_ConnectGRPC starts the engine inside
 *      this process; data then arrives through the registered callbacks, from
 *      which the application reads it with the query functions.
 *   4. HubraSdk_Disconnect stops the engine; HubraSdk_ShutDown releases the
 *      connection.
 *
 * Conventions of every function below:
 *   - It returns an SdkResult (HubraSdkResult.h). SdkResult_SdkNotInitialized
 *     (5) is returned, with no output written, by every function that needs
 *     the connection while none exists; the functions that work without one
 *     say so.
 *   - A pointer to a record or number is an output that the caller allocates
 *     and owns; the library writes it during the call and keeps no reference.
 *     A pointer followed by a count is an array of that many elements, which
 *     may be null only when the count is 0. A required pointer that is null
 *     gives SdkResult_NullPointer (14).
 *   - Texts are NUL-terminated UTF-8; text arguments must not be null.
 *   - Records passed by value are copied; the library keeps no pointer to
 *     them.
 *   - SdkResult_NotAvailableInThisEdition (20) marks operations that this
 *     edition of the library does not offer; their outputs are then set to
 *     the defaults of the output records' initialisers (flags false, counts
 *     and ids 0 unless documented otherwise).
 *   - Positions are in the application's coordinate system and unit scale,
 *     rotations are unit quaternions, joint angles are degrees.
 *   - Functions may be called from any thread while a connection exists,
 *     except HubraSdk_InitializeIntegrated and HubraSdk_ShutDown, which must
 *     not overlap any other call into the library. Stream callbacks run on a
 *     thread of the library; the connect and disconnect callbacks run on the
 *     thread that connects or disconnects.
 *
 * The one rule for calls from inside the library: a call that starts or stops
 * a part of the library (HubraSdk_ connecting, disconnecting and shutting
 * down; a component's Initialize, Start and ShutDown; KalvoInit, KalvoStart
 * and KalvoExit while the engine owns the dongle library) runs only on an
 * application thread outside every callback and every other call of the
 * library; a request that waits for one of the library's threads (pairing,
 * firmware, calibration, glove profiles, users, the host-to-host mode,
 * connections and remote requests) is refused only where its wait could not
 * end: on the thread it waits for, on a thread that one may wait for (every
 * device, network and computation thread of the library; the "Devices" thread
 * for a calibration request; the "Devices" and "Calibration" threads for a
 * host-to-host request), inside the host-to-host stream callback, and inside
 * the connect or disconnect of the engine it waits for. Everywhere else (a
 * stream callback, OnConnect, OnDisconnect, a log callback inside another
 * call) the request waits and answers as on an application thread; a
 * disconnect or shut-down of the part it waits for ends the wait, and it then
 * answers as for a failed request. Refused, a call answers at once with its
 * family's refusal, changes nothing and writes one error line (at most one a
 * second per function) naming the call and where it came from. The refusal is
 * 10 for the HubraSdk_, Devices_, Calibration_ and InterHubra_ functions, and
 * KALVO_OK for KalvoInit, KalvoStart and KalvoExit.
 *
 * fork(): a child of a fork() made while the library is in use (one of its
 * threads runs, or the engine is connected or a component initialised) has
 * none of the library's threads, and the locks they held stay taken there for
 * good. Such a child may call the record initialisers (the _Init functions),
 * exec a program and end (exit(), a return from main, _exit()); nothing else.
 * Every other HubraSdk_, Devices_, Calibration_ and InterHubra_ function
 * answers 10 there at once, and the dongle library's functions
 * KALVO_UNSPECIFIED_ERROR (a registration is ignored, KalvoGetDeviceManager
 * gives null), each after clearing what it clears first and with one error
 * line, "<function> - Refused: called in a child of fork() made while the
 * library was in use. ...", at most one a second per function, given to the
 * log callback registered before the fork, or without one written straight
 * to standard error (never to the log file). The library's own stop at the end
 * of the process does nothing there: the child's end joins and frees nothing
 * of the parent's. A child of a fork() made while none of that was so uses
 * the library as any process does.
 */
#ifndef HUBRASDK_H
#define HUBRASDK_H

#include <stdbool.h>
#include <stdint.h>

#include "HubraSdkExport.h"
#include "HubraSdkResult.h"
#include "HubraSdkTypes.h"
#include "HubraSdkDeviceTypes.h"
#include "HubraSdkLandscapeTypes.h"
#include "HubraSdkSkeletonSetupTypes.h"
#include "HubraSdkSkeletonTypes.h"
#include "HubraSdkCalibrationTypes.h"
#include "HubraSdkPeerTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Callbacks. The record passed is valid only during the call.               */
/* ------------------------------------------------------------------------ */

/** Called on the connecting thread once the engine runs, with the host connected to. */
typedef void (*OnConnectCallback_t)(const KalvoHost* p_Host);
/** Called on the disconnecting thread once the engine has stopped, with the host left. */
typedef void (*OnDisconnectCallback_t)(const KalvoHost* p_Host);
/** Receives every log line: severity (0 debug, 1 info, 2 warning, 3 error), text and its length in bytes. */
typedef void (*OnLogCallback_t)(int p_Severity, const char* p_Text, uint32_t p_Length);
/** Receives each new landscape (devices, users, skeletons, gestures, trackers, time). */
typedef void (*LandscapeStreamCallback_t)(const Landscape* p_Landscape);
/** Announces new skeleton data; read it with HubraSdk_GetSkeletonInfo and HubraSdk_GetSkeletonData. */
typedef void (*SkeletonStreamCallback_t)(const SkeletonStreamInfo* p_Info);
/** Announces new raw skeleton data; read it with HubraSdk_GetRawSkeletonInfo and HubraSdk_GetRawSkeletonData. */
typedef void (*RawSkeletonStreamCallback_t)(const SkeletonStreamInfo* p_Info);
/** Tracker stream; this edition never calls it. */
typedef void (*TrackerStreamCallback_t)(const TrackerStreamInfo* p_Info);
/** System messages; this edition never calls it. */
typedef void (*SystemStreamCallback_t)(const SystemMessage* p_Message);
/** Receives the ergonomics (joint angles in degrees) of each glove with new data. */
typedef void (*ErgonomicsStreamCallback_t)(const ErgonomicsStream* p_Stream);
/** Announces new gesture data; read it with HubraSdk_GetGestureStreamData. */
typedef void (*GestureStreamCallback_t)(const GestureStreamInfo* p_Info);
/** Announces new extra device data; read it with HubraSdk_GetExtraDeviceData. */
typedef void (*ExtraDataStreamCallback_t)(const ExtraDataInfo* p_Info);
/** Announces new raw device data; read it with HubraSdk_GetRawDeviceData. */
typedef void (*RawDeviceDataStreamCallback_t)(const RawDeviceDataInfo* p_Info);
/** Debugging stream; this edition never calls it. */
typedef void (*DebuggingStreamCallback_t)(const DebuggingInfo* p_Info);
/** Statistics stream; this edition never calls it. */
typedef void (*StatisticsStreamCallback_t)(const StatisticsInfo* p_Info);

/* ------------------------------------------------------------------------ */
/* Lifecycle, session and configuration                                      */
/* ------------------------------------------------------------------------ */

/** Creates the connection that runs the engine inside this process (session type SDK client); starts no service. 0, or 10 when a connection exists. Works without a connection. Once the library has stopped itself at the end of the process (exit() or a return from main; it then runs in an exit handler registered at the first Initialize of any family), it answers 10 with one error line saying the process is ending, and creates nothing: so does every Initialize of the components. */
HUBRASDK_API SdkResult HubraSdk_InitializeIntegrated(void);
/** Entry for a connection to a separate host, which this edition does not have: creates nothing. 2, or 10 when a connection exists. Works without a connection. */
HUBRASDK_API SdkResult HubraSdk_InitializeHubra(void);
/** Stops the engine if it runs, saves its settings and releases the connection; the OnDisconnect callback is not called. 0, or 5 without a connection; 10 from a callback on a thread of the library, from inside another call of the library (a log callback) or inside OnConnect or OnDisconnect, when nothing is changed. */
HUBRASDK_API SdkResult HubraSdk_ShutDown(void);
/** Writes whether the library was built for debugging (always false). 0; 14 for a null pointer. Works without a connection. */
HUBRASDK_API SdkResult HubraSdk_WasDllBuiltInDebugConfiguration(bool* p_WasBuiltInDebug);
/** Sets the session type (1 Unity plug-in, 2 Unreal plug-in, 3 SDK client) and clears a session type id; takes effect at the next connect. 0. */
HUBRASDK_API SdkResult HubraSdk_SetSessionType(SessionType p_SessionType);
/** Sets a numeric client type with its name (copied) instead of a session type; takes effect at the next connect. 0; 14 for a null name. */
HUBRASDK_API SdkResult HubraSdk_SetSessionTypeID(uint32_t p_SessionTypeId, const char* p_SessionTypeName);
/** Sets the directory of the settings files: an absolute directory or one starting with ./, ../ or ~/, ending in a slash. 0; 2 for an invalid directory; 10 while the engine runs; 14 for null. */
HUBRASDK_API SdkResult HubraSdk_SetSettingsLocation(const char* p_Directory);
/** Starts the file log "KalvoSDK.log" in the directory (same form as for the settings); once per process. While an OnLog callback is registered the directory is only stored and no file is created (0): the file log starts at the first call made with no OnLog callback registered, in that call's directory. Until the first connect the console writes info and above and the file every line; from a connect on both write the lines at and above the engine settings' coordinatorSettings.logLevel. 0; 2 for an invalid directory; 10 when the file log exists; 14 for null. */
HUBRASDK_API SdkResult HubraSdk_SetLogLocation(const char* p_Directory);
/** Gives the application's coordinate system as view axis, up axis, handedness and unit scale, and whether positions are in world space; takes effect at the next connect. 0. */
HUBRASDK_API SdkResult HubraSdk_InitializeCoordinateSystemWithVUH(CoordinateSystemVUH p_CoordinateSystem, bool p_UseWorldCoordinates);
/** Gives the application's coordinate system as the direction of each axis and unit scale, and whether positions are in world space; takes effect at the next connect. 0. */
HUBRASDK_API SdkResult HubraSdk_InitializeCoordinateSystemWithDirection(CoordinateSystemDirection p_CoordinateSystem, bool p_UseWorldCoordinates);
/** Writes the id of the current session. 0; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetSessionId(uint32_t* p_SessionId);
/** Checks that the library and the engine are compatible; this edition always is and leaves the three outputs as given. 0; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetVersionsAndCheckCompatibility(KalvoVersion* p_SdkVersion, KalvoVersion* p_HubraVersion, bool* p_AreCompatible);
/** Updates the host software. Not available in this edition: 20, the response initialised. */
HUBRASDK_API SdkResult HubraSdk_UpdateHubra(bool p_ForceUpdate, UpdateHubraResponse* p_Response);

/* ------------------------------------------------------------------------ */
/* Hosts and connection                                                      */
/* ------------------------------------------------------------------------ */

/** Searches for hosts for the given number of seconds; this edition has one fixed local host and returns at once. 0; 10 while a search runs. */
HUBRASDK_API SdkResult HubraSdk_LookForHosts(uint32_t p_WaitSeconds, bool p_LoopbackOnly);
/** Writes the number of hosts found (1, the local host). 0; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableHostsFound(uint32_t* p_NumberOfHosts);
/** Fills the caller's array of p_NumberOfHosts records with the hosts found. 0; 2 for a count of 0; 14 for a null array. */
HUBRASDK_API SdkResult HubraSdk_GetAvailableHostsFound(KalvoHost* p_Hosts, uint32_t p_NumberOfHosts);
/** Writes whether a session is connected. 0; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetIsConnectedToHubra(bool* p_IsConnected);
/** Sets up the session and starts the engine, then calls OnConnect. Blocks until the machine has been up 20 seconds; a disconnect from another thread meanwhile waits for it. 0; 1 when the engine could not start (the system refused a service's thread: one log line names the service and the reason; whatever had started is stopped again, the library is disconnected and a later connect may try again); 2 for a coordinate system without one valid axis (left at its defaults); 10 when connected, or from a callback on a thread of the library, from inside another call of the library (a log callback) or inside OnConnect or OnDisconnect; 16 without a coordinate system. */
HUBRASDK_API SdkResult HubraSdk_ConnectGRPC(void);
/** As HubraSdk_ConnectGRPC; the host record is not used by this edition. */
HUBRASDK_API SdkResult HubraSdk_ConnectToHost(KalvoHost p_Host);
/** Stops the engine (blocks until its threads have ended and the calls using it from other threads have returned; calls made meanwhile give 16), saves its settings and calls OnDisconnect. 0; 10, changing nothing, from a callback on a thread of the library, from inside another call of the library (a log callback, also while connecting) or inside OnConnect or OnDisconnect. */
HUBRASDK_API SdkResult HubraSdk_Disconnect(void);

/* ------------------------------------------------------------------------ */
/* Callback registration. A null callback unregisters.                      */
/* ------------------------------------------------------------------------ */

/** Registers the callback called after each connect, on the connecting thread; inside it, connecting, disconnecting and shutting down answer 10. 0. */
HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForOnConnect(OnConnectCallback_t p_Callback);
/** Registers the callback called after each disconnect, on the disconnecting thread; inside it, connecting, disconnecting and shutting down answer 10. 0. */
HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForOnDisconnect(OnDisconnectCallback_t p_Callback);
/** Registers the callback that receives every log line instead of the console and file log. 0. Works without a connection. */
HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForOnLog(OnLogCallback_t p_Callback);
/** Registers the landscape callback. 0. */
HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForLandscapeStream(LandscapeStreamCallback_t p_Callback);
/** Registers the skeleton stream callback. 0. */
HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForSkeletonStream(SkeletonStreamCallback_t p_Callback);
/** Registers the raw skeleton stream callback. 0. */
HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForRawSkeletonStream(RawSkeletonStreamCallback_t p_Callback);
/** Registers the tracker stream callback: accepted, and never called in this edition (it has no such stream). 0. */
HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForTrackerStream(TrackerStreamCallback_t p_Callback);
/** Registers the system message callback: accepted, and never called in this edition (it has no such stream). 0. */
HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForSystemStream(SystemStreamCallback_t p_Callback);
/** Registers the ergonomics stream callback. 0. */
HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForErgonomicsStream(ErgonomicsStreamCallback_t p_Callback);
/** Registers the gesture stream callback. 0. */
HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForGestureStream(GestureStreamCallback_t p_Callback);
/** Registers the extra data stream callback. 0. */
HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForExtraDataStream(ExtraDataStreamCallback_t p_Callback);
/** Registers the raw device data stream callback. 0. */
HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForRawDeviceDataStream(RawDeviceDataStreamCallback_t p_Callback);
/** Registers the debugging stream callback: accepted, and never called in this edition (it has no such stream). 0. */
HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForDebuggingStream(DebuggingStreamCallback_t p_Callback);
/** Registers the statistics stream callback: accepted, and never called in this edition (it has no such stream). 0. */
HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForStatisticsStream(StatisticsStreamCallback_t p_Callback);

/* ------------------------------------------------------------------------ */
/* Timestamps                                                                */
/* ------------------------------------------------------------------------ */

/** Unpacks a timestamp into its calendar fields. 0; 14 for a null pointer. Works without a connection. */
HUBRASDK_API SdkResult HubraSdk_GetTimestampInfo(KalvoTimestamp p_Timestamp, KalvoTimestampInfo* p_Info);
/** Packs calendar fields into a timestamp; a field above its maximum (fraction 999, second and minute 59, hour 23, day 31, month 12, year 1000000) is written as all ones of its width. 0; 2 when a field was out of range (the timestamp is still written); 14 for a null pointer. Works without a connection. */
HUBRASDK_API SdkResult HubraSdk_SetTimestampInfo(KalvoTimestamp* p_Timestamp, KalvoTimestampInfo p_Info);
/** Switches timestamps to timecode. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_UseTimecodeTimestamps(bool p_UseTimecode);
/** Writes whether timestamps are timecode. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_IsUsingTimecodeTimestamps(bool* p_UsingTimecode);

/* ------------------------------------------------------------------------ */
/* Stream and landscape queries. Call them from the matching stream         */
/* callback, or any time after it, to read the latest stream.               */
/* ------------------------------------------------------------------------ */

/** Describes skeleton p_SkeletonIndex of the latest skeleton stream (id, node count, time). 0; 3 for an index out of range; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetSkeletonInfo(uint32_t p_SkeletonIndex, SkeletonInfo* p_Info);
/** Copies the nodes of skeleton p_SkeletonIndex of the latest skeleton stream into the caller's array of p_NodeCount nodes, which must equal the skeleton's node count. 0; 3 for a wrong index or count. */
HUBRASDK_API SdkResult HubraSdk_GetSkeletonData(uint32_t p_SkeletonIndex, SkeletonNode* p_Nodes, uint32_t p_NodeCount);
/** Describes raw skeleton p_SkeletonIndex of the latest raw skeleton stream. 0; 3 for an index out of range; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonInfo(uint32_t p_SkeletonIndex, RawSkeletonInfo* p_Info);
/** Copies the nodes of raw skeleton p_SkeletonIndex into the caller's array of p_NodeCount nodes. 0; 3 for a wrong index or count. */
HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonData(uint32_t p_SkeletonIndex, SkeletonNode* p_Nodes, uint32_t p_NodeCount);
/** Takes a snapshot of the raw skeleton layout of a glove and writes its node count. 0; 13 for an unknown glove; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonNodeCount(uint32_t p_GloveId, uint32_t* p_NodeCount);
/** Copies the node descriptions of the last snapshot taken by HubraSdk_GetRawSkeletonNodeCount into the caller's array, which must hold that node count. 0; 13 without a snapshot for the glove; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonNodeInfo(uint32_t p_GloveId, NodeInfo* p_NodeInfo);
/** Takes a new snapshot of the raw skeleton layout of a glove and copies it into the caller's array of p_NodeCount records. 0; 3 when the count does not match; 13 for an unknown glove. */
HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonNodeInfoArray(uint32_t p_GloveId, NodeInfo* p_NodeInfo, uint32_t p_NodeCount);
/** Copies entry p_Index of the latest raw device data stream. 0; 3 for an index out of range; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetRawDeviceData(uint32_t p_Index, RawDeviceData* p_Data);
/** Copies entry p_Index of the latest extra data stream. 0; 3 for an index out of range; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetExtraDeviceData(uint32_t p_Index, ExtraDeviceData* p_Data);
/** Copies gesture probabilities of entry p_GestureStreamIndex of the latest gesture stream, from probability p_StartDataIndex on. 0; 3 for an index out of range; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetGestureStreamData(uint32_t p_GestureStreamIndex, uint32_t p_StartDataIndex, GestureProbabilities* p_Probabilities);
/** Copies the gestures of the latest landscape into the caller's array of p_Count records. 0; 3 when the count does not match. */
HUBRASDK_API SdkResult HubraSdk_GetGestureLandscapeData(GestureLandscapeData* p_Gestures, uint32_t p_Count);
/** Copies debugging data. Not available in this edition: 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetDebuggingData(uint32_t p_Index, DebuggingData* p_Data);
/** Copies profiling statistics. Not available in this edition: 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetStatistics(StatisticsStream* p_Statistics);

/* ------------------------------------------------------------------------ */
/* Raw skeleton and estimation settings                                      */
/* ------------------------------------------------------------------------ */

/** Sets what moves the hands of raw skeletons. 0. */
HUBRASDK_API SdkResult HubraSdk_SetRawSkeletonHandMotion(HandMotion p_HandMotion);
/** Writes what moves the hands of raw skeletons. 0; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonHandMotion(HandMotion* p_HandMotion);
/** Switches pinch compensation of the hand estimation on or off. 0. */
HUBRASDK_API SdkResult HubraSdk_SetRawSkeletonPinchCompensation(bool p_Enabled);
/** Writes whether pinch compensation is on. 0; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonPinchCompensation(bool* p_Enabled);
/** Sets the casing compensation of the hand estimation. 0. */
HUBRASDK_API SdkResult HubraSdk_SetRawSkeletonCasingCompensation(float p_Compensation);
/** Writes the casing compensation. 0; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonCasingCompensation(float* p_Compensation);
/** Kept for compatibility: the raw skeleton stream is always on. 0, no effect. */
HUBRASDK_API SdkResult HubraSdk_SetSettingsRawSkeletonStream(bool p_Enabled);
/** Writes whether the raw skeleton stream is on (always true). 0; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetSettingsRawSkeletonStream(bool* p_Enabled);
/** Ignores the thumb IMU. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_SetSettingIgnoreThumbIMU(bool p_Ignore);
/** Writes whether the thumb IMU is ignored. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_GetSettingIgnoreThumbIMU(bool* p_Ignore);
/** Ignores the finger IMUs other than the thumb's. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_SetSettingIgnoreNonThumbFingerIMU(bool p_Ignore);
/** Writes whether the finger IMUs are ignored. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_GetSettingIgnoreNonThumbFingerIMU(bool* p_Ignore);

/* ------------------------------------------------------------------------ */
/* Haptics. Powers are five values from 0 to 1, thumb to pinky.             */
/* ------------------------------------------------------------------------ */

/** Vibrated the glove on one side of a dongle; haptics by dongle id are no longer supported: 20, with an error logged. */
HUBRASDK_API SdkResult HubraSdk_VibrateFingers(uint32_t p_DongleId, Side p_HandType, const float* p_Powers);
/** Vibrates the fingers of a glove; returns once the request is queued. 0; 14 for a null array. Levels for a glove that is not connected are dropped, with one log line a minute per glove; levels for a glove of a net device (which this edition cannot reach) are dropped without a line. */
HUBRASDK_API SdkResult HubraSdk_VibrateFingersForGlove(uint32_t p_GloveId, const float* p_Powers);
/** Vibrates the fingers of the glove that drives one hand of a skeleton; returns once the request is queued. 0; 13 when the skeleton has no glove on that side; 14 for a null array. */
HUBRASDK_API SdkResult HubraSdk_VibrateFingersForSkeleton(uint32_t p_SkeletonId, Side p_HandType, const float* p_Powers);
/** Writes whether the glove driving one hand of a skeleton has haptics. 0; 13 when the skeleton has no glove on that side; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_DoesSkeletonGloveSupportHaptics(uint32_t p_SkeletonId, Side p_HandType, bool* p_IsSupported);
/** Calibrates a haptics module. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_CalibrateHapticsModule(uint32_t p_DongleId, Side p_HandType);

/* ------------------------------------------------------------------------ */
/* Skeleton setup. A setup is built in a buffer slot identified by its      */
/* index, then loaded as a skeleton.                                        */
/* ------------------------------------------------------------------------ */

/** Creates a skeleton setup from the description and writes its index. 0; 3 when all 32 slots are taken; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_CreateSkeletonSetup(SkeletonSetupInfo p_Setup, uint32_t* p_SetupIndex);
/** Adds a node to a skeleton setup. 0; 13 for an unknown setup; 3 when the setup holds HUBRASDK_MAX_SKELETON_NODES nodes already (one error line); 2 when a number the skeleton reads (position, rotation, scale, the settings parts in use) is not finite, or a position, scale or leaf component has a magnitude above HUBRASDK_MAX_SKELETON_COORDINATE (one error line; see HubraSdkSkeletonSetupTypes.h). A rotation of any other length than 1 is taken as its unit quaternion, a zero one as no rotation. */
HUBRASDK_API SdkResult HubraSdk_AddNodeToSkeletonSetup(uint32_t p_SetupIndex, NodeSetup p_Node);
/** Adds a chain to a skeleton setup. 0; 13 for an unknown setup; 3 when the setup holds HUBRASDK_MAX_SKELETON_CHAINS chains already or the chain's id counts do not fit its arrays (one error line); 2 when a float of the settings part that settings.chainType selects is not finite (one error line; see HubraSdkSkeletonSetupTypes.h). */
HUBRASDK_API SdkResult HubraSdk_AddChainToSkeletonSetup(uint32_t p_SetupIndex, ChainSetup p_Chain);
/** Adds a collider to a skeleton setup. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_AddColliderToSkeletonSetup(uint32_t p_SetupIndex, ColliderSetup p_Collider);
/** Adds a mesh to a node of a skeleton setup. Not available in this edition: 20, index 0xFFFFFFFF. */
HUBRASDK_API SdkResult HubraSdk_AddMeshSetupToSkeletonSetup(uint32_t p_SetupIndex, uint32_t p_NodeId, uint32_t* p_MeshSetupIndex);
/** Adds a vertex to a mesh. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_AddVertexToMeshSetup(uint32_t p_SetupIndex, uint32_t p_MeshSetupIndex, Vertex p_Vertex);
/** Adds a triangle to a mesh. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_AddTriangleToMeshSetup(uint32_t p_SetupIndex, uint32_t p_MeshSetupIndex, Triangle p_Triangle);
/** Replaces the description of a skeleton setup. 0; 13 for an unknown setup. */
HUBRASDK_API SdkResult HubraSdk_OverwriteSkeletonSetup(uint32_t p_SetupIndex, SkeletonSetupInfo p_Setup);
/** Replaces the chain with the same id in a skeleton setup. 0; 13 for an unknown setup or chain; 3 and 2 for counts and numbers as HubraSdk_AddChainToSkeletonSetup refuses them (one error line). */
HUBRASDK_API SdkResult HubraSdk_OverwriteChainToSkeletonSetup(uint32_t p_SetupIndex, ChainSetup p_Chain);
/** Replaces the node with the same id in a skeleton setup. 0; 13 for an unknown setup or node; 2 for numbers as HubraSdk_AddNodeToSkeletonSetup refuses them (one error line). */
HUBRASDK_API SdkResult HubraSdk_OverwriteNodeToSkeletonSetup(uint32_t p_SetupIndex, NodeSetup p_Node);
/** Writes the numbers of nodes, chains, colliders and meshes of a skeleton setup. 0; 13 for an unknown setup; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetSkeletonSetupArraySizes(uint32_t p_SetupIndex, SkeletonSetupArraySizes* p_Sizes);
/** Creates the chains of a skeleton setup automatically from its nodes. 0; 16 without a session; 2 when the setup, or the one found, breaks a limit of HubraSdkSkeletonSetupTypes.h (more than HUBRASDK_MAX_SKELETON_NODES nodes or HUBRASDK_MAX_SKELETON_CHAINS chains, deeper than HUBRASDK_MAX_SKELETON_DEPTH levels, a world position or scale of the skeleton beyond HUBRASDK_MAX_SKELETON_COORDINATE): the setup stays as it was, one error line. When no hand usable for retargeting is found (its nodes' parents form a cycle or name no node, all nodes at one point, every scale zero, ...) the answer is still 0, with one warning that names the skeleton and says why it is not retargeted: such a skeleton never appears in the skeleton stream. When the setup's hand chains named one side and hand finding put the hand on the other (a thumb joint hung under a finger, ...), the answer is 0 with one warning that says so: a glove of the side the setup named never drives it. */
HUBRASDK_API SdkResult HubraSdk_AllocateChainsForSkeletonSetup(uint32_t p_SetupIndex);
/** Prepares a skeleton setup for loading (hand finding and chain settings). 0; 16 without a session; 2 when the setup, or the prepared one with its leaf nodes, breaks a limit of HubraSdkSkeletonSetupTypes.h (nodes, chains, depth, world positions and scales): the setup stays as it was, one error line. When no hand chain usable for retargeting is left after preparation the answer is still 0, with one warning that names the skeleton and says why it is not retargeted (as for HubraSdk_AllocateChainsForSkeletonSetup). */
HUBRASDK_API SdkResult HubraSdk_PrepareSkeletonSetup(uint32_t p_SetupIndex);
/** Copies the description of a skeleton setup. 0; 13 for an unknown setup; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetSkeletonSetupInfo(uint32_t p_SetupIndex, SkeletonSetupInfo* p_Setup);
/** Copies the chains of a skeleton setup into the caller's array, which must hold the chain count. 0; 13 for an unknown setup; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetSkeletonSetupChains(uint32_t p_SetupIndex, ChainSetup* p_Chains);
/** As HubraSdk_GetSkeletonSetupChains with the size of the caller's array. 0; 3 when it does not match the chain count. */
HUBRASDK_API SdkResult HubraSdk_GetSkeletonSetupChainsArray(uint32_t p_SetupIndex, ChainSetup* p_Chains, uint32_t p_ChainCount);
/** Copies the nodes of a skeleton setup into the caller's array, which must hold the node count. 0; 13 for an unknown setup; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetSkeletonSetupNodes(uint32_t p_SetupIndex, NodeSetup* p_Nodes);
/** As HubraSdk_GetSkeletonSetupNodes with the size of the caller's array. 0; 3 when it does not match the node count. */
HUBRASDK_API SdkResult HubraSdk_GetSkeletonSetupNodesArray(uint32_t p_SetupIndex, NodeSetup* p_Nodes, uint32_t p_NodeCount);
/** Copies the colliders of a skeleton setup. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_GetSkeletonSetupColliders(uint32_t p_SetupIndex, ColliderSetup* p_Colliders);
/** Describes a mesh of a skeleton setup. Not available in this edition: 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetMeshSetupInfo(uint32_t p_SetupIndex, uint32_t p_MeshSetupIndex, MeshSetupInfo* p_Info);
/** Copies a vertex of a mesh. Not available in this edition: 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetVertexData(uint32_t p_SetupIndex, uint32_t p_MeshSetupIndex, uint32_t p_VertexIndex, Vertex* p_Vertex);
/** Copies a triangle of a mesh. Not available in this edition: 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetTriangleData(uint32_t p_SetupIndex, uint32_t p_MeshSetupIndex, uint32_t p_TriangleIndex, Triangle* p_Triangle);

/* ------------------------------------------------------------------------ */
/* Skeletons and temporary skeletons                                         */
/* ------------------------------------------------------------------------ */

/** Builds a skeleton from a setup, loads it for retargeting, clears the setup slot and writes the skeleton id. 0; 1 when refused; 2 when the setup breaks a limit of HubraSdkSkeletonSetupTypes.h (more than HUBRASDK_MAX_SKELETON_NODES nodes or HUBRASDK_MAX_SKELETON_CHAINS chains, deeper than HUBRASDK_MAX_SKELETON_DEPTH levels, a world position or scale of the built skeleton, leaf nodes included, beyond HUBRASDK_MAX_SKELETON_COORDINATE or not finite), with one error line; 13 for an empty slot; 16 without a session; 14 for a null pointer. A refused setup stays in its slot. A skeleton that the retargeting system can never drive (not a hand skeleton, or no hand chain with a side left after preparation) is loaded all the same (0) with one warning that names it by id and says why; it never appears in the skeleton stream. */
HUBRASDK_API SdkResult HubraSdk_LoadSkeleton(uint32_t p_SetupIndex, uint32_t* p_SkeletonId);
/** Unloads a skeleton. 0; 13 for an unknown skeleton. */
HUBRASDK_API SdkResult HubraSdk_UnloadSkeleton(uint32_t p_SkeletonId);
/** Keeps a skeleton setup as a temporary skeleton. 0; 13 for an empty slot. */
HUBRASDK_API SdkResult HubraSdk_SaveTemporarySkeleton(uint32_t p_SetupIndex, uint32_t p_SessionId, bool p_IsSkeletonModified);
/** Writes a temporary skeleton as skeleton file bytes kept by the library and writes their size. 0; 13 for an empty slot; 14 for a null pointer; 2 when the setup breaks a skeleton setup limit; 3 when the file would be larger than HUBRASDK_MAX_SKELETON_FILE_SIZE bytes (names full of characters a file must escape); 1 for a number that is not finite. Each refusal logs one line; no file is written that HubraSdk_GetTemporarySkeletonFromCompressedData refuses. */
HUBRASDK_API SdkResult HubraSdk_CompressTemporarySkeletonAndGetSize(uint32_t p_SetupIndex, uint32_t p_SessionId, uint32_t* p_Size);
/** Copies the bytes made by HubraSdk_CompressTemporarySkeletonAndGetSize into the caller's buffer of p_Size bytes, which must match the size reported. 0; 3 for a wrong size. */
HUBRASDK_API SdkResult HubraSdk_GetCompressedTemporarySkeletonData(uint8_t* p_Data, uint32_t p_Size);
/** Checks that a temporary skeleton exists in its setup slot. 0; 13 for an empty slot. */
HUBRASDK_API SdkResult HubraSdk_GetTemporarySkeleton(uint32_t p_SetupIndex, uint32_t p_SessionId);
/** Creates a temporary skeleton in a setup slot from skeleton file bytes (p_Size bytes, read during the call). 0; 1 when the bytes do not read, among them a file larger than HUBRASDK_MAX_SKELETON_FILE_SIZE bytes or one describing a setup beyond the skeleton setup limits. */
HUBRASDK_API SdkResult HubraSdk_GetTemporarySkeletonFromCompressedData(uint32_t p_SetupIndex, uint32_t p_SessionId, uint8_t* p_Data, uint32_t p_Size);
/** Deletes a temporary skeleton. 0; 13 for an empty slot. */
HUBRASDK_API SdkResult HubraSdk_ClearTemporarySkeleton(uint32_t p_SetupIndex, uint32_t p_SessionId);
/** Deletes every temporary skeleton. 0. */
HUBRASDK_API SdkResult HubraSdk_ClearAllTemporarySkeletons(void);
/** Counts temporary skeletons per session. Not available in this edition: 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetTemporarySkeletonCountForAllSessions(TemporarySkeletonCountForAllSessions* p_Counts);
/** Describes the temporary skeletons of a session. Not available in this edition: 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetTemporarySkeletonsInfoForSession(uint32_t p_SessionId, TemporarySkeletonsInfoForSession* p_Info);

/* ------------------------------------------------------------------------ */
/* Users                                                                     */
/* ------------------------------------------------------------------------ */

/** Adds a user with the name and writes its id (0 on failure). 0; 1 when refused; 14 for a null pointer. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_AddUser(char* p_Name, uint32_t* p_UserId);
/** Removes a user. 0; 1 when refused. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_RemoveUser(uint32_t p_UserId);
/** Renames a user. 0; 1 when refused; 14 for a null name. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_SetUserName(uint32_t p_UserId, char* p_Name);
/** Switches the automatic assignment of gloves to users on or off. 0. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_SetAutoUserAssignment(bool p_Enabled);
/** Assigns a dongle and its gloves to a user. 0; 1 when refused. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_AssignDongleToUser(uint32_t p_UserId, uint32_t p_DongleId);
/** Assigns a glove to one side of a user. 0; 1 when refused. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_AssignGloveToUser(uint32_t p_UserId, uint32_t p_GloveId, Side p_Side);
/** Moves a user one place up in the user list. 0; 1 when refused. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_MoveUserUp(uint32_t p_UserId);
/** Moves a user one place down in the user list. 0; 1 when refused. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_MoveUserDown(uint32_t p_UserId);
/** Counts users. Not available in this edition (use the landscape): 20, 0. */
HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableUsers(uint32_t* p_NumberOfUsers);
/** Copies user ids. Not available in this edition (use the landscape): 20. */
HUBRASDK_API SdkResult HubraSdk_GetIdsOfAvailableUsers(uint32_t* p_UserIds, uint32_t p_NumberOfIds);
/** Writes the glove on one side of a user. Not available in this edition: 20, 0. */
HUBRASDK_API SdkResult HubraSdk_GetGloveIdOfUser_UsingUserId(uint32_t p_UserId, Side p_HandType, uint32_t* p_GloveId);
/** Assigns a body profile to a user. Not available in this edition: 20, completion failed. */
HUBRASDK_API SdkResult HubraSdk_AssignProfileToUser(UserProfileArgs p_Args, CompleteType* p_Completion);
/** Copies a user's body calibration profile. Not available in this edition: 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetCalibrationProfile(uint32_t p_UserId, CalibrationProfile* p_Profile);
/** Writes whether a user wears a head-mounted display. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_IsUserUsingHMD(bool* p_IsUsingHMD, uint32_t p_UserId);

/* ------------------------------------------------------------------------ */
/* Glove calibration                                                         */
/* ------------------------------------------------------------------------ */

/** Starts the calibration of a glove; blocks until done. 0 with the flag true; 1 when it failed; 14 for a null pointer. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_GloveCalibrationStart(GloveCalibrationArgs p_Args, bool* p_Success);
/** Stops the calibration of a glove without keeping it; blocks until done. 0 with the flag true; 1 when it failed; 14 for a null pointer. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_GloveCalibrationStop(GloveCalibrationArgs p_Args, bool* p_Success);
/** Finishes the calibration of a glove and applies the new profile; blocks until done. 0 with the flag true once the calibrations file holds the profile and the engine uses it; 1 when it failed, which includes a computed profile that the calibrations file cannot take (one log line names the file and why): the engine then keeps using the glove's earlier profile, and the new one, kept in memory, goes into use only once a later save (tried every second while connected) has written it, and is lost at disconnect if none did; 14 for a null pointer. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_GloveCalibrationFinish(GloveCalibrationArgs p_Args, bool* p_Success);
/** Writes the number of calibration steps of a glove. 0; 1 when it failed (count 0); 14 for a null pointer. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs p_Args, uint32_t* p_NumberOfSteps);
/** Describes one calibration step. 0; 1 when it failed (record initialised); 14 for a null pointer. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_GloveCalibrationGetStepData(GloveCalibrationStepArgs p_Args, GloveCalibrationStepData* p_Data);
/** Runs one calibration step; blocks until it ends. 0 with the flag true; 1 when it failed; 14 for a null pointer. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_GloveCalibrationStartStep(GloveCalibrationStepArgs p_Args, bool* p_Success);
/** Prepares the calibration profile of a glove as bytes kept by the library and writes their size; blocks until done. 0; 1 when the glove has no profile; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetGloveCalibrationSize(uint32_t p_GloveId, uint32_t* p_Size);
/** As HubraSdk_GetGloveCalibrationSize for the profile a user keeps for one side and profile type. 0; 1 for an invalid side or type or no profile; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetGloveCalibrationSizeForUser(uint32_t p_UserId, Side p_Side, GloveProfileType p_ProfileType, uint32_t* p_Size);
/** Copies the profile bytes prepared by HubraSdk_GetGloveCalibrationSize into the caller's buffer of p_Size bytes, which must match the size reported. 0; 1 for a wrong size. */
HUBRASDK_API SdkResult HubraSdk_GetGloveCalibration(uint8_t* p_Data, uint32_t p_Size);
/** Applies a calibration profile given as p_Size bytes (read during the call) to a glove; blocks until done. 0 with code 1 when applied; 1 when refused (code 6 when the bytes are not a profile); 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_SetGloveCalibration(uint32_t p_GloveId, uint8_t* p_Data, uint32_t p_Size, SetGloveCalibrationReturnCode* p_ReturnCode);
/** Stores a calibration profile given as p_Size bytes (read during the call) for a user; blocks until done. 0 with code 1 when stored; 1 when refused (code 6 when the bytes are not a profile); 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_SetGloveCalibrationForUser(uint32_t p_UserId, uint8_t* p_Data, uint32_t p_Size, SetGloveCalibrationReturnCode* p_ReturnCode);

/* ------------------------------------------------------------------------ */
/* Older calibration and calibration sequences: not available in this      */
/* edition. Each returns 20 and sets flags false, completions failed and    */
/* records to their initialiser's defaults.                                 */
/* ------------------------------------------------------------------------ */

/** Stores the minimum of a sensor calibration. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_CalibrationSetMin(CalibrationArgs p_Args, bool* p_Success);
/** Stores the maximum of a sensor calibration. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_CalibrationSetMax(CalibrationArgs p_Args, bool* p_Success);
/** Stores a sensor calibration. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_CalibrationStore(CalibrationArgs p_Args, bool* p_Success);
/** Begins a sensor calibration. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_CalibrationBegin(CalibrationArgs p_Args, bool* p_Success);
/** Ends a sensor calibration. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_CalibrationEnd(CalibrationArgs p_Args, bool* p_Success);
/** Copies sensor calibration data. Not available in this edition: 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_CalibrationDataGet(CalibrationArgs p_Args, CalibrationData* p_Data);
/** Applies sensor calibration data. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_CalibrationDataSet(CalibrationArgs p_Args, bool* p_Success);
/** Starts a magnetic-sensor calibration. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_StartLumarCalibration(StartLumarCalibrationArgs p_Args, bool* p_Success);
/** Runs a magnetic-sensor calibration step. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_StartLumarCalibrationStep(StartLumarCalibrationStepArgs p_Args, bool* p_Success);
/** Stops a magnetic-sensor calibration. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_StopLumarCalibration(uint32_t p_GloveId, bool* p_Success);
/** Starts a guided calibration sequence. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_StartSequence(StartSequenceArg p_Args, SequenceData* p_Data);
/** Stops a calibration sequence. Not available in this edition: 20, completion failed. */
HUBRASDK_API SdkResult HubraSdk_StopSequence(uint32_t p_SequenceId, CompleteType* p_Completion);
/** Starts the next step of a calibration sequence. Not available in this edition: 20, completion failed. */
HUBRASDK_API SdkResult HubraSdk_StartNextStep(uint32_t p_SequenceId, CompleteType* p_Completion);
/** Undoes the last step of a calibration sequence. Not available in this edition: 20, completion failed. */
HUBRASDK_API SdkResult HubraSdk_UndoStep(uint32_t p_SequenceId, CompleteType* p_Completion);
/** Writes the state of a calibration sequence. Not available in this edition: 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetSequenceState(uint32_t p_SequenceId, SequenceStateValue* p_State);
/** Describes the current step of a calibration sequence. Not available in this edition: 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetStepData(uint32_t p_SequenceId, StepData* p_Data);
/** Applies the profile of a finished calibration sequence. Not available in this edition: 20, completion failed. */
HUBRASDK_API SdkResult HubraSdk_ApplyProfile(uint32_t p_SequenceId, CompleteType* p_Completion);

/* ------------------------------------------------------------------------ */
/* Gloves, dongles, pairing and firmware                                     */
/* ------------------------------------------------------------------------ */

/** Pairs a glove to the first dongle with a free slot; the flag tells whether it paired. Blocks until done. 0; 14 for a null pointer. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_PairGlove(uint32_t p_GloveId, bool* p_Success);
/** Pairs a glove to the given dongle; the flag tells whether it paired. Blocks until done. 0; 14 for a null pointer. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_PairGloveToDongle(uint32_t p_GloveId, uint32_t p_DongleId, bool* p_Success);
/** Unpairs a glove; the flag tells whether it unpaired. Blocks until done. 0; 14 for a null pointer. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_UnpairGlove(uint32_t p_GloveId, bool* p_Success);
/** Updates the firmware of a device; blocks for the whole upload. The flag tells whether it succeeded; the response text is copied into the caller's buffer of 256 bytes (not copied, with an error logged, when it does not fit or the buffer is null). 0; 14 for a null flag pointer. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_UpdateFirmware(uint32_t p_DeviceId, bool* p_Success, char* p_Message);
/** Updates the firmware of a dongle. Not available in this edition: 20, the response initialised. */
HUBRASDK_API SdkResult HubraSdk_UpdateDongleFirmware(DongleUpdateArgs p_Args, DongleUpdateResponse* p_Response);
/** Configures a dongle's radio. Not available in this edition: 20, the response initialised. */
HUBRASDK_API SdkResult HubraSdk_SetDongleWendra(DongleWendraArgs p_Args, SetWendraDongleResponse* p_Response);
/** Scans the radio band of a dongle. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_GetBandScan(BandScanArgs p_Args, int* p_Count, uint8_t* p_Data);
/** Sets the radio channel of a dongle. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_SetChannel(uint32_t p_DongleId, uint32_t p_Channel, bool* p_Success);
/** Keeps dongle channels across restarts. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_SetPersistentDongleChannels(bool p_Persistent);
/** Writes whether dongle channels persist. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_AreDongleChannelsPersistent(bool* p_Persistent);
/** Enables virtual dongles. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_SetEnableVirtualDongles(bool p_Enabled);
/** Writes whether virtual dongles are enabled. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_AreVirtualDonglesEnabled(bool* p_Enabled);
/** Counts gloves. Not available in this edition (use the landscape): 20, 0. */
HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableGloves(uint32_t* p_NumberOfGloves);
/** Copies glove ids. Not available in this edition (use the landscape): 20. */
HUBRASDK_API SdkResult HubraSdk_GetIdsOfAvailableGloves(uint32_t* p_GloveIds, uint32_t p_NumberOfIds);
/** Writes the left and right glove of a dongle. Not available in this edition: 20, both 0. */
HUBRASDK_API SdkResult HubraSdk_GetGlovesForDongle(uint32_t p_DongleId, uint32_t* p_LeftGloveId, uint32_t* p_RightGloveId);
/** Copies the landscape data of a glove. Not available in this edition (use the landscape): 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetDataForGlove_UsingGloveId(uint32_t p_GloveId, GloveLandscapeData* p_Data);
/** Copies the landscape data of a dongle. Not available in this edition (use the landscape): 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetDataForDongle(uint32_t p_DongleId, DongleLandscapeData* p_Data);
/** Counts dongles. Not available in this edition (use the landscape): 20, 0. */
HUBRASDK_API SdkResult HubraSdk_GetNumberOfDongles(uint32_t* p_NumberOfDongles);
/** Copies dongle ids. Not available in this edition (use the landscape): 20. */
HUBRASDK_API SdkResult HubraSdk_GetDongleIds(uint32_t* p_DongleIds, uint32_t p_NumberOfIds);
/** Counts haptics dongles. Not available in this edition: 20, 0. */
HUBRASDK_API SdkResult HubraSdk_GetNumberOfHapticsDongles(uint32_t* p_NumberOfDongles);
/** Copies haptics dongle ids. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_GetHapticsDongleIds(uint32_t* p_DongleIds, uint32_t p_NumberOfIds);

/* ------------------------------------------------------------------------ */
/* Trackers                                                                  */
/* ------------------------------------------------------------------------ */

/** Feeds p_Count tracker records (read during the call) into the engine. 0; 16 without a session; 14 for a null array with a count above 0. */
HUBRASDK_API SdkResult HubraSdk_SendDataForTrackers(const TrackerData* p_Trackers, uint32_t p_Count);
/** Sets the offset from a hand tracker to the hand of a user. 0; 2 for a tracker type other than a hand; 16 without a session; 14 for a null pointer. 10 where the one rule refuses it (it waits for an engine thread). */
HUBRASDK_API SdkResult HubraSdk_SetTrackerOffset(uint32_t p_UserId, const TrackerOffset* p_Offset);
/** Refreshes the tracking systems. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_RefreshTrackingSystems(void);
/** Groups trackers into users automatically. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_AutoGroupTrackers(void);
/** Assigns trackers to a user automatically. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_AutoAssignTrackers(uint32_t p_UserId);
/** Clears the tracker assignment of a user. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_ResetTrackerAssignment(uint32_t p_UserId);
/** Assigns a tracker to a user. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_AssignTrackerToUser(TrackerId p_TrackerId, uint32_t p_UserId);
/** Gives a tracker a role. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_AssignRoleToTracker(TrackerId p_TrackerId, TrackerType p_Role);
/** Moves a tracker role from one user to another. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_ChangeUserForRole(TrackerType p_Role, uint32_t p_FromUserId, uint32_t p_ToUserId);
/** Describes the tracking systems. Not available in this edition: 20, the first record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetTrackingSystems(TrackingSystemInfo* p_Primary, TrackingSystemInfo* p_Secondary);
/** Keeps the last position of lost trackers. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_KeepLastPosition(bool p_Keep);
/** Uses a timeout for lost trackers. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_UseTimeout(bool p_Use);
/** Sets the timeout for lost trackers in seconds. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_SetTimeout(float p_Seconds);
/** Writes the tracker service settings. Not available in this edition: 20, false, 0 and false. */
HUBRASDK_API SdkResult HubraSdk_GetTrackerServiceSettings(bool* p_KeepLastPosition, float* p_Timeout, bool* p_UseTimeout);
/** Copies the tracker system settings. Not available in this edition: 20, count 0. */
HUBRASDK_API SdkResult HubraSdk_GetTrackerSystemsSettings(TrackerSystem* p_Systems, uint32_t* p_Count);
/** Applies tracker system settings. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_SetTrackerSystemsSettings(TrackerSystem* p_Systems);
/** Copies the data of a tracker by index. Not available in this edition (use the landscape): 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetTrackerData(uint32_t p_TrackerIndex, TrackerData* p_Data);
/** Counts trackers. Not available in this edition: 20, 0. */
HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableTrackers(uint32_t* p_NumberOfTrackers);
/** Copies tracker ids. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_GetIdsOfAvailableTrackers(TrackerId* p_TrackerIds, uint32_t p_NumberOfIds);
/** Counts the trackers of a user by id. Not available in this edition: 20, 0. */
HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableTrackersForUserId(uint32_t* p_NumberOfTrackers, uint32_t p_UserId);
/** Copies the tracker ids of a user by id. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_GetIdsOfAvailableTrackersForUserId(TrackerId* p_TrackerIds, uint32_t p_UserId, uint32_t p_NumberOfIds);
/** Counts the trackers of a user by index. Not available in this edition: 20, 0. */
HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableTrackersForUserIndex(uint32_t* p_NumberOfTrackers, uint32_t p_UserIndex);
/** Copies the tracker ids of a user by index. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_GetIdsOfAvailableTrackersForUserIndex(TrackerId* p_TrackerIds, uint32_t p_UserIndex, uint32_t p_NumberOfIds);
/** Copies the data of a tracker by id. Not available in this edition: 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetDataForTracker_UsingTrackerId(TrackerId p_TrackerId, TrackerData* p_Data);
/** Copies the data of a user's tracker of one type. Not available in this edition: 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetDataForTracker_UsingIdAndType(uint32_t p_UserId, uint32_t p_TrackerType, TrackerData* p_Data);

/* ------------------------------------------------------------------------ */
/* Recording and playback: not available in this edition.                   */
/* ------------------------------------------------------------------------ */

/** Starts recording. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_StartRecording(bool* p_Success);
/** Stops recording. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_StopRecording(bool* p_Success);
/** Unloads the recording. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_UnloadRecording(bool* p_Success);
/** Starts playback. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_StartPlayback(bool* p_Success);
/** Enables playback. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_EnablePlayback(bool* p_Success);
/** Stops playback. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_StopPlayback(bool* p_Success);
/** Seeks playback to a frame. Not available in this edition: 20, the timestamp initialised. */
HUBRASDK_API SdkResult HubraSdk_SeekFrame(SeekFrameInfo p_Info, KalvoTimestamp* p_FrameTime);
/** Starts playback at a frame. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_StartPlaybackFromSpecificTime(uint32_t p_Frame, bool* p_Success);
/** Describes the current recording. Not available in this edition: 20, the record initialised. */
HUBRASDK_API SdkResult HubraSdk_GetCurrentRecordingProperties(PlaybackRecordingProperties* p_Properties);
/** Saves the recording to a file. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_SaveRecordingToFile(char* p_Path, bool* p_Success);
/** Loads a recording from a file. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_LoadRecordingFromFile(char* p_Path, bool* p_Success);
/** Compresses the recording and writes its size. Not available in this edition: 20, 0. */
HUBRASDK_API SdkResult HubraSdk_ZipRecordingDataAndGetSize(uint32_t* p_Size);
/** Copies the compressed recording. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_GetRecordingData(uint8_t* p_Data, uint32_t p_Size);
/** Loads a recording from bytes. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_LoadRecordingFromClientFile(uint8_t* p_Data, uint32_t p_Size, bool* p_Success);

/* ------------------------------------------------------------------------ */
/* Timecode: not available in this edition.                                 */
/* ------------------------------------------------------------------------ */

/** Starts timecode. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_StartTimecode(StartTimecodeArgs p_Args, bool* p_Success);
/** Stops timecode. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_StopTimecode(bool* p_Success);
/** Refreshes the timecode interfaces. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_RefreshTimecodeInterfaces(bool p_IncludeVirtual, bool* p_Success);
/** Writes whether timecode runs. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_IsTimecodeRunning(bool* p_Running);
/** Starts timecode automatically. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_SetTimecodeAutoStart(bool p_AutoStart, bool* p_Success);
/** Writes whether timecode starts automatically. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_GetTimecodeAutoStart(bool* p_AutoStart);
/** Keeps the timecode device alive. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_SetTimecodeDeviceKeepAlive(bool p_KeepAlive, bool* p_Success);
/** Writes whether the timecode device is kept alive. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_GetTimecodeDeviceKeepAlive(bool* p_KeepAlive);
/** Uses genlock. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_SetTimecodeGenlock(bool p_Genlock, bool* p_Success);
/** Writes whether genlock is used. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_GetTimecodeGenlock(bool* p_Genlock);
/** Runs timecode in non-real time. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_SetTimecodeNonRealTime(bool p_NonRealTime, bool* p_Success);
/** Writes whether timecode runs in non-real time. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_GetTimecodeNonRealTime(bool* p_NonRealTime);
/** Sets the LTC audio channel. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_SetLtcChannel(int p_Channel, bool* p_Success);
/** Writes the LTC audio channel. Not available in this edition: 20, -1. */
HUBRASDK_API SdkResult HubraSdk_GetLtcChannel(int* p_Channel);

/* ------------------------------------------------------------------------ */
/* Feature usage reports: not available in this edition.                    */
/* ------------------------------------------------------------------------ */

/** Reports the use of a feature. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_ReportFeatureUsage(FeatureUsed p_Feature, bool* p_Success);
/** Reports the use of the recording export. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_ReportExportFeatureUsage(ExportFeatureReport p_Report, bool* p_Success);
/** Reports the use of the CSV export. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_ReportExportCSVFeatureUsage(ExportCSVFeatureReport p_Report, bool* p_Success);
/** Reports the use of OpenXR. Not available in this edition: 20, false. */
HUBRASDK_API SdkResult HubraSdk_ReportOpenXRFeatureUsage(OpenXRFeatureReport p_Report, bool* p_Success);

/* ------------------------------------------------------------------------ */
/* Net devices                                                               */
/* ------------------------------------------------------------------------ */

/** Counts net devices found. Not available in this edition: 20, 0. */
HUBRASDK_API SdkResult HubraSdk_NetDeviceGetNumberOfAvailableHosts(uint32_t* p_NumberOfHosts);
/** Copies the net devices found. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_NetDeviceGetAvailableHosts(KalvoHost* p_Hosts, uint32_t p_NumberOfHosts);
/** Connects to a net device. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_NetDeviceConnect(KalvoHost p_Host);
/** Disconnects from a net device. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_NetDeviceDisconnect(KalvoHost p_Host);
/** Switches net-device mode (sharing this machine's gloves on the network) on or off. 1 in this edition, which runs no host-to-host networking. */
HUBRASDK_API SdkResult HubraSdk_SetNetDeviceMode(bool p_Enabled);
/** Writes whether net-device mode is on. 1 with false in this edition, which runs no host-to-host networking; 14 for a null pointer. */
HUBRASDK_API SdkResult HubraSdk_GetNetDeviceMode(bool* p_Enabled);
/** Connects to net devices automatically. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_SetNetDeviceAutoconnectPolicy(bool p_Autoconnect);
/** Writes whether net devices are connected automatically. Not available in this edition: 20. */
HUBRASDK_API SdkResult HubraSdk_GetNetDeviceAutoconnectPolicy(bool* p_Autoconnect);

#ifdef __cplusplus
}
#endif

#endif /* HUBRASDK_H */
