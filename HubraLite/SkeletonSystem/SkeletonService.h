#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "HubraLite/Definitions/Session.h"
#include "HubraLite/Service.h"
#include "HubraSdkResult.h"
#include "SDKBase/SkeletonSetup/SkeletonSetupManager.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Coordinator
{
class ICoordinatorInputs;
}
namespace Definitions
{
class Skeleton;
}

namespace SkeletonSystem
{
// The service named "SkeletonService": it owns the buffer of skeleton setups
// the application builds, turns setups into engine skeletons (to find their
// chains, to prepare them, or to load them into the coordinator) and converts
// setups to and from skeleton file bytes. All of it happens on the calling
// application threads; the service's own thread has nothing to do.
//
// Locks, always taken in this order: the setup buffer's mutex, then
// m_Mutex (which guards the compressed bytes), then, when loading or
// unloading, the coordinator's skeleton collection. The coordinator is set
// before the thread starts and only read afterwards.
class SkeletonService : public Service
{
public:
    static constexpr const char* s_Name = "SkeletonService";

    SkeletonService();
    ~SkeletonService() override;

    void SetCoordinator(Coordinator::ICoordinatorInputs* coordinator) { m_Coordinator = coordinator; }
    Coordinator::ICoordinatorInputs* GetCoordinator() const { return m_Coordinator; }

    // The setup buffer, for the connection's setup functions.
    KalvoSDK::SkeletonSetupManager& GetSetupManager() { return *m_SetupManager; }

    // The operations below that build a skeleton or a file from a setup first
    // check the setup against the skeleton limits (SkeletonLimits.h) and
    // refuse one beyond them with InvalidArgument and one error line, the
    // setup left as it was. Every step after that check takes time about
    // linear in the setup's size. The three that build a skeleton also hold
    // it to s_MaxSkeletonCoordinate in world space, as built and, for
    // preparing and loading, once more with its leaf nodes (InvalidArgument
    // and one error line); and when the skeleton they end with would never
    // be retargeted (SkeletonChecks.h) they say so and why in one warning,
    // with their answer unchanged.

    // Finds the hand and finger chains of the setup at the index and writes
    // the setup back with them. InvalidId when there is no setup;
    // InvalidArgument when the setup found would break the limits.
    SdkResult AllocateChains(uint32_t setupIndex, const Definitions::Session& session);
    // Prepares the setup at the index for retargeting and writes it back with
    // its offsets applied. InvalidId when there is no setup; InvalidArgument
    // when the prepared setup (with its leaf nodes) would break the limits.
    SdkResult PrepareSkeleton(uint32_t setupIndex, const Definitions::Session& session);
    // Builds, prepares and loads the setup at the index as a skeleton of the
    // session into the coordinator; on success the slot is cleared and `id`
    // holds the skeleton's id. InvalidId when there is no setup, Error (the
    // setup stays) when the coordinator refuses it.
    SdkResult LoadSkeleton(uint32_t setupIndex, uint32_t& id, const Definitions::Session& session, uint32_t sessionId);
    // Success when a loaded skeleton had the id, InvalidId otherwise.
    SdkResult UnloadSkeleton(uint32_t id);

    SdkResult SaveTemporarySkeleton(uint32_t setupIndex);
    SdkResult GetTemporarySkeleton(uint32_t setupIndex);
    SdkResult ClearTemporarySkeleton(uint32_t setupIndex);
    SdkResult ClearAllTemporarySkeletons();

    // Writes the setup at the index as skeleton file bytes, kept for the two
    // calls after it. ArgumentSizeMismatch when the file would be larger than
    // the reader takes; Error for a number that is not finite.
    SdkResult CompressTemporarySkeleton(uint32_t setupIndex);
    // DataNotAvailable when nothing was compressed yet.
    SdkResult GetCompressedTemporarySkeletonSize(uint32_t* size);
    // ArgumentSizeMismatch when the length is not the size of the bytes.
    SdkResult GetCompressedTemporarySkeletonData(uint8_t* bytes, uint32_t length);
    // Reads skeleton file bytes into a setup at the index. Error when the
    // bytes are not a skeleton file.
    SdkResult GetTemporarySkeletonFromCompressedData(uint32_t setupIndex, const uint8_t* bytes, uint32_t length);

protected:
    void Update(double deltaSeconds) override;
    // Nothing timed and nothing handed in: the thread sleeps until stopped.
    double GetSecondsUntilNextDuty() const override { return s_NoTimedDuty; }

private:
    // Builds an engine skeleton from the setup at the index (the caller holds
    // the setup buffer's mutex); null when there is no setup.
    std::unique_ptr<Definitions::Skeleton> BuildSkeleton(uint32_t setupIndex, const Definitions::Session& session);
    // Runs the action on the setup at the index under the buffer's mutex and
    // then m_Mutex; InvalidId when there is no setup.
    template <typename Action>
    SdkResult WithSetupLocked(uint32_t setupIndex, Action&& action);

    std::unique_ptr<KalvoSDK::SkeletonSetupManager> m_SetupManager;
    KalvoSDK::Mutex m_Mutex;
    std::vector<uint8_t> m_CompressedSkeleton;
    Coordinator::ICoordinatorInputs* m_Coordinator = nullptr;
};
} // namespace SkeletonSystem
} // namespace HubraLite
