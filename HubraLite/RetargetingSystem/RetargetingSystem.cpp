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
constexpr size_t s_NotFound = static_cast<size_t>(-1);

// Whether the skeleton is the one the retargeter was made for: the same id
// and the same initialized time.
bool IsSkeletonOf(const Definitions::Skeleton* skeleton, const SkeletonRetargeter& retargeter)
{
    const Definitions::Skeleton* info = retargeter.GetInfoPtr();
    return skeleton != nullptr && skeleton->GetID() == info->GetID() &&
           skeleton->GetInitializedTime() == info->GetInitializedTime();
}

// The first position below `count` that matches, or s_NotFound, with the
// expected position looked at first: the skeleton list is normally the one
// the retargeters were made from, in the same order, so that a tick finds
// every skeleton and every retargeter without a search.
template <typename Matches>
size_t FindExpectedFirst(size_t count, size_t expected, Matches&& matches)
{
    if (expected < count && matches(expected))
    {
        return expected;
    }
    for (size_t position = 0; position < count; ++position)
    {
        if (matches(position))
        {
            return position;
        }
    }
    return s_NotFound;
}

// The position of the retargeter's skeleton in the list, or s_NotFound.
size_t FindLoaded(const SkeletonRetargeter& retargeter, const std::vector<Definitions::Skeleton*>& skeletons,
                  size_t expected)
{
    return FindExpectedFirst(skeletons.size(), expected,
                             [&](size_t position) { return IsSkeletonOf(skeletons[position], retargeter); });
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
    // A retargeter stays while the list still holds its skeleton.
    size_t expected = 0;
    m_SkeletonRetargeters.erase(std::remove_if(m_SkeletonRetargeters.begin(), m_SkeletonRetargeters.end(),
                                               [&](const std::unique_ptr<SkeletonRetargeter>& retargeter) {
                                                   const size_t found = FindLoaded(*retargeter, skeletons, expected);
                                                   if (found == s_NotFound)
                                                   {
                                                       return true;
                                                   }
                                                   expected = found + 1;
                                                   return false;
                                               }),
                                m_SkeletonRetargeters.end());
}

void RetargetingSystem::AddNewSkeletonRetargeters(const std::vector<Definitions::Skeleton*>& skeletons)
{
    // As above, the retargeter after the previous skeleton's is looked at
    // first.
    size_t expected = 0;
    for (const Definitions::Skeleton* skeleton : skeletons)
    {
        if (skeleton == nullptr)
        {
            continue;
        }
        const size_t found = FindRetargeterFor(skeleton->GetID(), expected);
        if (found != s_NotFound)
        {
            expected = found + 1;
            continue;
        }
        m_SkeletonRetargeters.push_back(std::make_unique<SkeletonRetargeter>(skeleton->Clone()));
    }
}

void RetargetingSystem::UpdateSkeletonRetargeters(TimePoint now, const std::vector<Definitions::UserProxyData>& users)
{
    // The skeletons do not depend on each other. Their approximation passes
    // are taken side by side, so that the solves of a pass run together
    // (PassSolves): each solve is a chain of dependent square roots and
    // divisions, and solves of other skeletons fill its waits.
    m_Passing.clear();
    size_t pulled = 0;
    for (const std::unique_ptr<SkeletonRetargeter>& retargeter : m_SkeletonRetargeters)
    {
        if (retargeter->BeginUpdate(now, users))
        {
            m_Passing.push_back(retargeter.get());
            pulled += retargeter->GetPulledCount();
        }
        else
        {
            retargeter->EndUpdate(now);
        }
    }
    if (m_Passing.empty())
    {
        return;
    }
    // A single pulled chain has nothing to solve beside it.
    PassSolves* solves = pulled > 1 ? &m_PassSolves : nullptr;
    for (int pass = 0; pass < SkeletonRetargeter::s_NumberOfApproximationIterations; ++pass)
    {
        for (SkeletonRetargeter* retargeter : m_Passing)
        {
            retargeter->StepPass(pass, solves);
        }
        if (solves != nullptr)
        {
            solves->Run();
        }
    }
    for (SkeletonRetargeter* retargeter : m_Passing)
    {
        retargeter->EndUpdate(now);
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

size_t RetargetingSystem::FindRetargeterFor(uint32_t skeletonID, size_t expected) const noexcept
{
    return FindExpectedFirst(m_SkeletonRetargeters.size(), expected, [&](size_t position) {
        return m_SkeletonRetargeters[position]->GetInfoPtr()->GetID() == skeletonID;
    });
}
} // namespace RetargetingSystem
} // namespace HubraLite
