/*
 * Carries events from the dongle library's threads to whichever bridge holds a single process-wide
 * slot. A forwarding handler opens a SlotUse, which reads the holder and raises the running count
 * in one locked step, then calls the bridge without the lock and lowers the count on return.
 * Release empties the slot and waits for the count to reach zero, so once it returns no handler is
 * still inside that bridge. OnReconnect and OnLibraryDebugPrint do not touch the slot.
 */
#include "HubraLite/Devices/Embedded/EmbeddedCallbacks.h"


#include "Embedded/LibraryCode/KalvoApi.h"
#include "HubraLite/Devices/Embedded/EmbeddedBridge.h"
#include "HubraLite/Devices/Embedded/EmbeddedLibraryLog.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
namespace
{
// The holder and the count change only under the mutex. The count can stay above zero after the
// holder is cleared, while handlers that began earlier finish.
struct Slot
{
    KalvoSDK::Mutex mutex;
    KalvoSDK::ConditionVariable idle;
    EmbeddedBridge* holder = nullptr;
    // Counts only the uses that found a bridge; a handler that met an empty slot is not included.
    size_t running = 0;
};

// The instance is made on first use, and the language guarantees that this happens once even if
// several threads arrive together.
Slot& GetSlot()
{
    // Never destroyed: the library's threads may still run a handler while
    // the process ends.
    static Slot* const s_Slot = new Slot();
    return *s_Slot;
}

// The bridge in the slot for the length of one handler (null: none).
class SlotUse
{
public:
    // Reading the holder and raising the count under one lock leaves no gap in which Release could
    // see zero and return while this handler is about to call the bridge.
    SlotUse()
    {
        Slot& slot = GetSlot();
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(slot.mutex);
        m_Bridge = slot.holder;
        if (m_Bridge != nullptr)
        {
            ++slot.running;
        }
    }
    // Counts down only if the constructor counted up. With two handlers running, the first to end
    // takes the count from 2 to 1 and wakes nobody; the second takes it to 0 and notifies.
    ~SlotUse()
    {
        if (m_Bridge == nullptr)
        {
            return;
        }
        Slot& slot = GetSlot();
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(slot.mutex);
        if (--slot.running == 0)
        {
            slot.idle.notify_all();
        }
    }
    // A copy would lower the count twice for one increment, and Release could then return too
    // early.
    SlotUse(const SlotUse&) = delete;
    SlotUse& operator=(const SlotUse&) = delete;

    EmbeddedBridge* Get() const { return m_Bridge; }

private:
    EmbeddedBridge* m_Bridge = nullptr;
};
} // namespace

namespace EmbeddedCallbackSlot
{
// The test and the assignment share one lock, so of two bridges claiming at once only one gets
// true. A bridge that already holds the slot gets false as well.
bool Claim(EmbeddedBridge* bridge)
{
    Slot& slot = GetSlot();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(slot.mutex);
    if (slot.holder != nullptr)
    {
        return false;
    }
    slot.holder = bridge;
    return true;
}

void Release(EmbeddedBridge* bridge)
{
    Slot& slot = GetSlot();
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(slot.mutex);
    // Clearing the holder before the wait keeps new handlers out of this bridge. A bridge that is
    // not the holder leaves the slot as it is but still waits.
    if (slot.holder == bridge)
    {
        slot.holder = nullptr;
    }
    // The wait gives up the mutex while it sleeps, because the ending handlers need it to lower
    // the count.
    slot.idle.wait(lock, [&] { return slot.running == 0; });
}

// The pointer is not counted as a use, so it does not hold back Release and may be out of date
// once the lock is gone.
EmbeddedBridge* GetHolder()
{
    Slot& slot = GetSlot();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(slot.mutex);
    return slot.holder;
}

void RegisterCallbacks()
{
    KalvoRegisterOnDongleDisconnect(&OnDongleDisconnect);
    KalvoRegisterOnTolvarDeviceConnect(&OnTolvarDeviceConnect);
    KalvoRegisterOnAdvertisement(&OnAdvertisement);
    KalvoRegisterOnDeviceInfo(&OnDeviceInfo);
    KalvoRegisterOnConnect(&OnConnect);
    KalvoRegisterOnReconnect(&OnReconnect);
    KalvoRegisterOnDisconnect(&OnDisconnect);
    KalvoRegisterOnLibraryDebugPrint(&OnLibraryDebugPrint);
    KalvoRegisterOnFlexData(&OnFlexData);
    KalvoRegisterOnBrennSensorMatrix(&OnBrennSensorMatrix);
    KalvoRegisterOnBrennFingerscale(&OnBrennSensorScale);
    KalvoRegisterOnGloveHapticCapabilities(&OnGloveHapticCapabilities);
    KalvoRegisterOnQuatData(&OnQuatData);
    KalvoRegisterOnDongleBoardType(&OnDongleBoardType);
    KalvoRegisterOnGloveBoardType(&OnGloveBoardType);
    KalvoRegisterOnBatteryVoltage(&OnBatteryVoltage);
}
} // namespace EmbeddedCallbackSlot

void OnDongleDisconnect(uint32_t serial)
{
    // It must be a named object: an unnamed temporary would end on this line and the bridge call
    // would run uncounted.
    const SlotUse use;
    if (use.Get() != nullptr)
    {
        use.Get()->OnDongleDisconnect(serial);
    }
}

void OnTolvarDeviceConnect(uint32_t deviceId, uint32_t serial, uint8_t /*generation*/, uint8_t boardType,
    uint16_t boardRevision, uint16_t bootloader, uint16_t firmware, int64_t buildTime, uint8_t* buildText,
    uint8_t* /*secondText*/, uint8_t chargingState, int64_t /*secondTime*/, uint16_t /*first*/, uint16_t /*second*/,
    int64_t /*third*/)
{
    const SlotUse use;
    if (use.Get() != nullptr)
    {
        // Bootloader and firmware are both uint16_t, so swapping them would still compile. The
        // build text goes on as the library's own pointer, without a copy here.
        use.Get()->OnTolvarDeviceConnect(
            deviceId, serial, boardType, boardRevision, bootloader, firmware, buildTime, buildText, chargingState);
    }
}

void OnAdvertisement(uint32_t serial, uint32_t gloveId, uint32_t /*second*/, uint16_t firmware, uint8_t hand,
    int32_t edition, bool /*flag31*/, bool /*flag1*/, bool /*flag2*/)
{
    const SlotUse use;
    if (use.Get() != nullptr)
    {
        use.Get()->OnAdvertisement(serial, gloveId, firmware, hand, edition);
    }
}

void OnDeviceInfo(uint32_t deviceId, uint8_t boardType, uint16_t boardRevision, uint8_t chargingState,
    uint16_t bootloader, uint16_t /*first*/, uint16_t /*second*/, uint16_t firmware, int64_t buildTime,
    uint8_t* buildText)
{
    const SlotUse use;
    if (use.Get() != nullptr)
    {
        // The library puts two ignored values between bootloader and firmware here, and the
        // charging state comes before both, unlike in OnTolvarDeviceConnect.
        use.Get()->OnDeviceInfo(
            deviceId, boardType, boardRevision, chargingState, bootloader, firmware, buildTime, buildText);
    }
}

void OnConnect(uint32_t serial, uint32_t leftId, uint32_t rightId)
{
    const SlotUse use;
    if (use.Get() != nullptr)
    {
        use.Get()->OnConnect(serial, leftId, rightId);
    }
}

// Only logs; the bridge is not told, and since no SlotUse is taken Release does not wait for it.
void OnReconnect(uint32_t serial, uint32_t left, uint32_t right)
{
    KalvoSDK::Log::Warn("OnReconnect", "OnReconnect D:{} L:{} R:{}", serial, left, right);
}

void OnDisconnect(uint32_t serial, uint32_t leftValue, uint32_t rightValue)
{
    const SlotUse use;
    if (use.Get() != nullptr)
    {
        use.Get()->OnDisconnect(serial, leftValue, rightValue);
    }
}

void OnLibraryDebugPrint(uint8_t* /*text*/)
{
    // Registered as the library's users always have. Its lines come with
    // their level through the engine's route instead (EmbeddedLibraryLog,
    // set before KalvoInit), which the library prefers while it is set.
}

void OnFlexData(uint32_t serial, uint8_t hand, uint32_t /*timestamp*/, uint16_t f0, uint16_t f1, uint16_t f2,
    uint16_t f3, uint16_t f4, uint16_t f5, uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9)
{
    const SlotUse use;
    if (use.Get() != nullptr)
    {
        // The ten values are gathered into one argument in the order f0 to f9; the timestamp is
        // dropped.
        use.Get()->OnFlexData(serial, hand, {f0, f1, f2, f3, f4, f5, f6, f7, f8, f9});
    }
}

void OnBrennSensorMatrix(uint32_t serial, uint8_t hand, uint8_t sensor, float scale, uint8_t signs, uint8_t* bytes)
{
    const SlotUse use;
    if (use.Get() != nullptr)
    {
        use.Get()->OnBrennSensorMatrix(serial, hand, sensor, scale, signs, bytes);
    }
}

void OnBrennSensorScale(uint32_t serial, uint8_t hand, uint16_t base, uint8_t* scaleBytes)
{
    const SlotUse use;
    if (use.Get() != nullptr)
    {
        use.Get()->OnBrennSensorScale(serial, hand, base, scaleBytes);
    }
}

void OnGloveHapticCapabilities(uint32_t serial, uint8_t hand, uint8_t capabilityBits)
{
    const SlotUse use;
    if (use.Get() != nullptr)
    {
        use.Get()->OnGloveHapticCapabilities(serial, hand, capabilityBits);
    }
}

void OnQuatData(uint32_t serial, uint8_t hand, uint32_t /*timestamp*/, uint32_t slot, int16_t c0, int16_t c1,
    int16_t c2, int16_t c3)
{
    const SlotUse use;
    if (use.Get() != nullptr)
    {
        // This slot is a number from the library and has nothing to do with the callback slot
        // above.
        use.Get()->OnQuatData(serial, hand, slot, c0, c1, c2, c3);
    }
}

void OnDongleBoardType(uint32_t serial, uint32_t reply)
{
    const SlotUse use;
    if (use.Get() != nullptr)
    {
        use.Get()->OnDongleBoardType(serial, reply);
    }
}

void OnGloveBoardType(uint32_t serial, uint8_t hand, uint32_t reply)
{
    const SlotUse use;
    if (use.Get() != nullptr)
    {
        use.Get()->OnGloveBoardType(serial, hand, reply);
    }
}

void OnBatteryVoltage(uint32_t serial, uint8_t hand, uint32_t /*timestamp*/, uint16_t voltage)
{
    const SlotUse use;
    if (use.Get() != nullptr)
    {
        use.Get()->OnBatteryVoltage(serial, hand, voltage);
    }
}
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
