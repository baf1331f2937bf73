/*
 * The device component of the Kalvo Hubra SDK: the device service on its own,
 * without the engine connection of the HubraSdk_ functions. It finds the
 * dongles and gloves, hands every glove's latest sample and the device
 * landscape to two callbacks, and carries out pairing, haptics, firmware and
 * flex-calibration requests.
 *
 * Every function returns an SdkResult number (see HubraSdkResult.h): 0 on
 * success, 5 before Devices_Initialize (or after Devices_ShutDown), 10 for a
 * second Devices_Initialize and for a function a callback may not call (see
 * below), 14 for a missing pointer. The request functions
 * block until the device service has carried out the request; their flag
 * tells whether it succeeded (a refused request answers 0 with the flag
 * false). They are cleared before anything else is checked.
 *
 * The callbacks run on the device service's thread, one at a time, outside
 * every lock of the library: copy what you need and return quickly. The
 * record a callback receives is valid only during the call. The request
 * functions all wait for the device service's thread (pairing, unpairing,
 * firmware update, haptics and the flex-calibration functions): inside a
 * callback they, and Devices_Initialize, Devices_Start and Devices_ShutDown,
 * return 10 at once and do nothing but clear their outputs (the one rule
 * below); a callback may register or remove callbacks.
 * A registration returns only once the calls of this component's callbacks
 * that started before it have ended (but for the call it is made in), so
 * that a callback replaced or removed no longer runs when it returns. So an
 * application must not hold, around a registration, a lock that one of these
 * callbacks takes: the registration would wait for the callback and the
 * callback for the lock, for good.
 * Devices_ShutDown must not overlap a request or Devices_Start.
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
 * The registered callbacks belong to the process, not to the service: they
 * stay registered across Devices_ShutDown and a new Devices_Initialize.
 *
 * The device settings of the component are kept in "KalvoHubra.Devices.json"
 * in the default settings directory.
 */
#ifndef HUBRASDK_DEVICES_H
#define HUBRASDK_DEVICES_H

#include <stdbool.h>
#include <stdint.h>

#include "HubraSdkDeviceTypes.h"
#include "HubraSdkExport.h"
#include "HubraSdkLandscapeTypes.h"
#include "HubraSdkResult.h"

/** Receives the latest sample of one glove. */
typedef void (*DevicesGloveDataCallback)(const Glove* p_Glove);
/** Receives the device landscape, about five times a second. */
typedef void (*DevicesDeviceLandscapeCallback)(const DeviceLandscape* p_Landscape);

/** Creates the device service and starts looking for devices; its thread does not run yet. 0; 10 when it exists already, and 10 (one error line saying the process is ending; nothing is created) once the library has stopped itself at the end of the process (see HubraSdk_InitializeIntegrated). */
HUBRASDK_API int Devices_Initialize(void);
/** Starts the device service's thread; data arrives through the callbacks from then on. 0; 1 when the system refused the thread (one log line names the service and the reason; the service stays initialised and Devices_Start may be called again); 5. */
HUBRASDK_API int Devices_Start(void);
/** Stops the device service, waits for its thread and deletes it. 0; 5; 10 where the one rule refuses it. */
HUBRASDK_API int Devices_ShutDown(void);
/** Replaces the glove data callback (null removes it); allowed at any time; returns once the calls of this component's callbacks started before it have ended (see above). 0. */
HUBRASDK_API int Devices_RegisterCallbackForGloveData(DevicesGloveDataCallback p_Callback);
/** Replaces the device landscape callback (null removes it); allowed at any time; returns once the calls of this component's callbacks started before it have ended (see above). 0. */
HUBRASDK_API int Devices_RegisterCallbackForDeviceLandscapeData(DevicesDeviceLandscapeCallback p_Callback);

/** Pairs an advertised glove to the first compatible dongle. 0; 5; 10 where the one rule refuses it; 14. */
HUBRASDK_API int Devices_PairGlove(uint32_t p_GloveId, bool* p_Success);
/** Pairs an advertised glove to the given dongle. 0; 5; 10 where the one rule refuses it; 14. */
HUBRASDK_API int Devices_PairGloveToDongle(uint32_t p_GloveId, uint32_t p_DongleId, bool* p_Success);
/** Unpairs a glove. 0; 5; 10 where the one rule refuses it; 14. */
HUBRASDK_API int Devices_UnpairGlove(uint32_t p_GloveId, bool* p_Success);
/** Updates the firmware of a dongle or glove, even when it is up to date; blocks for the whole upload. The response text is copied into the caller's buffer of 256 bytes (left empty, with an error logged, when it does not fit). 0; 5; 10 where the one rule refuses it; 14 for a null flag. */
HUBRASDK_API int Devices_UpdateFirmware(uint32_t p_DeviceId, bool* p_Success, char* p_Response);
/** Sets the five motor powers (0 to 1, thumb to pinky) of a glove; returns once the request was carried out, whatever its outcome (for a glove that is not connected, one log line a minute per glove). 0; 5; 10 where the one rule refuses it; 14. */
HUBRASDK_API int Devices_SetHapticsForGlove(uint32_t p_GloveId, const float* p_Powers);
/** Starts the flex calibration of a glove. 0; 5; 10 where the one rule refuses it; 14. */
HUBRASDK_API int Devices_GloveCalibrationBegin(uint32_t p_GloveId, bool* p_Success);
/** Ends the flex calibration of a glove. 0; 5; 10 where the one rule refuses it; 14. */
HUBRASDK_API int Devices_GloveCalibrationEnd(uint32_t p_GloveId, bool* p_Success);
/** Stores the flex calibration in the glove. 0; 5; 10 where the one rule refuses it; 14. */
HUBRASDK_API int Devices_GloveCalibrationStore(uint32_t p_GloveId, bool* p_Success);
/** Captures the minimum of the flagged flex sensors (ten flags). 0; 5; 10 where the one rule refuses it; 14. */
HUBRASDK_API int Devices_GloveCalibrationSetMin(uint32_t p_GloveId, const bool* p_Sensors, bool* p_Success);
/** Captures the maximum of the flagged flex sensors (ten flags). 0; 5; 10 where the one rule refuses it; 14. */
HUBRASDK_API int Devices_GloveCalibrationSetMax(uint32_t p_GloveId, const bool* p_Sensors, bool* p_Success);

#endif /* HUBRASDK_DEVICES_H */
