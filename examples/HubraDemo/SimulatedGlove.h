/*
 * The demos' helpers that reach inside the engine. An application with
 * real gloves needs neither: the engine finds its gloves itself, and skeleton
 * files come from the application's own assets.
 */
#ifndef KALVO_DEMO_SIMULATED_GLOVE_H
#define KALVO_DEMO_SIMULATED_GLOVE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/**
 * Hands the running engine a simulated left glove that moves its fingers on
 * its own. Call it on the thread that connected, after a successful
 * HubraSdk_ConnectGRPC. Returns 1 when the glove was attached, 0 when there
 * is no running engine or it refused the glove.
 */
int KalvoDemo_AttachSimulatedGlove(void);

/**
 * Hands the device component's service (Devices_) the same simulated glove.
 * Call it after a successful Devices_Initialize. Returns 1 when the glove was
 * attached, 0 when the component is not initialised or refused the glove.
 */
int KalvoDemo_AttachSimulatedGloveToDevices(void);

/**
 * The bytes of the built-in left hand skeleton file, ready for
 * HubraSdk_GetTemporarySkeletonFromCompressedData; the skeleton targets the
 * first user. The bytes stay valid until the program ends. Returns null (and
 * a size of 0) when they cannot be produced.
 */
const uint8_t* KalvoDemo_LeftHandSkeletonFile(uint32_t* p_Size);

#ifdef __cplusplus
}
#endif

#endif /* KALVO_DEMO_SIMULATED_GLOVE_H */
