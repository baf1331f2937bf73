#pragma once

#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Transform.h"
#include "HubraLite/RetargetingSystem/ProxyCast.h"

namespace HubraLite
{
namespace Definitions
{
class ApproximationData;
class ChainTransforms;
class ProxyDataBase;
class ProxyDataChain;
} // namespace Definitions

namespace RetargetingSystem
{
// What the approximation steps of one tick take once from the proxy of the
// chain they pull: the proxy's records that pull the chain's end towards
// other chains of the hand, each with the snapshot of the chain it names,
// the end rotation and the largest influence; and, once the passes are
// known, the points of the pulls towards chains the passes do not move. The
// proxy does not change within a tick; Clear (at the next tick, when the
// estimation rebuilds the records) ends them.
//
// No lock: owned by one chain retargeter and used on the coordinator's
// thread with it.
class ChainPulls
{
public:
    void Clear() noexcept;
    // Takes the pulls of the proxy (valid, with approximation records)
    // towards the snapshots of the hand's other chains.
    void Begin(const Definitions::ProxyDataBase* proxy, const std::vector<Definitions::ChainTransforms*>& others);
    // True from Begin to Clear.
    bool IsActive() const noexcept { return m_Proxy != nullptr; }
    const Definitions::ProxyDataBase* GetProxy() const noexcept { return m_Proxy; }
    // The proxy's chain view; null for a proxy that describes no chain.
    const Definitions::ProxyDataChain* GetChainProxy() const noexcept { return m_ChainProxy; }
    // The largest influence among the pulls.
    float GetInfluence() const noexcept { return m_Influence; }
    // The target of a step: the end position moved towards each pull's
    // point by its influence, with the end rotation.
    Definitions::Transform Target(glm::vec3 endPosition) const;
    // Takes the points of the pulls towards snapshots that are none of
    // `moved`, which the steps then use instead of working them out from
    // the same snapshot again (the same values).
    void FixStill(const std::vector<Definitions::ChainTransforms*>& moved);
    // Adds to `read` (once each) `own` and the snapshots the pulls name.
    void AddRead(Definitions::ChainTransforms* own, std::vector<Definitions::ChainTransforms*>& read) const;
    // True when a pull towards the snapshot's chain reads it afresh in each
    // step: one whose point FixStill did not take.
    bool ReadsMoving(const Definitions::ChainTransforms* transforms) const noexcept;

    // True when the record names the chain of the snapshot.
    static bool PullsTowards(const Definitions::ApproximationData& approximation,
                             const Definitions::ChainTransforms& transforms) noexcept;
    // Moves the end point towards the record's point on the snapshot's
    // chain by the record's influence, and raises the influence to it.
    static void BlendPull(const Definitions::ApproximationData& approximation,
                          const Definitions::ChainTransforms& transforms, glm::vec3& position, float& influence);
    // The rotation the end point gets: the proxy's end rotation.
    static glm::quat EndRotationOf(const Definitions::ProxyDataBase& proxy,
                                   const Definitions::ProxyDataChain* chainProxy);

private:
    // An approximation record and the snapshot of the chain it names, and
    // the point it pulls towards when that snapshot stays as it is through
    // the tick's steps.
    struct Pull
    {
        const Definitions::ApproximationData* approximation;
        Definitions::ChainTransforms* transforms;
        glm::vec3 point{0.0f};
        bool still = false;
    };

    // The point the record pulls towards on the snapshot's chain.
    static glm::vec3 PullPoint(const Definitions::ApproximationData& approximation,
                               const Definitions::ChainTransforms& transforms);
    // The end point moved towards the point by the record's influence, and
    // the influence raised to it.
    static void BlendTowardsPoint(const Definitions::ApproximationData& approximation, glm::vec3 point,
                                  glm::vec3& position, float& influence);

    const Definitions::ProxyDataBase* m_Proxy = nullptr;
    const Definitions::ProxyDataChain* m_ChainProxy = nullptr;
    glm::quat m_EndRotation{1.0f, 0.0f, 0.0f, 0.0f};
    ProxyCast<Definitions::ProxyDataChain> m_ChainView;
    float m_Influence = 0.0f;
    std::vector<Pull> m_Pulls;
};
} // namespace RetargetingSystem
} // namespace HubraLite
