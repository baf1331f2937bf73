#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
class EmbeddedBridge;

// The dongle library's callbacks reach the bridge through one process-wide
// slot: the library's C callbacks carry no user pointer.
//
// Threads: the slot and the count of handlers running are guarded by a lock of
// their own, held only to read or change them (never while a handler runs).
namespace EmbeddedCallbackSlot
{
// Makes the bridge the one that receives the callbacks; false when another
// bridge holds the slot.
bool Claim(EmbeddedBridge* bridge);
// Empties the slot if the bridge holds it, then waits until no handler of
// any bridge runs any more. Afterwards a callback returns at once. Never call
// it from a handler.
void Release(EmbeddedBridge* bridge);
// The bridge holding the slot (null: none), for tests.
EmbeddedBridge* GetHolder();
// Registers the sixteen callbacks below with the library (the route of its
// log lines into the engine's log, EmbeddedLibraryLog, is set before
// KalvoInit by the bridge).
void RegisterCallbacks();
} // namespace EmbeddedCallbackSlot

// The registered C callbacks: each hands its event to the bridge in the slot
// while counting itself as running, or returns when the slot is empty.
void OnDongleDisconnect(uint32_t serial);
void OnTolvarDeviceConnect(uint32_t deviceId, uint32_t serial, uint8_t generation, uint8_t boardType,
    uint16_t boardRevision, uint16_t bootloader, uint16_t firmware, int64_t buildTime, uint8_t* buildText,
    uint8_t* secondText, uint8_t chargingState, int64_t secondTime, uint16_t first, uint16_t second, int64_t third);
void OnAdvertisement(uint32_t serial, uint32_t gloveId, uint32_t second, uint16_t firmware, uint8_t hand,
    int32_t edition, bool flag31, bool flag1, bool flag2);
void OnDeviceInfo(uint32_t deviceId, uint8_t boardType, uint16_t boardRevision, uint8_t chargingState,
    uint16_t bootloader, uint16_t first, uint16_t second, uint16_t firmware, int64_t buildTime, uint8_t* buildText);
void OnConnect(uint32_t serial, uint32_t leftId, uint32_t rightId);
void OnReconnect(uint32_t serial, uint32_t left, uint32_t right);
void OnDisconnect(uint32_t serial, uint32_t leftValue, uint32_t rightValue);
void OnLibraryDebugPrint(uint8_t* text);
void OnFlexData(uint32_t serial, uint8_t hand, uint32_t timestamp, uint16_t f0, uint16_t f1, uint16_t f2, uint16_t f3,
    uint16_t f4, uint16_t f5, uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9);
void OnBrennSensorMatrix(uint32_t serial, uint8_t hand, uint8_t sensor, float scale, uint8_t signs, uint8_t* bytes);
void OnBrennSensorScale(uint32_t serial, uint8_t hand, uint16_t base, uint8_t* scaleBytes);
void OnGloveHapticCapabilities(uint32_t serial, uint8_t hand, uint8_t capabilityBits);
void OnQuatData(uint32_t serial, uint8_t hand, uint32_t timestamp, uint32_t slot, int16_t c0, int16_t c1, int16_t c2,
    int16_t c3);
void OnDongleBoardType(uint32_t serial, uint32_t reply);
void OnGloveBoardType(uint32_t serial, uint8_t hand, uint32_t reply);
void OnBatteryVoltage(uint32_t serial, uint8_t hand, uint32_t timestamp, uint16_t voltage);
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
