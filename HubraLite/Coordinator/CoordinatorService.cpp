#include "HubraLite/Coordinator/CoordinatorService.h"

#include <utility>

#include "HubraLite/Skeletons/Skeleton.h"
#include "HubraLite/Skeletons/SkeletonCollection.h"
#include "HubraLite/Users/UserSystem.h"

namespace HubraLite
{
namespace Coordinator
{
CoordinatorService::CoordinatorService(HubraLiteCallbacks* callbacks, Settings::HubraLiteSettings* settings)
    : Service(s_Name)
    , m_Callbacks(callbacks)
    , m_Settings(settings)
    , m_SkeletonCollection(std::make_unique<Skeletons::SkeletonCollection>())
{
}

CoordinatorService::~CoordinatorService()
{
    StopBeforeDestruction();
}

void CoordinatorService::SetUserSystemPtr(Users::UserSystem* userSystem)
{
    if (m_UserSystem != nullptr && m_UserSystem != userSystem)
    {
        DetachCommandQueue(m_UserSystem->GetCommandQueue());
    }
    m_UserSystem = userSystem;
    if (m_UserSystem != nullptr)
    {
        AttachCommandQueue(m_UserSystem->GetCommandQueue());
    }
}

void CoordinatorService::CloneAndAddLandscapeData(const Definitions::GenericLandscape* piece)
{
    if (piece == nullptr || !IsRunning())
    {
        return;
    }
    std::unique_ptr<Definitions::GenericLandscape> clone(piece->Clone());
    std::lock_guard<std::mutex> lock(m_IncomingMutex);
    m_IncomingLandscapePieces.push_back(std::move(clone));
}

void CoordinatorService::CloneAndAddGloveData(const Definitions::Glove* glove)
{
    if (glove == nullptr || !IsRunning())
    {
        return;
    }
    auto copy = std::make_unique<Definitions::Glove>(*glove);
    std::lock_guard<std::mutex> lock(m_IncomingMutex);
    m_IncomingGloveData.push_back(std::move(copy));
}

std::shared_ptr<Definitions::Landscape> CoordinatorService::GetCurrentLandscape() const
{
    std::lock_guard<std::mutex> lock(m_LandscapeMutex);
    return m_CurrentLandscape;
}

uint32_t CoordinatorService::LoadSkeleton(Definitions::Skeleton* skeleton, uint32_t& id)
{
    id = m_SkeletonCollection->AddSkeleton(skeleton);
    return id != 0 ? 0 : 1;
}

uint32_t CoordinatorService::UnloadSkeleton(uint32_t id)
{
    return m_SkeletonCollection->TryRemoveSkeleton(id) ? 0 : 13;
}

Definitions::Skeleton* CoordinatorService::GetSkeleton(uint32_t id)
{
    return m_SkeletonCollection->GetSkeletonPtr(id);
}

void CoordinatorService::Update(double /*deltaSeconds*/)
{
    // Pieces and frames are taken every tick so the queues never grow while
    // nothing consumes them yet.
    std::vector<std::unique_ptr<Definitions::GenericLandscape>> pieces;
    std::vector<std::unique_ptr<Definitions::Glove>> gloves;
    {
        std::lock_guard<std::mutex> lock(m_IncomingMutex);
        pieces.swap(m_IncomingLandscapePieces);
        gloves.swap(m_IncomingGloveData);
    }

    if (m_UserSystem != nullptr)
    {
        m_UserSystem->ProcessCommands();
    }
}
} // namespace Coordinator
} // namespace HubraLite
