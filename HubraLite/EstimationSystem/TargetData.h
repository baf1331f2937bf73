#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/SkeletonProxyData.h"
#include "HubraLite/Definitions/SkeletonTypes.h"

namespace HubraLite
{
namespace Definitions
{
class Node;
} // namespace Definitions

namespace Settings
{
class EstimationSystemSettings;
} // namespace Settings

namespace Users
{
class User;
} // namespace Users

namespace EstimationSystem
{
// What the estimation system keeps per estimated device: the engine's
// estimation settings (not owned), the proxy data handed to retargeting
// (owned), the user and target ids, and the creation and last frame times.
// The static operations are the chain geometry shared by the families that
// pull fingertips towards other chains (pinch compensation).
//
// No lock: created, updated and destroyed by the estimation system on the
// coordinator's thread; retargeting reads the proxy data later in the same
// tick.
class TargetData
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A null user gives user id 0. No proxy data until ResetSkeletonProxyData.
    TargetData(unsigned int id, TimePoint time, const Settings::EstimationSystemSettings* settings,
               const Users::User* user);
    // Destroys the proxy data when present.
    virtual ~TargetData();

    TargetData(const TargetData&) = delete;
    TargetData& operator=(const TargetData&) = delete;

    virtual Definitions::SkeletonType GetSkeletonType() const = 0;
    virtual bool Setup() = 0;

    unsigned int GetUserID() const noexcept { return m_UserID; }
    unsigned int GetID() const noexcept { return m_ID; }
    Definitions::SkeletonProxyData* GetSkeletonProxyData() const noexcept { return m_SkeletonProxyData; }

    // Destroys the proxy data and makes a new empty one with the target id,
    // stamped with the last frame time (frame time and init timestamp).
    void ResetSkeletonProxyData();
    // Moves the last frame time, and the proxy data's frame time too.
    void SetFrameTime(TimePoint time) noexcept;
    // The proxy data's times when it exists, else the target's own.
    TimePoint GetLastFrameTime() const noexcept;
    TimePoint GetInitTimestamp() const noexcept;

    // The point of the segment closest to the point. A segment of (nearly)
    // zero length gives its start.
    static void FindClosestPointOnLineSegment(const glm::vec3& point, const glm::vec3& start, const glm::vec3& end,
                                              glm::vec3& out);
    // The point on the chain through the nodes' world positions closest to
    // the point, the rotation blended between the segment's nodes there and
    // the fraction (0 to 1) along the chain. Without nodes: origin, identity
    // and 0. The type is not used. Returns the fraction.
    static float GetClosestPointOnChain(const Definitions::ChainType& type, const std::vector<Definitions::Node*>& nodes,
                                        const glm::vec3& point, glm::vec3& outPoint, glm::quat& outRotation,
                                        float& outPercentage);
    // Gives each finger proxy whose tip comes near another chain of the hand
    // an approximation record towards that chain. A null proxy data does
    // nothing. Chains without nodes are neither pulled nor pulled towards,
    // and degenerate geometry skips the pair instead of producing NaN.
    static void GetChainApproximations(Definitions::SkeletonProxyData* proxyData);

protected:
    const Settings::EstimationSystemSettings* m_Settings;
    Definitions::SkeletonProxyData* m_SkeletonProxyData = nullptr;
    uint32_t m_UserID;
    uint32_t m_ID;
    TimePoint m_InitTimestamp;
    TimePoint m_LastFrameTime;
};
} // namespace EstimationSystem
} // namespace HubraLite
