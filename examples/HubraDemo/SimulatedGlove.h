/*
 * The demos' helpers that reach inside the engine. An application with
 * real gloves needs neither: the engine finds its gloves itself, and skeleton
 * files come from the application's own assets.
 */
#ifndef KALVO_DEMO_SIMULATED_GLOVE_H
#define KALVO_DEMO_SIMULATED_GLOVE_H

#include <stddef.h>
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
 * Where the host-to-host component of this process serves as a net device,
 * read from its settings file ("KalvoHubra.InterHubra.json" in the settings
 * directory) as InterHubra_Initialize reads it: the port is its
 * "netDevicePort" (default 26985); the address its "bindAddress", or
 * 127.0.0.1 when that is empty (every local address). Returns 1 with both
 * filled, 0 when an argument is null or the address does not fit.
 */
int KalvoDemo_NetDeviceEndpoint(char* p_Address, size_t p_AddressSize, uint16_t* p_Port);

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
