#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Side.h"

namespace HubraLite
{
namespace Definitions
{
// Who a glove is: its device id, hand and product line.
//
// Plain value: no shared state, no lock.
class GloveInfo
{
public:
    GloveInfo() = default;
    GloveInfo(uint32_t deviceID, Side side, DeviceFamilyType familyType) noexcept
        : m_DeviceID(deviceID), m_Side(side), m_FamilyType(familyType)
    {
    }

    uint32_t GetDeviceID() const noexcept { return m_DeviceID; }
    Side GetSide() const noexcept { return m_Side; }
    DeviceFamilyType GetFamilyType() const noexcept { return m_FamilyType; }

private:
    uint32_t m_DeviceID = 0;
    Side m_Side = Side::Invalid;
    DeviceFamilyType m_FamilyType = DeviceFamilyType::Unknown;
};

// One frame of one glove: who it is, its latest raw sample (owned, may be
// null), when the frame was produced (system clock) and the coordinator tick
// that last took it in (steady clock; the clock's epoch until then).
//
// The creators of frames keep the sample type matching the family: Tarvi1 to
// TarviX carry a TarviGloveRaw, Tarvi3 a Tarvi3GloveRaw, Veldra and the
// VeldraPro lines a LumarGloveRaw. Frames read from a peer carry what the peer
// sent, so readers that depend on the sample class check GetType().
//
// No lock: a glove is owned by one thread at a time and handed to another
// service as a deep copy (copy constructor or Clone), sample included.
class Glove
{
public:
    // Takes ownership of the sample, which may be null. Generated now.
    Glove(const GloveInfo& info, GloveRaw* raw);
    // Info all zero, no sample, generated now.
    static Glove CreateEmpty();

    Glove(const Glove& other);
    // Copies the sample into the one held when both are of the same class,
    // otherwise replaces it with a clone.
    Glove& operator=(const Glove& other);
    Glove(Glove&&) noexcept = default;
    Glove& operator=(Glove&&) noexcept = default;
    ~Glove() = default;

    // A new deep copy; the caller owns it.
    Glove* Clone() const { return new Glove(*this); }

    void SetInfo(const GloveInfo& info) noexcept { m_Info = info; }
    const GloveInfo& GetInfo() const noexcept { return m_Info; }

    // Takes ownership of the sample (null clears it). A sample held before is
    // deleted, unless it is the same object.
    void SetRaw(GloveRaw* raw) noexcept;
    // The sample, owned by the glove; null when the glove holds none.
    GloveRaw* GetRaw() noexcept { return m_Raw.get(); }
    const GloveRaw* GetRaw() const noexcept { return m_Raw.get(); }

    void SetGeneratedTime(std::chrono::system_clock::time_point time) noexcept { m_GeneratedTime = time; }
    std::chrono::system_clock::time_point GetGeneratedTime() const noexcept { return m_GeneratedTime; }
    void SetFrameTime(std::chrono::steady_clock::time_point time) noexcept { m_LastFrameTime = time; }
    std::chrono::steady_clock::time_point GetLastFrameTime() const noexcept { return m_LastFrameTime; }

private:
    GloveInfo m_Info;
    std::unique_ptr<GloveRaw> m_Raw;
    std::chrono::system_clock::time_point m_GeneratedTime;
    std::chrono::steady_clock::time_point m_LastFrameTime{};
};
} // namespace Definitions
} // namespace HubraLite
