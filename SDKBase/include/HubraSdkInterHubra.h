/*
 * The host-to-host component of the Kalvo Hubra SDK: the host-to-host
 * networking service on its own, without the engine connection of the
 * HubraSdk_ functions. As a net device it shares the gloves of this host with
 * other hosts on the local network; as a client it finds net devices,
 * connects to them, receives their data frames through a callback and sends
 * them remote requests (pairing, haptics, firmware update, calibration and
 * recording).
 *
 * Every function returns an SdkResult number (see HubraSdkResult.h): 0 on
 * success, 1 for a failed request where noted, 2 for an array whose count
 * does not match, 5 before InterHubra_Initialize (or after
 * InterHubra_ShutDown), 7 when no data is available, 10 for a second
 * InterHubra_Initialize and for a function the stream callback may not call,
 * 14 for a missing pointer. Out flags are cleared before anything else is
 * checked. The request functions block until the service has carried out the
 * request.
 *
 * The stream callback runs on a network thread with the component's lock
 * held. The record it receives is valid only during the call. Inside it:
 *  - InterHubra_Initialize, InterHubra_Start, InterHubra_ShutDown and the
 *    functions that wait for a net device's answer (pairing, unpairing,
 *    firmware update, the calibration functions and the recording functions)
 *    return 10 at once and do nothing (the one rule below);
 *  - InterHubra_SetIsNetDevice, InterHubra_ConnectToNetDevice and
 *    InterHubra_DisconnectFromNetDevice return 0 at once; the service carries
 *    them out after the callback has returned;
 *  - every other function works as outside it, InterHubra_SendHaptics
 *    included (it never waits).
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
 *
 * The registered callback, the snapshot of net devices and the last fetched
 * recorded frame belong to the process, not to the service: they stay across
 * InterHubra_ShutDown and a new InterHubra_Initialize, until replaced.
 */
#ifndef HUBRASDK_INTERHUBRA_H
#define HUBRASDK_INTERHUBRA_H

#include <stdbool.h>
#include <stdint.h>

#include "HubraSdkCalibrationTypes.h"
#include "HubraSdkDeviceTypes.h"
#include "HubraSdkExport.h"
#include "HubraSdkLandscapeTypes.h"
#include "HubraSdkPeerTypes.h"
#include "HubraSdkResult.h"
#include "HubraSdkTypes.h"

/**
 * Receives one data frame of a connected net device, with its net id. It runs
 * on a network thread under the component's lock, the one lock of the library
 * held across a callback of the application, which
 * InterHubra_RegisterCallbackForInterHubraStream and
 * InterHubra_GetInterHubraStreamGloveData take too: it must not take a lock of
 * the application's that the application also holds around an InterHubra_
 * call (the two would wait for each other for good).
 */
typedef void (*InterHubraStreamCallback)(uint32_t p_NetId, const InterHubraStreamInfo* p_Frame);

/** Creates the service in client mode; its thread does not run yet. 0; 10 when it exists already, and 10 (one error line saying the process is ending; nothing is created) once the library has stopped itself at the end of the process (see HubraSdk_InitializeIntegrated). */
HUBRASDK_API int InterHubra_Initialize(void);
/** Starts the service's thread. 0; 1 when the system refused the thread (one log line names the service and the reason; InterHubra_Start may be called again); 5. */
HUBRASDK_API int InterHubra_Start(void);
/**
 * Stops the service, waits for its thread and deletes it. Requests still
 * waiting for a net device's answer end at once (their flag false). 0; 5; 10
 * inside the stream callback.
 */
HUBRASDK_API int InterHubra_ShutDown(void);
/** Replaces the stream callback (null removes it); allowed at any time. It takes the lock the stream callback runs under: not to be called under a lock of the application's that the callback takes. 0. */
HUBRASDK_API int InterHubra_RegisterCallbackForInterHubraStream(InterHubraStreamCallback p_Callback);
/** Within the stream callback: the frame's gloves, into exactly gloveCount records. 0; 2; 7 outside a callback; 14. */
HUBRASDK_API int InterHubra_GetInterHubraStreamGloveData(Glove* p_Gloves, uint32_t p_Count);

/**
 * Switches into (true) or out of net-device mode; waits until the service has
 * done it (inside the stream callback: see above). 0; 5. Whether the net
 * device could open its socket shows in InterHubra_GetIsNetDevice.
 */
HUBRASDK_API int InterHubra_SetIsNetDevice(bool p_IsNetDevice);
/**
 * True while this host is a net device listening on its port. False in client
 * mode, and in net-device mode while the port cannot be opened (another
 * process or socket holds it): the service tries again every second, logs the
 * reason once, and the flag turns true once it listens. 0; 5; 14.
 */
HUBRASDK_API int InterHubra_GetIsNetDevice(bool* p_IsNetDevice);
HUBRASDK_API int InterHubra_SetAutoFindNetDevices(bool p_AutoFind);
HUBRASDK_API int InterHubra_GetAutoFindNetDevices(bool* p_AutoFind);
HUBRASDK_API int InterHubra_SetAutoConnectNetDevices(bool p_AutoConnect);
HUBRASDK_API int InterHubra_GetAutoConnectNetDevices(bool* p_AutoConnect);
/** Takes a snapshot of the reachable net devices and reports its size. 0; 5; 14. */
HUBRASDK_API int InterHubra_GetNumberOfAvailableNetDevices(uint32_t* p_Count);
/** Copies the snapshot; the count must equal its size. 0; 1; 2; 14. */
HUBRASDK_API int InterHubra_GetAvailableNetDevices(InterHubraPeerInfo* p_NetDevices, uint32_t p_Count);
/** Connects to the net device at the record's address and port: 0 once the service has taken the request (the
 *  connection shows in the lists when made; an attempt that is not made within its time ends); 2 when the address
 *  is no dotted IPv4 address of one host or the port is 0; 5. */
HUBRASDK_API int InterHubra_ConnectToNetDevice(InterHubraPeerInfo p_NetDevice);
HUBRASDK_API int InterHubra_DisconnectFromNetDevice(InterHubraPeerInfo p_NetDevice);
HUBRASDK_API int InterHubra_GetNetDeviceLandscapeData(NetDevicesLandscape* p_Landscape);

/**
 * Remote requests to the net device with the net id; the flag tells whether it
 * succeeded. 0; 5; 14.
 *
 * How long a request waits (the pairing, firmware, calibration and recording
 * functions alike): for the net device's acknowledgement up to 5 s, then for
 * its answer up to "responseTimeoutSeconds" (10 s by default) after the net
 * device last acknowledged it (a net device of this library acknowledges a
 * request again every second while it works on it), and never longer in all
 * than the time limit of its kind, counted from its sending: 300 s for
 * pairing and unpairing ("pairingRequestTimeLimitSeconds"), 900 s for a
 * calibration request ("calibrationRequestTimeLimitSeconds"), 3600 s for a
 * firmware update ("firmwareUpdateRequestTimeLimitSeconds"), 120 s for a
 * recording's start and stop (keys of KalvoHubra.InterHubra.json). A request
 * that is not answered in time, or by its limit however often the net device
 * acknowledged it, answers as a failed request (0 with its flag false; 1 for
 * the step queries) with one line. The end of the connection and
 * InterHubra_ShutDown end the wait at once.
 */
HUBRASDK_API int InterHubra_PairGlove(uint32_t p_NetId, uint32_t p_GloveId, bool* p_Success);
HUBRASDK_API int InterHubra_PairGloveToDongle(uint32_t p_NetId, uint32_t p_GloveId, uint32_t p_DongleId,
                                              bool* p_Success);
HUBRASDK_API int InterHubra_UnpairGlove(uint32_t p_NetId, uint32_t p_GloveId, bool* p_Success);
/** Queues the five motor powers (thumb to pinky) and returns at once. 0; 5; 14. */
HUBRASDK_API int InterHubra_SendHaptics(uint32_t p_NetId, uint32_t p_GloveId, const float* p_Powers);
/** The response text goes into the caller's buffer of 256 bytes. 0; 5; 14. */
HUBRASDK_API int InterHubra_UpdateFirmware(uint32_t p_NetId, uint32_t p_DeviceId, bool p_Force, bool* p_Success,
                                           char* p_Response);
HUBRASDK_API int InterHubra_GloveCalibrationStart(uint32_t p_NetId, GloveCalibrationArgs p_Args, bool* p_Success);
HUBRASDK_API int InterHubra_GloveCalibrationStop(uint32_t p_NetId, GloveCalibrationArgs p_Args, bool* p_Success);
HUBRASDK_API int InterHubra_GloveCalibrationFinish(uint32_t p_NetId, GloveCalibrationArgs p_Args, bool* p_Success);
HUBRASDK_API int InterHubra_GloveCalibrationStartStep(uint32_t p_NetId, GloveCalibrationStepArgs p_Args,
                                                      bool* p_Success);
/** 0 with the count; 1 when the request failed. */
HUBRASDK_API int InterHubra_GloveCalibrationGetNumberOfSteps(uint32_t p_NetId, GloveCalibrationArgs p_Args,
                                                             uint32_t* p_NumberOfSteps);
/** 0 with the step; 1 when the request failed. */
HUBRASDK_API int InterHubra_GloveCalibrationGetStepData(uint32_t p_NetId, GloveCalibrationStepArgs p_Args,
                                                        GloveCalibrationStepData* p_Data);

/**
 * Starts recording on every connected net device from the start time (UTC, a
 * calendar time of the years 1970 to 2100). 0; 2 for an unset or impossible
 * start time (nothing started); 5; 14. The flag tells whether every
 * connection that is made and negotiated started. A connection still being
 * made does not fail the start: it joins the recording once it is
 * negotiated, recording from then on (one line), until the stop.
 *
 * A start during a recording starts it anew, on the client as on the net
 * device (which discards its own recording then): the frames held from
 * before the new start time are discarded, those from it on stay as the new
 * recording's first frames, and the new recording counts against the limit
 * from nothing. A start that fails leaves the running recording as it was.
 *
 * A recording is bounded by memory, not by time: on the client, each net
 * device's recording keeps at most "clientRecordingLimitMiB" of frames, and a
 * net device keeps at most "netDeviceRecordingLimitMiB" for the frames its
 * clients missed (keys of KalvoHubra.InterHubra.json; 1024 MiB each by
 * default: about 9.6 hours of one glove or 39 minutes of 16 gloves at
 * 90 Hz, device landscapes included). The limits count what a frame holds,
 * the texts of its device landscape included; a device landscape with a
 * version text (label, SHA or tag) longer than 64 bytes is not taken, and its
 * frame comes without it.
 * The frames beyond a limit are dropped: the stop still answers 0 with its
 * flag true, one warning names the frames dropped and the limit, and every
 * recorded frame of a cut recording has recordingWasCut set. A recording is
 * cut when it lacks frames its net device streamed between the start and the
 * stop, or may lack them:
 *  - frames beyond the client's limit;
 *  - frames the client missed on the network and could not fetch at the stop,
 *    which is what the net device's limit causes (it no longer has them; see
 *    recordingWasCut in HubraSdkPeerTypes.h);
 *  - frames at its end: the net device's answer to the stop tells until when
 *    it recorded, and the client fetches the frames after the last one it
 *    got; those it cannot fetch leave the recording cut;
 *  - an end that is unknown: when the stop was not answered (the link was
 *    down) or the connection was lost during the recording, the client cannot
 *    know what the net device streamed after the last frame it got. The stop
 *    still answers 0 with its flag true and the frames are handed out.
 * Each cut recording has one warning saying how many frames it lacks and why,
 * or that its end is unknown or missing. A recording under both limits with
 * no frame missing is whole, with the flag false and no such line.
 */
HUBRASDK_API int InterHubra_StartRecording(KalvoTimestamp p_Timestamp, bool* p_Success);
/**
 * Stops the recordings. 0; 1 when it failed; 5; 14. A recording cut at its
 * limit, or one whose stop the net device did not answer, still stops with
 * 0 and its flag true (see above: its frames say they were cut).
 */
HUBRASDK_API int InterHubra_StopRecording(bool* p_Success);
/**
 * The next recorded frame of the net id; the flag tells whether it was the
 * last. The frame's recordingWasCut is true when that net device's recording
 * was cut (see InterHubra_StartRecording). 0; 1; 5; 14.
 */
HUBRASDK_API int InterHubra_GetNextRecordedFrame(uint32_t p_NetId, InterHubraStreamInfo* p_Frame, bool* p_IsLast);
/** The gloves of the last fetched recorded frame, into exactly gloveCount records; needs no service. 0; 2; 7 when no recorded frame has been fetched in this process; 14. */
HUBRASDK_API int InterHubra_GetNextRecordedFrameGloveData(Glove* p_Gloves, uint32_t p_Count);

#endif /* HUBRASDK_INTERHUBRA_H */
