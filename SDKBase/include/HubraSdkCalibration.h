/*
 * The calibration component of the Kalvo Hubra SDK: the calibration service on
 * its own, for a host program that runs its own device handling. The host
 * program feeds it device landscapes, user landscapes and glove data; the
 * component keeps one calibrator for every glove the latest device landscape
 * lists as paired (gloves with magnetic fingertip sensors only: the
 * flex-sensor lines need the device service), drives a glove's calibration
 * step by step, stores glove profiles per glove and per user, reports every
 * stored user profile to a callback (a calibrated one once the calibrations
 * file holds it), and turns glove profiles into bytes and back.
 *
 * Every function returns an SdkResult number (see HubraSdkResult.h): 0 on
 * success, 1 when the request failed, 2 for a record or value that cannot be
 * converted, 5 before Calibration_Initialize (or after Calibration_ShutDown),
 * 10 for a second Calibration_Initialize and for a function the callback may
 * not call (see below), 14 for a missing pointer. Outputs
 * are cleared before anything else is checked. The request functions block
 * until the calibration service has carried out the request.
 *
 * The user profile callback runs on the calibration service's thread, outside
 * every lock of the library. Inside it:
 *  - Calibration_Initialize, Calibration_Start, Calibration_ShutDown and the
 *    functions that wait for the service's thread (the six calibration step
 *    functions, the two size functions that read a stored profile,
 *    Calibration_SetGloveCalibration and
 *    Calibration_SetGloveCalibrationForUser) return 10 at once and do nothing
 *    but clear their outputs (the one rule below);
 *  - the three Add functions (they only hand their record over), the byte
 *    functions that need no service and the registration work as outside.
 * A registration returns only once the calls of the callback that started
 * before it have ended (but for the call it is made in), so that a callback
 * replaced or removed no longer runs when it returns. So an application must
 * not hold, around a registration, a lock that its callback takes: the
 * registration would wait for the callback and the callback for the lock,
 * for good.
 * Calibration_ShutDown must not overlap any other call of this component.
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
 * The registered callback and the prepared profile bytes belong to the
 * process, not to the service: they stay across Calibration_ShutDown and a new
 * Calibration_Initialize.
 *
 * A stored profile is read in two calls: a size function prepares its bytes
 * and reports their count, then Calibration_GetGloveCalibrationBytes copies
 * them into a buffer of exactly that size.
 *
 * The glove profiles of the component are kept in
 * "KalvoHubra.GloveCalibrations.json" in the default settings directory.
 */
#ifndef HUBRASDK_CALIBRATION_H
#define HUBRASDK_CALIBRATION_H

#include <stdbool.h>
#include <stdint.h>

#include "HubraSdkCalibrationTypes.h"
#include "HubraSdkDeviceTypes.h"
#include "HubraSdkExport.h"
#include "HubraSdkLandscapeTypes.h"
#include "HubraSdkResult.h"

/** Receives a user's stored glove profile: at start for every stored one, then for each one stored (a calibrated one once the calibrations file holds it). The record is valid only during the call. */
typedef void (*CalibrationUserGloveProfileCallback)(uint32_t p_UserId, const GloveProfile* p_Profile);

/** Creates the calibration service and loads its stored profiles; its thread does not run yet. 0; 10 when it exists already, and 10 (one error line saying the process is ending; nothing is created) once the library has stopped itself at the end of the process (see HubraSdk_InitializeIntegrated). */
HUBRASDK_API int Calibration_Initialize(void);
/** Starts the calibration service's thread; the stored user profiles go to the callback on that thread once this call has returned (each once, before any profile stored later), so the application may hold around it a lock its callback takes. 0; 1 when the system refused the thread (one log line names the service and the reason; Calibration_Start may be called again); 5. */
HUBRASDK_API int Calibration_Start(void);
/** Stops the calibration service, waits for its thread, saves the glove profiles not yet in the calibrations file and deletes the service. 0; 1 when those profiles could not be saved (the service is deleted all the same; one log line names the file and why); 5; 10 where the one rule refuses it. */
HUBRASDK_API int Calibration_ShutDown(void);
/** Replaces the user glove profile callback (null removes it); allowed at any time; returns once the calls of the callback started before it have ended (see above). 0. */
HUBRASDK_API int Calibration_RegisterCallbackForUserGloveProfile(CalibrationUserGloveProfileCallback p_Callback);

/** Hands the service a glove's latest sample (taken only while it runs). 0; 1 for a glove it cannot convert; 5; 14. */
HUBRASDK_API int Calibration_AddGloveData(const Glove* p_Glove);
/** Hands the service the device landscape (taken only while it runs). 0; 5; 14. */
HUBRASDK_API int Calibration_AddDeviceLandscape(const DeviceLandscape* p_Landscape);
/** Hands the service the user landscape (taken only while it runs). 0; 1 for a landscape it cannot convert; 5; 14. */
HUBRASDK_API int Calibration_AddUserLandscape(const UserLandscape* p_Landscape);

/** Starts the calibration of a glove. 0 with the flag true; 1 when refused; 5; 14. */
HUBRASDK_API int Calibration_GloveCalibrationStart(GloveCalibrationArgs p_Args, bool* p_Success);
/** Cancels the calibration of a glove. 0 with the flag true; 1 when refused; 5; 14. */
HUBRASDK_API int Calibration_GloveCalibrationStop(GloveCalibrationArgs p_Args, bool* p_Success);
/** Ends the calibration of a glove and stores its profile. 0 with the flag true once the profile is in the calibrations file, the user profile having gone to the callback; 1 when refused, or when the file cannot be written (one log line names the file and why): the callback then hears nothing of the new profile, which stays stored in memory (the profile queries return it) until a later save (every second, and at Calibration_ShutDown) writes it; the first save that succeeds while the service runs hands the user profile to the callback. 5; 14. */
HUBRASDK_API int Calibration_GloveCalibrationFinish(GloveCalibrationArgs p_Args, bool* p_Success);
/** The number of steps of a glove's calibration. 0; 1 when refused (count 0); 5; 14. */
HUBRASDK_API int Calibration_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs p_Args, uint32_t* p_NumberOfSteps);
/** The description of one step of a glove's calibration. 0; 1 when refused (record initialised); 5; 14. */
HUBRASDK_API int Calibration_GloveCalibrationGetStepData(GloveCalibrationStepArgs p_Args, GloveCalibrationStepData* p_Data);
/** Runs one step of a glove's calibration. 0 with the flag true; 1 when refused; 5; 14. */
HUBRASDK_API int Calibration_GloveCalibrationStartStep(GloveCalibrationStepArgs p_Args, bool* p_Success);

/** Prepares the bytes of the profile stored for a glove and gives their count. 0; 1 when there is none; 5; 14. */
HUBRASDK_API int Calibration_GetGloveCalibrationSize(uint32_t p_GloveId, uint32_t* p_Size);
/** Prepares the bytes of a user's stored profile of a side and profile type and gives their count. 0; 1 when there is none; 2 for a side or type outside the enumerations; 5; 14. */
HUBRASDK_API int Calibration_GetGloveCalibrationSizeForUser(uint32_t p_UserId, Side p_Side, GloveProfileType p_ProfileType, uint32_t* p_Size);
/** Prepares the bytes of the given profile and gives their count; needs no service. 0; 1 when they cannot be made; 2 for a record that cannot be converted; 14. */
HUBRASDK_API int Calibration_GloveCalibrationToBytesAndGetSize(const GloveProfile* p_Profile, uint32_t* p_Size);
/** Copies the prepared bytes into the buffer, which must have exactly their count; they stay prepared. Needs no service. 0; 1 for another size; 14. */
HUBRASDK_API int Calibration_GetGloveCalibrationBytes(unsigned char* p_Bytes, uint32_t p_Size);
/** Loads profile bytes onto a glove. 0 with the code Success; 1 with the code InvalidProfile for bytes that are no profile, 1 with the code unchanged when refused; 5; 14. */
HUBRASDK_API int Calibration_SetGloveCalibration(uint32_t p_GloveId, const unsigned char* p_Bytes, uint32_t p_Size, SetGloveCalibrationReturnCode* p_Code);
/** Stores profile bytes for a user, as Calibration_SetGloveCalibration. */
HUBRASDK_API int Calibration_SetGloveCalibrationForUser(uint32_t p_UserId, const unsigned char* p_Bytes, uint32_t p_Size, SetGloveCalibrationReturnCode* p_Code);
/** Reads profile bytes into a public record; needs no service. 0 with the code Success; 1 with the code InvalidProfile for bytes that are no profile, or with the code Unknown when the profile cannot be converted; 14. */
HUBRASDK_API int Calibration_GetGloveCalibrationFromBytes(const unsigned char* p_Bytes, uint32_t p_Size, SetGloveCalibrationReturnCode* p_Code, GloveProfile* p_Profile);

#endif /* HUBRASDK_CALIBRATION_H */
