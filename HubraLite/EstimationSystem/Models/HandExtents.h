#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/SkeletonTypes.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Models
{
// The limits of one joint in degrees: a default (rest) value, the range
// (minimum, maximum) and the width of the soft zone used by soft limiters.
// Default constructed it is all zero ("zero extents").
//
// Plain value: no shared state, no lock.
class JointExtents
{
public:
    JointExtents() = default;
    JointExtents(const float& minimum, const float& maximum);
    explicit JointExtents(const glm::vec2& extents);
    JointExtents(const float& defaultValue, const glm::vec2& extents, const float& softLimit);

    const float& GetDefault() const noexcept { return m_Default; }
    const glm::vec2& GetExtents() const noexcept { return m_Extents; }
    const float& GetSoftLimit() const noexcept { return m_SoftLimit; }

private:
    float m_Default = 0.0f;
    glm::vec2 m_Extents = glm::vec2(0.0f);
    float m_SoftLimit = 0.0f;
};

// The joint limits of one digit: its metacarpal (for the thumb the first,
// CMC, bone), the sideways spread of its first bone and the bending of its
// three joints.
//
// Immutable after construction: any thread may read it.
class FingerExtents
{
public:
    static constexpr size_t s_JointCount = 3;

    // Each range becomes JointExtents(range). The spread comes before the
    // metacarpal.
    FingerExtents(Definitions::ChainType type, glm::vec2 spread, glm::vec2 metacarpal, glm::vec2 joint0,
        glm::vec2 joint1, glm::vec2 joint2);
    FingerExtents(Definitions::ChainType type, JointExtents spread, JointExtents metacarpal, JointExtents joint0,
        JointExtents joint1, JointExtents joint2);

    Definitions::ChainType GetChainType() const noexcept { return m_ChainType; }
    const JointExtents& GetSpreadExtents() const noexcept { return m_SpreadExtents; }
    // The spread limits for bone 0, zero extents for every other bone.
    JointExtents GetSpreadExtentsAt(unsigned int i) const noexcept;
    const JointExtents& GetMetacarpalExtents() const noexcept { return m_MetacarpalExtents; }
    // The bending limits of bone i of the digit's chain: for the thumb the
    // metacarpal, joint 0 and joint 2; for the other digits joints 0 to 2;
    // zero extents from bone 3 on. The thumb's joint 1 is never handed out.
    JointExtents GetFingerExtentsAt(unsigned int i) const noexcept;
    // The three bending limits in bone order (GetFingerExtentsAt(0 to 2)).
    std::vector<JointExtents> GetFingerExtents() const;

private:
    Definitions::ChainType m_ChainType;
    JointExtents m_MetacarpalExtents;
    JointExtents m_SpreadExtents;
    JointExtents m_JointExtents[s_JointCount];
};

// The joint limits of the five digits of one device family, in the order
// thumb, index, middle, ring, pinky.
//
// Immutable after construction: any thread may read it.
class HandExtents
{
public:
    explicit HandExtents(const Definitions::DeviceFamilyType& family);
    ~HandExtents();

    HandExtents(const HandExtents&) = delete;
    HandExtents& operator=(const HandExtents&) = delete;

    size_t GetFingerExtentsSize() const noexcept { return m_FingerExtents.size(); }
    // No range check: callers stay below GetFingerExtentsSize().
    const FingerExtents* GetFingerExtentsAt(unsigned int i) const noexcept { return m_FingerExtents[i]; }
    // The first entry of the chain type, or null.
    const FingerExtents* GetFingerExtents(Definitions::ChainType type) const noexcept;

private:
    std::vector<FingerExtents*> m_FingerExtents;
};
} // namespace Models
} // namespace EstimationSystem
} // namespace HubraLite
