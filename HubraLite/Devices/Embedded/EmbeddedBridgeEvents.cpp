// The library's events as library data records, and the bookkeeping of the
// dongles and gloves between them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include <glm/glm.hpp>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Devices/Embedded/EmbeddedBoardTypes.h"
#include "HubraLite/Devices/Embedded/EmbeddedBridge.h"
#include "HubraLite/Devices/LibraryData/Advertisement.h"
#include "HubraLite/Devices/LibraryData/BatteryData.h"
#include "HubraLite/Devices/LibraryData/ConnectedGloves.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/DeviceDisconnect.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "HubraLite/Devices/LibraryData/HapticCapabilitiesData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "HubraLite/Devices/LibraryData/LumarData.h"
#include "HubraLite/Devices/LibraryData/RhoData.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
using Definitions::DeviceClassType;
using Definitions::DeviceFamilyType;
using Definitions::Side;
using Definitions::Version;

namespace
{
constexpr uint32_t s_InvalidDeviceID = 0xFFFFFFFF;
// Marks a board revision or bootloader number as absent. SendDeviceInfoLocked turns it into a
// default Version, so the marker itself is not announced as a real number.
constexpr uint16_t s_NoNumber = 0xFFFF;
// Build times past the end of year 9999 (or before 1970) are not dates.
constexpr int64_t s_LatestBuildTime = 253402300799;
constexpr size_t s_MaxBuildTextLength = 255;
// Turns a signed 16-bit component into a float: 16384 becomes 1.0, -8192 becomes -0.5, and the
// full input range maps to -2.0 up to just under 2.0. Nothing is normalised here.
constexpr float s_QuaternionScale = 1.0f / 16384.0f;

// Sizes imuSlots when a glove entry is created. OnQuatData drops samples for slots past this
// count, so a family that falls into the default case stores no orientations and delivers no IMU
// records.
size_t ImuSlotCount(DeviceFamilyType family)
{
    switch (family)
    {
    case DeviceFamilyType::Tarvi1: return 2;
    case DeviceFamilyType::Tarvi2:
    case DeviceFamilyType::TarviX:
    case DeviceFamilyType::Tarvi3: return 6;
    case DeviceFamilyType::Veldra:
    case DeviceFamilyType::VeldraPro: return 1;
    default: return 0;
    }
}

// Copies the text into an owned string, so the entry does not depend on the callback's buffer. The
// scan stops at 255 characters, so text without a terminator is cut there; such a buffer must have
// at least 255 readable bytes. Null gives an empty string.
std::string BuildTextOf(const uint8_t* text)
{
    if (text == nullptr)
    {
        return std::string();
    }
    const char* chars = reinterpret_cast<const char*>(text);
    return std::string(chars, strnlen(chars, s_MaxBuildTextLength));
}

// The announced revision and the comparisons with s_VeldraGen1MaxBoardVersion both use this
// conversion, so the generation check and the reported version agree on how a number is read.
Version BoardRevisionVersion(uint16_t number)
{
    return Version::FromFirmwareNumber(number, "");
}
} // namespace

// ---------------------------------------------------------------------------
// Entries and lookups (m_GloveMutex held).

EmbeddedBridge::GloveHandle EmbeddedBridge::CreateGloveLocked(uint32_t gloveId, uint32_t dongleId, Side side,
    DeviceFamilyType family, bool haptics, uint8_t chargingState, uint16_t boardRevision, uint16_t bootloader,
    uint16_t firmware, int64_t buildTime, std::string buildText)
{
    // The entry starts unidentified, so no connect record goes out until a board type reply or a
    // fallback settles it. The caller must follow up with RequestGloveBoardType once it has
    // released the mutex.
    auto glove = std::make_shared<EmbeddedGloveData>();
    glove->gloveId = gloveId;
    glove->dongleId = dongleId;
    glove->side = side;
    glove->family = family;
    glove->haptics = haptics;
    glove->chargingState = chargingState;
    glove->boardRevision = boardRevision;
    glove->bootloader = bootloader;
    glove->firmware = firmware;
    glove->buildTime = buildTime;
    glove->buildText = std::move(buildText);
    glove->imuSlots.assign(ImuSlotCount(family), glm::quat(0.0f, 0.0f, 0.0f, 0.0f));
    // Both timers start full: the glove gets the whole expiration time to send its first
    // refreshing sample, and the upkeep's repeat of the board type request waits one whole
    // interval after the caller's own first request.
    glove->expiryTimer = m_Timing.expirationSeconds;
    glove->boardTypeTimer = m_Timing.boardTypeRequestSeconds;
    // An entry with the same id is replaced, not merged, so its identification and stored
    // orientations start over. Code that still holds the old handle keeps a detached object which
    // lookups no longer find.
    m_Gloves[gloveId] = glove;
    // The upkeep may be asleep with nothing to time.
    WakeUpkeep();
    return glove;
}

EmbeddedBridge::DongleHandle EmbeddedBridge::CreateDongleLocked(uint32_t dongleId, DeviceFamilyType family,
    bool haptics, uint16_t boardRevision, uint16_t bootloader, uint16_t firmware, int64_t buildTime,
    std::string buildText)
{
    auto dongle = std::make_shared<EmbeddedDongleData>();
    dongle->dongleId = dongleId;
    dongle->family = family;
    dongle->haptics = haptics;
    dongle->boardRevision = boardRevision;
    dongle->bootloader = bootloader;
    dongle->firmware = firmware;
    dongle->buildTime = buildTime;
    dongle->buildText = std::move(buildText);
    // Replaces an earlier entry for the same serial, which also resets the left and right glove
    // ids to 0 until OnConnect fills them in again.
    m_Dongles[dongleId] = dongle;
    return dongle;
}

EmbeddedBridge::GloveHandle EmbeddedBridge::FindGloveLocked(uint32_t gloveId) const
{
    const auto found = m_Gloves.find(gloveId);
    return found != m_Gloves.end() ? found->second : nullptr;
}

// Accepts either kind of id the callbacks use. A direct glove id match wins and ignores the side,
// which covers a glove on a cable reported by its own serial. Otherwise the id is taken as a
// dongle's and the side picks the hand. If two entries share dongle and side, the one with the
// lowest glove id is returned, because the map is ordered by id.
EmbeddedBridge::GloveHandle EmbeddedBridge::FindGloveLocked(uint32_t id, Side side) const
{
    if (GloveHandle glove = FindGloveLocked(id))
    {
        return glove;
    }
    for (const auto& entry : m_Gloves)
    {
        if (entry.second->dongleId == id && entry.second->side == side)
        {
            return entry.second;
        }
    }
    return nullptr;
}

EmbeddedBridge::DongleHandle EmbeddedBridge::TryFindDongleLocked(uint32_t dongleId) const
{
    const auto found = m_Dongles.find(dongleId);
    return found != m_Dongles.end() ? found->second : nullptr;
}

// Relies on the ids that OnConnect stored in the dongle entries, so a glove is found here only
// after its dongle has reported it. The result 0 means no dongle lists the glove. Pass a real
// glove id, since 0 also stands for an empty hand.
uint32_t EmbeddedBridge::GetDongleIDForGloveLocked(uint32_t gloveId) const
{
    for (const auto& entry : m_Dongles)
    {
        if (entry.second->leftGloveId == gloveId || entry.second->rightGloveId == gloveId)
        {
            return entry.first;
        }
    }
    return 0;
}

EmbeddedBridge::GloveHandle EmbeddedBridge::FindGlove(uint32_t id, Side side) const
{
    // The lock covers the lookup alone. The returned handle keeps the entry alive, but its fields
    // may change, so the caller must take the mutex again before reading them.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
    return FindGloveLocked(id, side);
}

bool EmbeddedBridge::TryGetGlove(uint32_t gloveId, EmbeddedGloveData& glove) const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
    const GloveHandle found = FindGloveLocked(gloveId);
    if (found != nullptr)
    {
        // Copies the whole entry under the lock, so the caller gets a consistent snapshot it can
        // read without locking. When the glove is absent the output argument is left as it was.
        glove = *found;
    }
    return found != nullptr;
}

bool EmbeddedBridge::TryGetDongle(uint32_t dongleId, EmbeddedDongleData& dongle) const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
    const DongleHandle found = TryFindDongleLocked(dongleId);
    if (found != nullptr)
    {
        dongle = *found;
    }
    return found != nullptr;
}

// The callback runs with m_GloveMutex held, so it may change the entry and deliver records but
// must neither call the library nor any method that locks the mutex itself. A known glove that is
// still unidentified loses the sample without a new list request, since its board type is already
// being asked for.
template <typename Use>
void EmbeddedBridge::UseIdentifiedGlove(uint32_t serial, uint8_t hand, Use&& use)
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
        const GloveHandle glove = FindGloveLocked(serial, HandToSide(hand));
        if (glove != nullptr)
        {
            if (glove->identified)
            {
                use(*glove);
            }
            return;
        }
    }
    // Reached only after the inner scope has released the mutex, because RequestGloves locks it
    // again and then calls into the library.
    RequestGloves(serial);
}

// ---------------------------------------------------------------------------
// Announcing.

void EmbeddedBridge::SendDeviceInfoLocked(uint32_t deviceId, uint16_t boardRevision, uint8_t chargingState,
    uint16_t bootloader, uint16_t firmware, int64_t buildTime, const std::string& buildText)
{
    // An absent number gives a default Version. A present bootloader number becomes the major part
    // alone: 7 is reported as 7.0.0.
    const Version board = boardRevision == s_NoNumber ? Version() : BoardRevisionVersion(boardRevision);
    const Version bootloaderVersion = bootloader == s_NoNumber ? Version() : Version(bootloader, 0, 0);
    const Version firmwareVersion = Version::FromFirmwareNumber(firmware, buildText);
    const auto moment = std::chrono::system_clock::time_point(
        std::chrono::seconds(std::clamp<int64_t>(buildTime, 0, s_LatestBuildTime)));
    const Definitions::Timestamp timestamp = Definitions::TimestampInfo(moment).ToTimestamp();
    Deliver(std::make_unique<LibraryData::DeviceInfo>(
        deviceId, &board, chargingState, &bootloaderVersion, &firmwareVersion, &timestamp));
}

void EmbeddedBridge::AnnounceGloveLocked(const EmbeddedGloveData& glove)
{
    // The connect record goes out before the information record, and both under the same lock, so
    // a removal on another thread cannot slip its disconnect record between them.
    Deliver(std::make_unique<LibraryData::DeviceConnect>(glove.gloveId, glove.gloveId, glove.dongleId,
        DeviceClassType::Glove, glove.family, glove.side, glove.haptics));
    SendDeviceInfoLocked(glove.gloveId, glove.boardRevision, glove.chargingState, glove.bootloader, glove.firmware,
        glove.buildTime, glove.buildText);
}

// Looks the glove up again by id instead of taking a handle, so a glove that was removed while the
// library was being called is not announced.
void EmbeddedBridge::OnGloveConnected(uint32_t gloveId)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
    const GloveHandle glove = FindGloveLocked(gloveId);
    if (glove != nullptr && glove->identified)
    {
        AnnounceGloveLocked(*glove);
    }
}

void EmbeddedBridge::OnDongleConnected(uint32_t dongleId)
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
        const DongleHandle dongle = TryFindDongleLocked(dongleId);
        if (dongle == nullptr || !dongle->identified)
        {
            return;
        }
        // Delivered before the dongle is asked for its gloves, so the device service hears of the
        // dongle ahead of the glove list that this request brings. The entry is checked again
        // under the lock because it may have been erased since the caller marked it identified.
        Deliver(std::make_unique<LibraryData::DeviceConnect>(dongleId, dongleId, dongleId, DeviceClassType::Dongle,
            dongle->family, Side::Invalid, dongle->haptics));
        SendDeviceInfoLocked(dongleId, dongle->boardRevision, 0, dongle->bootloader, dongle->firmware,
            dongle->buildTime, dongle->buildText);
    }
    RequestGloves(dongleId);
}

void EmbeddedBridge::RequestGloves(uint32_t dongleId)
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
        // An unknown serial, including the 0 that GetDongleIDForGloveLocked returns for no dongle,
        // ends here without a library call. Callers can therefore pass an id without checking it
        // first.
        if (TryFindDongleLocked(dongleId) == nullptr)
        {
            return;
        }
    }
    KalvoDongleReqConnectedList(dongleId);
}

void EmbeddedBridge::RequestGloveBoardType(const GloveHandle& glove)
{
    uint32_t dongleId = 0;
    uint8_t hand = 0;
    {
        // The target is copied out under the lock so that the library call below runs without it.
        // The shared handle keeps the entry valid even if another thread erases the glove
        // meanwhile.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
        dongleId = glove->dongleId;
        hand = SideToHand(glove->side);
    }
    const int result = KalvoGloveReqBoardType(dongleId, hand);
    uint32_t gloveId = 0;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
        // Two cases settle the glove without waiting for a reply: a Veldra board below the
        // first-generation limit, and a library that answers KALVO_NOT_IMPLEMENTED. In these cases
        // the family decoded at creation stands. In every other case the glove stays unidentified
        // until OnGloveBoardType runs or the upkeep asks again.
        const bool firstGeneration = glove->family == DeviceFamilyType::Veldra &&
                                     BoardRevisionVersion(glove->boardRevision) < s_VeldraGen1MaxBoardVersion;
        if (!firstGeneration && result != KALVO_NOT_IMPLEMENTED)
        {
            return;
        }
        glove->identified = true;
        gloveId = glove->gloveId;
    }
    OnGloveConnected(gloveId);
}

// ---------------------------------------------------------------------------
// Arrival, information and departure.

void EmbeddedBridge::OnTolvarDeviceConnect(uint32_t deviceId, uint32_t serial, uint8_t boardType,
    uint16_t boardRevision, uint16_t bootloader, uint16_t firmware, int64_t buildTime, const uint8_t* buildText,
    uint8_t chargingState)
{
    // Both ids must be invalid for the event to be dropped. If just one of them is 0xFFFFFFFF, the
    // device is still processed.
    if (deviceId == s_InvalidDeviceID && serial == s_InvalidDeviceID)
    {
        KalvoSDK::Log::Info("OnTolvarDeviceConnect", "Invalid Device ID {}, not adding...", deviceId);
        return;
    }
    const BoardTypeInfo board = DecodeBoardType(boardType);
    if (board.isDongle)
    {
        DongleHandle dongle;
        {
            // The entry has to exist before RequestGloves runs, since that method ignores serials
            // it does not know. The braces release the mutex before the two library requests.
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
            dongle = CreateDongleLocked(serial, board.family, board.haptics, boardRevision, bootloader, firmware,
                buildTime, BuildTextOf(buildText));
        }
        RequestGloves(serial);
        const int result = KalvoDongleReqBoardType(serial);
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
            // The dongle is settled at once if it is a Tarvi2 with firmware up to 0x0319 or if the
            // request is not implemented. For example, a Tarvi2 at 0x0319 is announced below,
            // while one at 0x031A returns here and is announced from OnDongleBoardType when its
            // reply arrives.
            if (!(board.family == DeviceFamilyType::Tarvi2 && firmware <= 0x0319) && result != KALVO_NOT_IMPLEMENTED)
            {
                return;
            }
            dongle->identified = true;
        }
        OnDongleConnected(serial);
        return;
    }

    // A glove on a cable.
    KalvoBrennSetRunning(serial, SideToHand(board.side), false);
    GloveHandle glove;
    uint32_t listDongle = serial;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
        glove = CreateGloveLocked(deviceId, serial, board.side, board.family, board.haptics, chargingState,
            boardRevision, bootloader, firmware, buildTime, BuildTextOf(buildText));
        // Equal ids mean the glove is reached through its own USB device, so serial names no
        // dongle. The dongle that last listed this glove is asked instead, which refreshes that
        // dongle's view now that the glove is on a cable. If none listed it, the id becomes 0 and
        // the request does nothing.
        if (serial == deviceId)
        {
            listDongle = GetDongleIDForGloveLocked(deviceId);
        }
    }
    RequestGloves(listDongle);
    RequestGloveBoardType(glove);
}

void EmbeddedBridge::OnDongleBoardType(uint32_t serial, uint32_t reply)
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
        const DongleHandle dongle = TryFindDongleLocked(serial);
        if (dongle == nullptr)
        {
            return;
        }
        // An unrecognised reply keeps the family decoded when the dongle connected, but still
        // counts as identification, so the dongle is announced either way.
        const DeviceFamilyType family = BoardTypeToDeviceFamilyType(reply);
        if (family != DeviceFamilyType::Unknown)
        {
            dongle->family = family;
        }
        dongle->identified = true;
    }
    // Called after the lock is released, because OnDongleConnected takes the mutex itself and then
    // calls the library.
    OnDongleConnected(serial);
}

void EmbeddedBridge::OnGloveBoardType(uint32_t serial, uint8_t hand, uint32_t reply)
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
        const GloveHandle glove = FindGloveLocked(serial, HandToSide(hand));
        if (glove != nullptr)
        {
            const DeviceFamilyType family = BoardTypeToDeviceFamilyType(reply);
            if (family != DeviceFamilyType::Unknown)
            {
                glove->family = family;
                // The reply does not tell the two generations apart, so the board revision
                // decides: at or above the limit the glove becomes VeldraPro, below it stays
                // Veldra. The change must come before the announcement, which carries the family.
                if (family == DeviceFamilyType::Veldra &&
                    BoardRevisionVersion(glove->boardRevision) >= s_VeldraGen1MaxBoardVersion)
                {
                    glove->family = DeviceFamilyType::VeldraPro;
                }
            }
            glove->identified = true;
            // Each reply for a known glove announces it, even one that was identified before, so
            // the device service can receive the connect and information records more than once
            // for the same glove.
            AnnounceGloveLocked(*glove);
            return;
        }
    }
    RequestGloves(serial);
}

void EmbeddedBridge::OnConnect(uint32_t serial, uint32_t leftId, uint32_t rightId)
{
    bool known = false;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
        const DongleHandle dongle = TryFindDongleLocked(serial);
        known = dongle != nullptr;
        if (known)
        {
            // A 0 from the dongle does not erase a glove the bridge still tracks. With leftId 0
            // and a tracked left glove 9 on this dongle, 9 is stored and reported. The stored ids
            // are what GetDongleIDForGloveLocked later searches.
            if (leftId == 0)
            {
                const GloveHandle left = FindGloveLocked(serial, Side::Left);
                leftId = left != nullptr ? left->gloveId : 0;
            }
            if (rightId == 0)
            {
                const GloveHandle right = FindGloveLocked(serial, Side::Right);
                rightId = right != nullptr ? right->gloveId : 0;
            }
            dongle->leftGloveId = leftId;
            dongle->rightGloveId = rightId;
            // The ids are stored for an unidentified dongle too, but the record is held back, so
            // the device service gets no glove list for a dongle it has not been told about.
            if (dongle->identified)
            {
                Deliver(std::make_unique<LibraryData::ConnectedGloves>(serial, leftId, rightId));
            }
        }
    }
    if (!known)
    {
        // A list from an unknown dongle is discarded, and the dongle's own information is
        // requested instead.
        KalvoDongleRequestInfo(serial);
        return;
    }
    // Workers start for the ids as completed above, so a glove the dongle left out but the bridge
    // still tracks is asked for its information as well.
    if (leftId != 0)
    {
        StartGloveInfoWorker(serial, Side::Left);
    }
    if (rightId != 0)
    {
        StartGloveInfoWorker(serial, Side::Right);
    }
}

void EmbeddedBridge::OnDeviceInfo(uint32_t deviceId, uint8_t boardType, uint16_t boardRevision,
    uint8_t chargingState, uint16_t bootloader, uint16_t firmware, int64_t buildTime, const uint8_t* buildText)
{
    const BoardTypeInfo board = DecodeBoardType(boardType);
    // Dongle information creates no entry here. It just leads to a glove list request, which has
    // an effect only if OnTolvarDeviceConnect has already added the dongle.
    if (board.isDongle)
    {
        RequestGloves(deviceId);
        return;
    }
    GloveHandle created;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
        uint32_t dongleId = GetDongleIDForGloveLocked(deviceId);
        // With no dongle listing the glove, the glove is addressed by its own id, as for one on a
        // cable.
        if (dongleId == 0)
        {
            dongleId = deviceId;
        }
        const GloveHandle glove = FindGloveLocked(deviceId);
        if (glove != nullptr)
        {
            // Family, side, haptics and the bootloader stay as they were settled.
            glove->dongleId = dongleId;
            glove->chargingState = chargingState;
            glove->boardRevision = boardRevision;
            glove->firmware = firmware;
            glove->buildTime = buildTime;
            glove->buildText = BuildTextOf(buildText);
            // For an unidentified glove the new values are stored silently and go out with its
            // first announcement. For an identified one they are announced again at once, so the
            // device service sees a changed charging state or firmware.
            if (glove->identified)
            {
                AnnounceGloveLocked(*glove);
            }
            return;
        }
        created = CreateGloveLocked(deviceId, dongleId, board.side, board.family, board.haptics, chargingState,
            boardRevision, bootloader, firmware, buildTime, BuildTextOf(buildText));
    }
    // Called outside the lock because it calls the library, and may announce the glove directly
    // when no reply is to be expected.
    RequestGloveBoardType(created);
}

void EmbeddedBridge::OnDongleDisconnect(uint32_t serial)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
    // The serial may belong to a dongle or to a glove on a cable. If it was a dongle, its gloves
    // are dropped with it, since they can no longer be reached through it; the glove case further
    // down is tried only when no dongle matched.
    if (m_Dongles.erase(serial) != 0)
    {
        Deliver(std::make_unique<LibraryData::DeviceDisconnect>(serial));
        for (const Side side : {Side::Left, Side::Right})
        {
            // The handle keeps the entry alive past the erase, which is why its id can still be
            // read for the disconnect record.
            const GloveHandle glove = FindGloveLocked(serial, side);
            if (glove != nullptr)
            {
                m_Gloves.erase(glove->gloveId);
                Deliver(std::make_unique<LibraryData::DeviceDisconnect>(glove->gloveId));
            }
        }
        return;
    }
    if (m_Gloves.erase(serial) != 0)
    {
        Deliver(std::make_unique<LibraryData::DeviceDisconnect>(serial));
    }
}

void EmbeddedBridge::OnDisconnect(uint32_t serial, uint32_t leftValue, uint32_t rightValue)
{
    bool askAgain = false;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
        const DongleHandle dongle = TryFindDongleLocked(serial);
        // Reports for other families are ignored, so their gloves leave through expiry or when the
        // dongle itself goes.
        if (dongle == nullptr || !Definitions::IsMagneticFamily(dongle->family))
        {
            return;
        }
        const std::pair<Side, uint32_t> sides[] = {{Side::Left, leftValue}, {Side::Right, rightValue}};
        for (const auto& side : sides)
        {
            const GloveHandle glove = FindGloveLocked(serial, side.first);
            // A value of 0 means that hand is gone; a nonzero value keeps the glove. With
            // leftValue 0 and rightValue 3, just the left glove is removed.
            if (glove != nullptr && side.second == 0)
            {
                askAgain = true;
                m_Gloves.erase(glove->gloveId);
                Deliver(std::make_unique<LibraryData::DeviceDisconnect>(glove->gloveId));
            }
        }
    }
    // The library call waits until the lock is released, and one request covers both hands.
    if (askAgain)
    {
        RequestGloves(serial);
    }
}

void EmbeddedBridge::OnAdvertisement(uint32_t serial, uint32_t gloveId, uint16_t firmware, uint8_t hand,
    int32_t edition)
{
    // The board type is the sum of hand and edition, cut to its low 8 bits: hand 1 with edition 16
    // gives 17. The addition is unsigned, so a negative edition wraps instead of overflowing.
    const uint8_t boardType = static_cast<uint8_t>(static_cast<uint32_t>(hand) + static_cast<uint32_t>(edition));
    const BoardTypeInfo board = DecodeBoardType(boardType);
    if (!board.listed || boardType == 145)
    {
        return;
    }
    // Nothing is stored for an advertised glove, so no lock is needed and the record does not
    // depend on the glove being tracked. The side comes from the hand argument, not from the
    // decoded board.
    Deliver(std::make_unique<LibraryData::Advertisement>(gloveId, serial, Version::FromFirmwareNumber(firmware, ""),
        board.family, HandToSide(hand), board.haptics));
}

// ---------------------------------------------------------------------------
// Sensor data.

void EmbeddedBridge::OnFlexData(uint32_t serial, uint8_t hand, const std::array<uint16_t, 10>& raw)
{
    UseIdentifiedGlove(serial, hand, [&](EmbeddedGloveData& glove) {
        // Inside the callback, so flex samples refresh the expiry of identified gloves alone.
        // OnQuatData, by contrast, also refreshes unidentified ones.
        glove.expiryTimer = m_Timing.expirationSeconds;
        std::vector<float> values(raw.size());
        std::transform(raw.begin(), raw.end(), values.begin(), &ConvertFlexToUnitValue);
        Deliver(std::make_unique<LibraryData::FlexData>(glove.gloveId, std::move(values)));
    });
}

void EmbeddedBridge::OnQuatData(uint32_t serial, uint8_t hand, uint32_t slot, int16_t w, int16_t x, int16_t y,
    int16_t z)
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
        const GloveHandle glove = FindGloveLocked(serial, HandToSide(hand));
        if (glove != nullptr)
        {
            // Refreshed before the slot and identification checks, so even a sample that is then
            // dropped keeps the glove from expiring. This is why the method does its own lookup
            // instead of using UseIdentifiedGlove.
            glove->expiryTimer = m_Timing.expirationSeconds;
            if (slot < glove->imuSlots.size())
            {
                glove->imuSlots[slot] = glm::quat(static_cast<float>(w) * s_QuaternionScale,
                    static_cast<float>(x) * s_QuaternionScale, static_cast<float>(y) * s_QuaternionScale,
                    static_cast<float>(z) * s_QuaternionScale);
                // Slot 0 triggers the record, which carries all slots. Samples for the other slots
                // are just stored and go out with the next slot 0 sample; before a slot's first
                // sample its entry is the all-zero quaternion.
                if (slot == 0 && glove->identified)
                {
                    Deliver(std::make_unique<LibraryData::IMUData>(glove->gloveId, glove->imuSlots));
                }
            }
            return;
        }
    }
    RequestGloves(serial);
}

void EmbeddedBridge::OnBrennSensorMatrix(uint32_t serial, uint8_t hand, uint8_t sensor, float scale, uint8_t signs,
    const uint8_t* bytes)
{
    if (bytes == nullptr)
    {
        return;
    }
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
        const GloveHandle glove = FindGloveLocked(serial, HandToSide(hand));
        if (glove != nullptr)
        {
            glove->expiryTimer = m_Timing.expirationSeconds;
            if (glove->identified)
            {
                // The scale carries two things: its size divides all nine bytes, and its sign is
                // the sign of entry 0. The eight flags then cover entries 1 to 8. With scale -50
                // and a first byte of 100, entry 0 becomes -2.0.
                const float magnitude = std::fabs(scale);
                const std::array<bool, 8> positive = ConvertByteToBoolArray(signs);
                glm::mat3 matrix(0.0f);
                for (int entry = 0; entry < 9; ++entry)
                {
                    float value = static_cast<float>(bytes[entry]) / magnitude;
                    if (entry == 0)
                    {
                        value = scale >= 0.0f ? value : -value;
                    }
                    else if (!positive[static_cast<size_t>(entry - 1)])
                    {
                        value = -value;
                    }
                    // glm matrices are indexed by column first, so entries 0 to 2 fill the first
                    // column. A scale of 0 makes the division infinite or NaN, and such entries
                    // are stored as 0.
                    matrix[entry / 3][entry % 3] = std::isfinite(value) ? value : 0.0f;
                }
                Deliver(std::make_unique<LibraryData::LumarData>(glove->gloveId, sensor, matrix));
            }
            return;
        }
    }
    RequestGloves(serial);
}

void EmbeddedBridge::OnBrennSensorScale(uint32_t serial, uint8_t hand, uint16_t base, const uint8_t* bytes)
{
    if (bytes == nullptr)
    {
        return;
    }
    UseIdentifiedGlove(serial, hand, [&](EmbeddedGloveData& glove) {
        std::vector<float> values(5);
        for (size_t i = 0; i < values.size(); ++i)
        {
            // Each value is the shared base plus a byte in steps of 0.05: base 1000 with byte 20
            // gives 1001.0. A byte can add at most 12.75. The buffer must hold five bytes.
            values[i] = static_cast<float>(base) + static_cast<float>(bytes[i]) * 0.05f;
        }
        Deliver(std::make_unique<LibraryData::RhoData>(glove.gloveId, std::move(values)));
    });
}

void EmbeddedBridge::OnBatteryVoltage(uint32_t serial, uint8_t hand, uint16_t voltage)
{
    // Battery reports leave the expiry timer alone, so a glove that sends nothing else is still
    // given up.
    UseIdentifiedGlove(serial, hand, [&](EmbeddedGloveData& glove) {
        Deliver(std::make_unique<LibraryData::BatteryData>(glove.gloveId, voltage));
    });
}

void EmbeddedBridge::OnGloveHapticCapabilities(uint32_t serial, uint8_t hand, uint8_t capabilityBits)
{
    // The library's bits are mapped by HapticCapabilitiesToHaptics before the cast, so the raw
    // byte must not be cast to the engine's enum directly.
    UseIdentifiedGlove(serial, hand, [&](EmbeddedGloveData& glove) {
        Deliver(std::make_unique<LibraryData::HapticCapabilitiesData>(glove.gloveId,
            static_cast<Definitions::HapticCapabilities>(HapticCapabilitiesToHaptics(capabilityBits))));
    });
}

} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
