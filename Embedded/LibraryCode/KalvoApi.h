#ifndef KALVO_API_H
#define KALVO_API_H

/* The dongle host library's C API: lifecycle, version, result codes and their
 * texts. The callback registrations are declared in KalvoCallbacksApi.h, the
 * command functions in KalvoCommandsApi.h. */

#include "KalvoCallbacksApi.h"
#include "KalvoCommandsApi.h"
#include "KalvoExport.h"

/* Result codes of every lifecycle and command function. A request may also
 * return libusb's own negative error code when its transfer could not be
 * submitted, or the status byte of a glove's acknowledgement. -11 has no
 * name. */
#define KALVO_OK 0
#define KALVO_UNSPECIFIED_ERROR (-1)
#define KALVO_NOT_IMPLEMENTED (-2)
#define KALVO_DEVICE_NOT_FOUND (-3)
#define KALVO_DEVICE_WRONG_TYPE (-4)
#define KALVO_BAD_PARAMETER (-5)
#define KALVO_TIMEOUT (-6)
#define KALVO_RFFAIL (-7)
#define KALVO_RF_NOCONN (-8)
#define KALVO_BAD_SIZE (-9)
#define KALVO_NO_MEMORY (-10)
#define KALVO_XMC_PENDING (-12)
#define KALVO_BAD_CRC (-13)

/* The maker's USB vendor id that KalvoStart looks for when none is set with
 * KalvoSetMakerVendorId: the default of the engine's device setting
 * "makerVendorID". */
#define KALVO_DEFAULT_MAKER_VENDOR_ID 0x3A0F

/* Hand numbers of every glove command and callback. */
#define KALVO_HAND_LEFT 2
#define KALVO_HAND_RIGHT 3

/* The library's version text (constant, never freed). */
KALVO_API const char* KalvoApiVersion(void);
/* The release time in seconds since 1970-01-01 00:00 UTC. */
KALVO_API int KalvoApiReleaseDate(void);

/* Creates the dongle manager and the callback registry (the manager is not
 * started). Does nothing while they exist. Returns KALVO_OK
 * (KALVO_UNSPECIFIED_ERROR, with one ERROR log line, only when the system has
 * no memory for them). */
KALVO_API int KalvoInit(void);
/* Runs KalvoInit when needed, then starts the manager: libusb, hot-plug and
 * the library's threads. A second call is ignored. Returns KALVO_OK, also
 * when libusb could not be initialised ("Error initialising libusb." goes to
 * standard error) or could not register for hot-plug (the ERROR log line
 * "Registering hotplug callback failed: <libusb error name>"): no thread runs
 * and no dongle is found then. KALVO_UNSPECIFIED_ERROR, with one ERROR log
 * line, when the system refuses one of the library's threads or their memory:
 * nothing is left running and the next KalvoStart tries again. */
KALVO_API int KalvoStart(void);
/* Does nothing; returns KALVO_OK. */
KALVO_API int KalvoStop(void);
/* The maker's USB vendor id under which the current dongle revision is looked
 * for (hot-plug and the device check), from the next KalvoStart on; a running
 * manager keeps the id it started with. KALVO_BAD_PARAMETER for 0, otherwise
 * KALVO_OK. Until it is called, and again after KalvoExit, the id is
 * KALVO_DEFAULT_MAKER_VENDOR_ID. */
KALVO_API int KalvoSetMakerVendorId(uint16_t vendorId);
/* Destroys the manager (its threads end, every dongle is closed once no
 * command holds it) and then the registry: registered callbacks are
 * forgotten. Returns KALVO_OK. KalvoInit, KalvoStart, KalvoStop and
 * KalvoExit are called from one thread. Every other export may be called on
 * any thread at any moment, also while KalvoExit runs (callbacks still
 * running on the library's threads, or other application threads): a command
 * then answers KALVO_DEVICE_NOT_FOUND (as before KalvoInit) at once, and
 * registrations, KalvoInit and KalvoStart are ignored.
 * KalvoInit, KalvoStart and KalvoExit called from inside the library's
 * callbacks (on a thread of the library, or on the application's thread while
 * one of these three runs, as from the log callback) are refused: they answer
 * KALVO_OK, change nothing and log one ERROR line ("KalvoExit: ignored in a
 * callback of the library"). Call them after the callback has returned.
 * While the Hubra engine of the same process runs the library, the three are
 * the engine's: called on one of its threads, inside one of its callbacks or
 * inside another of its calls they are refused the same way ("KalvoExit:
 * ignored on one of the library's own threads while the engine owns the
 * library", at most one line a second per function).
 * In a child of fork() made while the library was in use (one of its threads
 * ran, as after KalvoStart, or the Hubra engine was connected) the library's
 * threads are the parent's: every function there but the texts
 * (KalvoApiVersion, KalvoApiReleaseDate, KalvoGetHandStr, KalvoGetErrorStr)
 * and KalvoStop answers KALVO_UNSPECIFIED_ERROR at once (a registration is
 * ignored, KalvoGetDeviceManager gives null), changes nothing and writes one
 * ERROR line ("KalvoExit - Refused: called in a child of fork() made while
 * the library was in use. ...", at most one a second per function) to the
 * Hubra log callback when one is registered, else straight to standard
 * error. Such a child may exec a program or end; its end joins nothing. */
KALVO_API int KalvoExit(void);

/* "left" for 2, "right" for 3, "unknown" for anything else. */
KALVO_API const char* KalvoGetHandStr(int hand);
/* The name of a result code ("KALVO_OK", ...), "UNKNOWN" for any other. */
KALVO_API const char* KalvoGetErrorStr(int code);

/* The library's dongle manager (its IDeviceManager interface, for C++ code
 * linked with the library's own headers) as an opaque pointer; null while
 * none exists. Exported with C linkage like every other function. The pointer
 * is valid until KalvoExit starts: it is a handle for code that also drives
 * the lifecycle (and so knows when KalvoExit runs), never to be kept across
 * KalvoExit or used on another thread meanwhile. Any thread may call this
 * function itself at any moment. */
KALVO_API void* KalvoGetDeviceManager(void);

#endif
