#include "HubraLite/RetargetingSystem/RetargetingSystem.h"

#include <algorithm>

#include "HubraLite/Definitions/UserProxyData.h"
#include "HubraLite/Skeletons/Skeleton.h"

namespace HubraLite
{
namespace RetargetingSystem
{
namespace
{
// True when the list still holds the skeleton the retargeter was made for:
// the same id and the same initialized time.
bool IsStillLoaded(const SkeletonRetargeter& retargeter, const std::vector<Definitions::Skeleton*>& skeletons)
{
    const Definitions::Skeleton* info = retargeter.GetInfoPtr();
    return std::any_of(skeletons.begin(), skeletons.end(), [info](const Definitions::Skeleton* skeleton) {
        return skeleton != nullptr && skeleton->GetID() == info->GetID() &&
               skeleton->GetInitializedTime() == info->GetInitializedTime();
    });
}
} // namespace

RetargetingSystem::RetargetingSystem() = default;

RetargetingSystem::~RetargetingSystem() = default;

void RetargetingSystem::Update(TimePoint now, const std::vector<Definitions::Skeleton*>& skeletons,
                               const std::vector<Definitions::UserProxyData>& users)
{
    RemoveOldSkeletonRetargeters(skeletons);
    AddNewSkeletonRetargeters(skeletons);
    UpdateSkeletonRetargeters(now, users);
}

void RetargetingSystem::RemoveOldSkeletonRetargeters(const std::vector<Definitions::Skeleton*>& skeletons)
{
    m_SkeletonRetargeters.erase(std::remove_if(m_SkeletonRetargeters.begin(), m_SkeletonRetargeters.end(),
                                               [&skeletons](const std::unique_ptr<SkeletonRetargeter>& retargeter) {
                                                   return !IsStillLoaded(*retargeter, skeletons);
                                               }),
                                m_SkeletonRetargeters.end());
}

void RetargetingSystem::AddNewSkeletonRetargeters(const std::vector<Definitions::Skeleton*>& skeletons)
{
    for (const Definitions::Skeleton* skeleton : skeletons)
    {
        if (skeleton != nullptr && !HasRetargeterFor(skeleton->GetID()))
        {
            m_SkeletonRetargeters.push_back(std::make_unique<SkeletonRetargeter>(skeleton->Clone()));
        }
    }
}

void RetargetingSystem::UpdateSkeletonRetargeters(TimePoint now, const std::vector<Definitions::UserProxyData>& users)
{
    for (const std::unique_ptr<SkeletonRetargeter>& retargeter : m_SkeletonRetargeters)
    {
        retargeter->Update(now, users);
    }
}

RetargetingSystem::OutputList RetargetingSystem::GetOutput(TimePoint now, bool onlyNew) const
{
    OutputList outputs;
    GetOutput(now, onlyNew, outputs);
    return outputs;
}

void RetargetingSystem::GetOutput(TimePoint now, bool onlyNew, OutputList& out) const
{
    out.clear();
    for (const std::unique_ptr<SkeletonRetargeter>& retargeter : m_SkeletonRetargeters)
    {
        if (!onlyNew || retargeter->GetLastFrameTime() == now)
        {
            out.push_back(retargeter->GetSkeletonOutputPtr());
        }
    }
}

const SkeletonRetargeter* RetargetingSystem::GetSkeletonRetargeterAt(size_t index) const noexcept
{
    return index < m_SkeletonRetargeters.size() ? m_SkeletonRetargeters[index].get() : nullptr;
}

bool RetargetingSystem::HasRetargeterFor(uint32_t skeletonID) const noexcept
{
    return std::any_of(m_SkeletonRetargeters.begin(), m_SkeletonRetargeters.end(),
                       [skeletonID](const std::unique_ptr<SkeletonRetargeter>& retargeter) {
                           return retargeter->GetInfoPtr()->GetID() == skeletonID;
                       });
}
} // namespace RetargetingSystem
} // namespace HubraLite
