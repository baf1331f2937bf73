#include "HubraLite/SkeletonSystem/SkeletonService.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "HubraLite/Coordinator/ICoordinatorInputs.h"
#include "HubraLite/FileLoader/KSKLLoader.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "HubraLite/Skeletons/SkeletonChecks.h"
#include "SDKBase/Log.h"
#include "SDKBase/SkeletonSetup/SkeletonLimits.h"
#include "SDKBase/SkeletonSetup/SkeletonSetupFaults.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace SkeletonSystem
{
namespace
{
// A skeleton built from a setup keeps the coordinate bound in world space
// too: its positions and scales compound down the tree. InvalidArgument with
// one error line when it does not; the line gives the node's values in the
// application's units and axes, as the setup gave them.
SdkResult CheckWorldMagnitudes(const char* tag, const Definitions::Skeleton& skeleton,
                               const Definitions::Session& session)
{
    const std::string breach = Definitions::DescribeWorldMagnitudeBreach(
        skeleton, KalvoSDK::s_MaxSkeletonCoordinate, session.GetCoordinateConverterToSession());
    if (breach.empty())
    {
        return SdkResult_Success;
    }
    KalvoSDK::Log::Error(tag, "The skeleton '{}' is refused: {}.", skeleton.GetName(), breach);
    return SdkResult_InvalidArgument;
}

// Why the retargeting system would never drive the skeleton, so that it
// would never appear in the skeleton stream, with what in the setup's nodes
// (or nodes all at one point) probably made it so; `stage` says after what.
// Empty when it would be driven.
std::string DescribeNotRetargeted(const char* stage, const KalvoSDK::SkeletonSetup& setup,
                                  const Definitions::Skeleton& skeleton)
{
    const std::string reason = Definitions::DescribeWhyNotRetargeted(skeleton);
    if (reason.empty())
    {
        return std::string();
    }
    std::string cause = KalvoSDK::DescribeSkeletonSetupNodeFaults(setup);
    if (cause.empty())
    {
        cause = Definitions::DescribeCoincidentNodes(skeleton);
    }
    return cause.empty() ? fmt::format("after {} {}", stage, reason)
                         : fmt::format("after {} {} ({})", stage, reason, cause);
}

// The one warning for a skeleton that is not retargeted; the operation's
// answer stays what it is.
void WarnNotRetargeted(const char* tag, const std::string& which, const std::string& why)
{
    if (!why.empty())
    {
        KalvoSDK::Log::Warn(tag, "{} is not retargeted and never appears in the skeleton stream: {}.", which, why);
    }
}

// The one warning for a skeleton that hand finding put on the other side
// than its setup named: the gloves of the setup's side never drive it.
void WarnSideAgainstSetup(const char* tag, const std::string& which, const std::string& why)
{
    if (!why.empty())
    {
        KalvoSDK::Log::Warn(tag, "{} is never driven by a glove of the side its setup named: {}.", which, why);
    }
}

// The one warning for a skeleton whose hand hand finding kept without some
// of its fingers: the glove's fingers of those types drive nothing.
void WarnFingersNotFound(const char* tag, const std::string& which, const std::string& why)
{
    if (!why.empty())
    {
        KalvoSDK::Log::Warn(tag, "{} is retargeted without some of its fingers: after hand finding {}.", which, why);
    }
}

// A node that the skeleton built from the setup hangs under no node, as a
// node given before its parent, is written back as a root naming itself;
// it keeps the parent id its setup gave instead, so that the setup still
// says what the application meant and a later operation names the same
// fault. The written setup lists the given nodes in their order.
void KeepGivenParentIDs(const KalvoSDK::SkeletonSetup& given, KalvoSDK::SkeletonSetup& written)
{
    for (size_t i = 0; i < written.nodes.size() && i < given.nodes.size(); ++i)
    {
        NodeSetup* node = written.nodes[i].get();
        const NodeSetup* before = given.nodes[i].get();
        if (node != nullptr && before != nullptr && node->id == before->id && node->parentID == node->id)
        {
            node->parentID = before->parentID;
        }
    }
}

std::string SetupSkeletonName(const Definitions::Skeleton& skeleton, uint32_t setupIndex)
{
    return fmt::format("The skeleton '{}' of setup {}", skeleton.GetName(), setupIndex);
}
} // namespace

SkeletonService::SkeletonService() : Service(s_Name), m_SetupManager(std::make_unique<KalvoSDK::SkeletonSetupManager>())
{
}

SkeletonService::~SkeletonService()
{
    StopBeforeDestruction();
}

void SkeletonService::Update(double /*deltaSeconds*/)
{
}

template <typename Action>
SdkResult SkeletonService::WithSetupLocked(uint32_t setupIndex, Action&& action)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> setupLock(m_SetupManager->GetSkeletonSetupMutex());
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    KalvoSDK::SkeletonSetup* setup = m_SetupManager->GetSkeletonSetup(setupIndex);
    if (setup == nullptr)
    {
        return SdkResult_InvalidId;
    }
    return action(*setup);
}

std::unique_ptr<Definitions::Skeleton> SkeletonService::BuildSkeleton(uint32_t setupIndex,
                                                                      const Definitions::Session& session)
{
    const KalvoSDK::SkeletonSetup* setup = m_SetupManager->GetSkeletonSetup(setupIndex);
    if (setup == nullptr)
    {
        return nullptr;
    }
    return std::make_unique<Definitions::Skeleton>(*setup, session.GetCoordinateConverterToHubra(),
                                                   session.GetUsesWorldCoordinates());
}

SdkResult SkeletonService::AllocateChains(uint32_t setupIndex, const Definitions::Session& session)
{
    return WithSetupLocked(setupIndex, [&](KalvoSDK::SkeletonSetup& setup) {
        const SdkResult limits = KalvoSDK::CheckSkeletonSetupLimits(setup, "AllocateChains");
        if (limits != SdkResult_Success)
        {
            return limits;
        }
        std::unique_ptr<Definitions::Skeleton> skeleton = BuildSkeleton(setupIndex, session);
        const SdkResult built = CheckWorldMagnitudes("AllocateChains", *skeleton, session);
        if (built != SdkResult_Success)
        {
            return built;
        }
        skeleton->AllocateChains();
        const std::string whyNot = DescribeNotRetargeted("hand finding", setup, *skeleton);
        const std::string otherSide = Definitions::DescribeSideAgainstSetup(setup, *skeleton);
        const std::string fingersNotFound = Definitions::DescribeFingersNotFound(*skeleton);
        std::unique_ptr<KalvoSDK::SkeletonSetup> found(
            skeleton->ToSetup(session.GetCoordinateConverterToSession(), session.GetUsesWorldCoordinates()));
        KeepGivenParentIDs(setup, *found);
        // A hand with very many fingers could give more chains than a setup
        // may have: the setup then stays as it was.
        const SdkResult written = KalvoSDK::CheckSkeletonSetupLimits(*found, "AllocateChains");
        if (written != SdkResult_Success)
        {
            return written;
        }
        WarnNotRetargeted("AllocateChains", SetupSkeletonName(*skeleton, setupIndex), whyNot);
        WarnSideAgainstSetup("AllocateChains", SetupSkeletonName(*skeleton, setupIndex), otherSide);
        WarnFingersNotFound("AllocateChains", SetupSkeletonName(*skeleton, setupIndex), fingersNotFound);
        return m_SetupManager->InsertSkeletonSetup(setupIndex, std::move(found));
    });
}

SdkResult SkeletonService::PrepareSkeleton(uint32_t setupIndex, const Definitions::Session& session)
{
    return WithSetupLocked(setupIndex, [&](KalvoSDK::SkeletonSetup& setup) {
        const SdkResult limits = KalvoSDK::CheckSkeletonSetupLimits(setup, "PrepareSkeleton");
        if (limits != SdkResult_Success)
        {
            return limits;
        }
        std::unique_ptr<Definitions::Skeleton> skeleton = BuildSkeleton(setupIndex, session);
        const SdkResult built = CheckWorldMagnitudes("PrepareSkeleton", *skeleton, session);
        if (built != SdkResult_Success)
        {
            return built;
        }
        skeleton->PrepareSkeletonForRetargeting(true);
        // The leaf nodes added come out beyond the bound too when they are
        // long enough.
        const SdkResult prepared = CheckWorldMagnitudes("PrepareSkeleton", *skeleton, session);
        if (prepared != SdkResult_Success)
        {
            return prepared;
        }
        const std::string whyNot = DescribeNotRetargeted("preparation", setup, *skeleton);
        std::unique_ptr<Definitions::Skeleton> withOffsets(skeleton->CloneAndApplyOffset());
        std::unique_ptr<KalvoSDK::SkeletonSetup> written(
            withOffsets->ToSetup(session.GetCoordinateConverterToSession(), session.GetUsesWorldCoordinates()));
        // The leaf nodes added could take the setup beyond the limits: it then
        // stays as it was.
        const SdkResult writtenLimits = KalvoSDK::CheckSkeletonSetupLimits(*written, "PrepareSkeleton");
        if (writtenLimits != SdkResult_Success)
        {
            return writtenLimits;
        }
        WarnNotRetargeted("PrepareSkeleton", SetupSkeletonName(*skeleton, setupIndex), whyNot);
        return m_SetupManager->InsertSkeletonSetup(setupIndex, std::move(written));
    });
}

SdkResult SkeletonService::LoadSkeleton(uint32_t setupIndex, uint32_t& id, const Definitions::Session& session,
                                        uint32_t sessionId)
{
    id = 0;
    if (m_Coordinator == nullptr)
    {
        KalvoSDK::Log::Error("LoadSkeleton", "There is no coordinator to load skeletons into.");
        return SdkResult_Error;
    }
    return WithSetupLocked(setupIndex, [&](KalvoSDK::SkeletonSetup& setup) {
        const SdkResult limits = KalvoSDK::CheckSkeletonSetupLimits(setup, "LoadSkeleton");
        if (limits != SdkResult_Success)
        {
            return limits;
        }
        std::unique_ptr<Definitions::Skeleton> skeleton = BuildSkeleton(setupIndex, session);
        const SdkResult built = CheckWorldMagnitudes("LoadSkeleton", *skeleton, session);
        if (built != SdkResult_Success)
        {
            return built;
        }
        skeleton->SetSessionID(sessionId);
        skeleton->PrepareSkeletonForRetargeting(true);
        const SdkResult prepared = CheckWorldMagnitudes("LoadSkeleton", *skeleton, session);
        if (prepared != SdkResult_Success)
        {
            return prepared;
        }
        // Judged while the skeleton is ours; said once the coordinator has
        // given it its id.
        const std::string name = skeleton->GetName();
        const std::string whyNot = DescribeNotRetargeted("preparation", setup, *skeleton);
        if (m_Coordinator->LoadSkeleton(skeleton.get(), id) != 0)
        {
            // Refused: the skeleton is still ours and the setup stays.
            id = 0;
            return SdkResult_Error;
        }
        skeleton.release();
        WarnNotRetargeted("LoadSkeleton", fmt::format("The skeleton {} '{}'", id, name), whyNot);
        m_SetupManager->ClearSkeletonSetup(setupIndex);
        return SdkResult_Success;
    });
}

SdkResult SkeletonService::UnloadSkeleton(uint32_t id)
{
    if (m_Coordinator == nullptr)
    {
        return SdkResult_InvalidId;
    }
    return static_cast<SdkResult>(m_Coordinator->UnloadSkeleton(id));
}

SdkResult SkeletonService::SaveTemporarySkeleton(uint32_t setupIndex)
{
    return WithSetupLocked(setupIndex, [](KalvoSDK::SkeletonSetup&) { return SdkResult_Success; });
}

SdkResult SkeletonService::GetTemporarySkeleton(uint32_t setupIndex)
{
    return WithSetupLocked(setupIndex, [](KalvoSDK::SkeletonSetup&) { return SdkResult_Success; });
}

SdkResult SkeletonService::ClearTemporarySkeleton(uint32_t setupIndex)
{
    return WithSetupLocked(setupIndex, [&](KalvoSDK::SkeletonSetup&) {
        m_SetupManager->ClearSkeletonSetup(setupIndex);
        return SdkResult_Success;
    });
}

SdkResult SkeletonService::ClearAllTemporarySkeletons()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> setupLock(m_SetupManager->GetSkeletonSetupMutex());
    m_SetupManager->ClearAllTemporarySkeletonsFromBuffer();
    return SdkResult_Success;
}

SdkResult SkeletonService::CompressTemporarySkeleton(uint32_t setupIndex)
{
    return WithSetupLocked(setupIndex, [&](KalvoSDK::SkeletonSetup& setup) {
        const SdkResult limits = KalvoSDK::CheckSkeletonSetupLimits(setup, "CompressTemporarySkeleton");
        if (limits != SdkResult_Success)
        {
            return limits;
        }
        std::vector<uint8_t> bytes;
        std::string error;
        FileLoader::KSKL::WriteRefusal refusal = FileLoader::KSKL::WriteRefusal::None;
        if (!FileLoader::KSKL::ToKSKL(setup, bytes, error, refusal))
        {
            // The writer has said why in its one line.
            return refusal == FileLoader::KSKL::WriteRefusal::TooLarge ? SdkResult_ArgumentSizeMismatch
                                                                       : SdkResult_Error;
        }
        m_CompressedSkeleton = std::move(bytes);
        return SdkResult_Success;
    });
}

SdkResult SkeletonService::GetCompressedTemporarySkeletonSize(uint32_t* size)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    if (m_CompressedSkeleton.empty())
    {
        return SdkResult_DataNotAvailable;
    }
    if (size == nullptr)
    {
        return SdkResult_NullPointer;
    }
    *size = static_cast<uint32_t>(m_CompressedSkeleton.size());
    return SdkResult_Success;
}

SdkResult SkeletonService::GetCompressedTemporarySkeletonData(uint8_t* bytes, uint32_t length)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    if (length != m_CompressedSkeleton.size())
    {
        KalvoSDK::Log::Error("GetCompressedTemporarySkeletonData", "The compressed skeleton has {} bytes, not {}.",
                             m_CompressedSkeleton.size(), length);
        return SdkResult_ArgumentSizeMismatch;
    }
    if (length != 0)
    {
        if (bytes == nullptr)
        {
            return SdkResult_NullPointer;
        }
        std::copy(m_CompressedSkeleton.begin(), m_CompressedSkeleton.end(), bytes);
    }
    return SdkResult_Success;
}

SdkResult SkeletonService::GetTemporarySkeletonFromCompressedData(uint32_t setupIndex, const uint8_t* bytes,
                                                                  uint32_t length)
{
    if (bytes == nullptr && length != 0)
    {
        return SdkResult_NullPointer;
    }
    const std::vector<uint8_t> copy(bytes, bytes + length);
    KalvoSDK::SkeletonSetup* read = nullptr;
    const bool ok = FileLoader::KSKL::FromKSKL(copy, read);
    std::unique_ptr<KalvoSDK::SkeletonSetup> setup(read);
    if (!ok || setup == nullptr)
    {
        KalvoSDK::Log::Error("GetTemporarySkeletonFromCompressedData", "The bytes are not a skeleton file.");
        return SdkResult_Error;
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> setupLock(m_SetupManager->GetSkeletonSetupMutex());
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_SetupManager->InsertSkeletonSetup(setupIndex, std::move(setup));
}
} // namespace SkeletonSystem
} // namespace HubraLite
