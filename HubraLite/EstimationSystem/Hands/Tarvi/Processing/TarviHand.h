#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
enum class TarviFingerType : int32_t
{
    Invalid = 0,
    Finger = 1,
    Thumb = 2,
};

// The normalised pose of one joint: how far it bends (0 straight, 1 fully
// bent within the joint's limits) and how far it spreads sideways.
//
// Plain value: no shared state, no lock.
class TarviPhalange
{
public:
    TarviPhalange() = default;
    TarviPhalange(const TarviPhalange&) = default;
    TarviPhalange& operator=(const TarviPhalange&) = default;

    void SetStretch(float stretch) noexcept { m_Stretch = stretch; }
    float GetStretch() const noexcept { return m_Stretch; }
    void SetSpread(float spread) noexcept { m_Spread = spread; }
    float GetSpread() const noexcept { return m_Spread; }

    // Back to straight and unspread.
    void Reset() noexcept
    {
        m_Stretch = 0.0f;
        m_Spread = 0.0f;
    }

private:
    float m_Stretch = 0.0f;
    float m_Spread = 0.0f;
};

// The three posed joints of one digit, base first.
//
// Plain value: no shared state, no lock.
class TarviFinger
{
public:
    static constexpr size_t s_PhalangeCount = 3;

    explicit TarviFinger(TarviFingerType type);
    TarviFinger(const TarviFinger&) = default;
    TarviFinger& operator=(const TarviFinger&) = default;

    size_t GetPhalangeSize() const noexcept { return m_Phalanges.size(); }
    // Null past the last phalanx.
    TarviPhalange* GetPhalange(unsigned int i) noexcept;
    const TarviPhalange* GetPhalange(unsigned int i) const noexcept;
    const std::vector<TarviPhalange>& GetPhalanges() const noexcept { return m_Phalanges; }
    TarviFingerType GetFingerType() const noexcept { return m_FingerType; }

    // Every phalanx back to zero, in place.
    void Reset() noexcept;

private:
    std::vector<TarviPhalange> m_Phalanges;
    TarviFingerType m_FingerType;
};

// The normalised pose of a flex glove's hand: five digits, thumb first, then
// index, middle, ring and pinky, and the wrist rotation from the wrist IMU.
//
// No lock: owned by one Tarvi hand target and used on the coordinator's
// thread only.
class TarviHand
{
public:
    static constexpr size_t s_FingerCount = 5;

    // Five zeroed digits and the identity wrist.
    TarviHand();
    TarviHand(const TarviHand&) = default;
    TarviHand& operator=(const TarviHand&) = default;

    // Every phalanx back to zero; the digits keep their types and the wrist
    // keeps its rotation. Done in place, as it runs every frame.
    void ResetFingers() noexcept;

    size_t GetFingersSize() const noexcept { return m_Fingers.size(); }
    // Null past the last digit.
    TarviFinger* GetFinger(unsigned int i) noexcept;
    const TarviFinger* GetFinger(unsigned int i) const noexcept;
    const std::vector<TarviFinger>& GetFingers() const noexcept { return m_Fingers; }

    void SetWrist(glm::quat wrist) noexcept { m_Wrist = wrist; }
    glm::quat GetWrist() const noexcept { return m_Wrist; }

private:
    std::vector<TarviFinger> m_Fingers;
    glm::quat m_Wrist{1.0f, 0.0f, 0.0f, 0.0f};
};
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
