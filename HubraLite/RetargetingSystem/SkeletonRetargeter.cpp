/*
 * Takes one skeleton through a tick, from the users' glove data to a filled output. BeginUpdate
 * picks a proxy for each hand, rebuilds the working copy when a hand's setup no longer fits its
 * proxy, poses the hands and gathers the chains to be pulled; StepPass then moves those chains
 * step by step, and EndUpdate closes the passes and fills the output. The proxy list, m_Results
 * and m_Retargeters share one index, so entry i belongs to the same hand in all three. m_Passing
 * and m_Local carry the mode from BeginRetarget through StepPass to EndRetarget.
 */
#include "HubraLite/RetargetingSystem/SkeletonRetargeter.h"

#include <algorithm>
#include <utility>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/SkeletonProxyData.h"
#include "HubraLite/Definitions/UserProxyData.h"
#include "HubraLite/RetargetingSystem/SkeletonTypeFormat.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "HubraLite/Skeletons/SkeletonTarget.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace RetargetingSystem
{
using Definitions::SkeletonProxyData;
using Definitions::SkeletonTargetType;
using Definitions::SkeletonType;
using Definitions::UserProxyData;

SkeletonRetargeter::SkeletonRetargeter(std::unique_ptr<Definitions::Skeleton> skeleton) : m_Info(std::move(skeleton))
{
    const SkeletonType type = m_Info->GetType();
    if (type == SkeletonType::Hand || type == SkeletonType::Both)
    {
        SetupHandRetargeters();
    }
    else
    {
        KalvoSDK::Log::Warn("SkeletonRetargeter", "Could not set up retargeters for skeleton with type '{}'", type);
    }
    // The constructor is the only place that adds hands, so one slot per hand is enough for the
    // object's whole life.
    m_Proxies.reserve(m_Retargeters.size());
    m_Results.reserve(m_Retargeters.size());

    // Filling from the info skeleton gives readers an output before any hand was posed.
    // m_LastFrameTime is left at the epoch, so this output does not pass for one of the current
    // tick.
    const OutputSkeleton initial(*m_Info);
    m_Output = std::make_unique<Definitions::SkeletonOutput>(m_Info->GetID(), m_Info->GetSessionID());
    initial.Fill(*m_Output);
}

SkeletonRetargeter::~SkeletonRetargeter()
{
    // The hands refer to the working skeleton; they go first.
    m_Retargeters.clear();
    // The output skeleton and the transforms were both made from the working skeleton, so it is
    // released after them.
    m_OutputSkeleton.reset();
    m_Transforms.reset();
    m_Working.reset();
}

// Makes one retargeter for each chain that is of type Hand and also carries hand settings; a chain
// that fails either test is passed over without a log entry.
void SkeletonRetargeter::SetupHandRetargeters()
{
    for (const Definitions::Chain* chain : m_Info->GetChains())
    {
        if (chain->GetType() != Definitions::ChainType::Hand)
        {
            continue;
        }
        const Definitions::ChainSettings* settings = chain->GetChainSettings();
        // The type test is what makes the static_cast to ChainSettingsHand below valid.
        if (settings == nullptr || settings->GetType() != Definitions::ChainSettingsType::Hand)
        {
            continue;
        }
        // The hand's own id comes first, then its fingers in the order of the settings. With hand
        // chain 4 and finger ids 5, 4, 9, 6, where the skeleton has no chain 9, the list becomes
        // 4, 5, 6.
        std::vector<uint32_t> chainIDs{chain->GetID()};
        for (uint32_t id : static_cast<const Definitions::ChainSettingsHand*>(settings)->GetFingerChainIDs())
        {
            if (id != chain->GetID() && m_Info->GetChain(id) != nullptr)
            {
                chainIDs.push_back(id);
            }
        }
        m_Retargeters.push_back(
            std::make_unique<Retargeter>(std::move(chainIDs), SkeletonType::Hand, chain->GetSide()));
    }
}

bool SkeletonRetargeter::BeginUpdate(TimePoint now, const std::vector<UserProxyData>& users)
{
    const std::vector<const SkeletonProxyData*>& proxies = FindProxyData(users);
    // Setup has to come before the posing, as it may swap the working skeleton that the hands are
    // posed on. Both steps get the same list, so a hand is posed from the data its setup was
    // checked against.
    Setup(proxies);
    return BeginRetarget(now, proxies);
}

void SkeletonRetargeter::EndUpdate(TimePoint now)
{
    // Turns made on local copies reach the nodes only here, so the output has to be generated
    // afterwards or it would miss them.
    EndRetarget();
    GenerateOutput(now);
}

const std::vector<const SkeletonProxyData*>& SkeletonRetargeter::FindProxyData(const std::vector<UserProxyData>& users)
{
    m_LogGate.NextRound();
    m_Proxies.clear();
    for (const std::unique_ptr<Retargeter>& retargeter : m_Retargeters)
    {
        // A hand without data still gets its null entry; leaving it out would shift the proxies of
        // the hands after it.
        m_Proxies.push_back(FindProxyDataForRetargeter(*retargeter, users));
    }
    return m_Proxies;
}

const SkeletonProxyData* SkeletonRetargeter::FindProxyDataForRetargeter(const Retargeter& retargeter,
                                                                        const std::vector<UserProxyData>& users)
{
    const Definitions::SkeletonTarget* target = m_Info->GetSettings()->GetSkeletonTarget();
    // A missing target counts as None and ends in the default branch. In the other branches the
    // type decides which class the target is cast to, so the two must agree.
    const SkeletonTargetType kind = target != nullptr ? target->GetType() : SkeletonTargetType::None;
    switch (kind)
    {
    case SkeletonTargetType::UserID:
        return FindProxyDataForUserIDTarget(
            retargeter, static_cast<const Definitions::SkeletonTargetUserData*>(target)->GetUserID(), users);
    case SkeletonTargetType::UserIndex:
        return FindProxyDataForUserIndexTarget(
            retargeter, static_cast<const Definitions::SkeletonTargetUserIndexData*>(target)->GetUserIndex(), users);
    case SkeletonTargetType::Animation:
        if (m_LogGate.Begins(AnimationTarget))
        {
            KalvoSDK::Log::Error("FindProxyDataForRetargeter", "Animation target not supported");
        }
        return nullptr;
    case SkeletonTargetType::GloveID:
        return FindProxyDataForGloveTarget(
            retargeter, static_cast<const Definitions::SkeletonTargetGloveData*>(target)->GetID(), users);
    default:
        if (m_LogGate.Begins(NoTarget))
        {
            KalvoSDK::Log::Error("FindProxyDataForRetargeter", "No target specified");
        }
        return nullptr;
    }
}

const SkeletonProxyData* SkeletonRetargeter::FindProxyDataForUserIDTarget(const Retargeter& retargeter,
                                                                          uint32_t userID,
                                                                          const std::vector<UserProxyData>& users)
{
    for (const UserProxyData& user : users)
    {
        // The first user with the id decides; later entries are not looked at.
        if (user.GetUserID() == userID)
        {
            return GetProxyDataFromUser(retargeter, user);
        }
    }
    return nullptr;
}

const SkeletonProxyData* SkeletonRetargeter::FindProxyDataForUserIndexTarget(const Retargeter& retargeter,
                                                                             uint32_t userIndex,
                                                                             const std::vector<UserProxyData>& users)
{
    // The index is a position in this tick's list, so the hand follows whoever stands there. Index
    // 2 in a list of two users gives null.
    if (userIndex >= users.size())
    {
        return nullptr;
    }
    return GetProxyDataFromUser(retargeter, users[userIndex]);
}

const SkeletonProxyData* SkeletonRetargeter::FindProxyDataForGloveTarget(
    const Retargeter& retargeter, uint32_t gloveID, const std::vector<UserProxyData>& users) const
{
    if (retargeter.GetSkeletonType() != SkeletonType::Hand)
    {
        return nullptr;
    }
    for (const UserProxyData& user : users)
    {
        // The hand's side selects which glove id is compared, so a left hand does not take a right
        // glove that has the same id. A hand with neither side matches nothing.
        if (retargeter.GetSkeletonSide() == Definitions::Side::Left && user.GetLeftGloveID() == gloveID)
        {
            return user.GetLeftHandProxyDataPtr();
        }
        if (retargeter.GetSkeletonSide() == Definitions::Side::Right && user.GetRightGloveID() == gloveID)
        {
            return user.GetRightHandProxyDataPtr();
        }
    }
    return nullptr;
}

const SkeletonProxyData* SkeletonRetargeter::GetProxyDataFromUser(const Retargeter& retargeter,
                                                                  const UserProxyData& user)
{
    if (retargeter.GetSkeletonType() != SkeletonType::Hand)
    {
        if (m_LogGate.Begins(UnsupportedSkeletonType))
        {
            KalvoSDK::Log::Error("GetProxyDataFromUser", "Could not get the proxy data for skeleton type {}",
                                 retargeter.GetSkeletonType());
        }
        return nullptr;
    }
    switch (retargeter.GetSkeletonSide())
    {
    case Definitions::Side::Left:
        return user.GetLeftHandProxyDataPtr();
    case Definitions::Side::Right:
        return user.GetRightHandProxyDataPtr();
    // A hand chain that is neither left nor right has no proxy to follow.
    default:
        return nullptr;
    }
}

// One hand that no longer fits is enough to rebuild them all, because they share one working
// skeleton and one set of transforms. Without any hands the check holds trivially and no working
// copy is made.
void SkeletonRetargeter::Setup(const std::vector<const SkeletonProxyData*>& proxies)
{
    bool valid = true;
    for (size_t i = 0; i < m_Retargeters.size() && valid; ++i)
    {
        valid = m_Retargeters[i]->IsCurrentSetupValid(i < proxies.size() ? proxies[i] : nullptr);
    }
    if (valid)
    {
        return;
    }

    // All hands start again from the rest pose. The old working skeleton
    // stays alive until no hand refers to it any more.
    std::unique_ptr<Definitions::Skeleton> working = m_Info->Clone();
    auto transforms = std::make_unique<Definitions::SkeletonTransforms>(working.get());
    for (size_t i = 0; i < m_Retargeters.size(); ++i)
    {
        m_Retargeters[i]->Setup(working.get(), transforms.get(), i < proxies.size() ? proxies[i] : nullptr);
    }
    // The hands already point at the new objects here. The old output skeleton and transforms are
    // released first, while the skeleton they were made from still exists; moving the unique_ptr
    // leaves the new skeleton at its address.
    m_OutputSkeleton = std::make_unique<OutputSkeleton>(*working);
    m_Transforms = std::move(transforms);
    m_Working = std::move(working);
}

// Returns false when no hand was posed, when the settings turn the end point approximation off, or
// when no chain is pulled. m_Passing then stays false and the output shows the hands as Update
// posed them.
bool SkeletonRetargeter::BeginRetarget(TimePoint now, const std::vector<const SkeletonProxyData*>& proxies)
{
    m_Passing = false;
    m_Local = false;
    bool anyPosed = false;
    m_Results.assign(m_Retargeters.size(), false);
    for (size_t i = 0; i < m_Retargeters.size(); ++i)
    {
        // Update is called outside the || below, so that every hand is posed even after an earlier
        // one has succeeded.
        const bool posed = m_Retargeters[i]->Update(now, i < proxies.size() ? proxies[i] : nullptr);
        m_Results[i] = posed;
        anyPosed = anyPosed || posed;
    }
    if (!anyPosed || !m_Info->GetSettings()->GetUseEndPointApprox() || m_Transforms == nullptr)
    {
        return false;
    }
    // The passes step every chain retargeter of the posed hands; only those
    // that the proxies pull this tick change anything, and between passes
    // only the snapshots that their steps move need refreshing. The first
    // pass takes every snapshot that the steps read, as the hands were just
    // posed; no other snapshot is read in this tick.
    m_Pulled.clear();
    for (size_t i = 0; i < m_Retargeters.size(); ++i)
    {
        if (m_Results[i])
        {
            m_Retargeters[i]->BeginApproximations(proxies[i], m_Pulled);
        }
    }
    if (m_Pulled.empty())
    {
        return false;
    }
    m_MovedTransforms.clear();
    for (const ChainRetargeter* pulled : m_Pulled)
    {
        for (Definitions::ChainTransforms* moved : pulled->GetMovedTransforms())
        {
            // Two pulled chains may list the same snapshot; lists A, B and B, C become A, B, C,
            // and B is refreshed once per pass instead of twice.
            if (std::find(m_MovedTransforms.begin(), m_MovedTransforms.end(), moved) == m_MovedTransforms.end())
            {
                m_MovedTransforms.push_back(moved);
            }
        }
    }
    m_ReadTransforms.clear();
    for (const ChainRetargeter* pulled : m_Pulled)
    {
        pulled->AddReadTransforms(m_ReadTransforms);
    }
    for (Definitions::ChainTransforms* read : m_ReadTransforms)
    {
        read->UpdateTransforms();
    }
    // A pull towards a chain that no pulled chain moves has one point for
    // all passes.
    for (ChainRetargeter* pulled : m_Pulled)
    {
        pulled->FixStillPulls(m_MovedTransforms);
    }
    // When every pulled chain can, the passes turn local copies of the
    // chains and the nodes are written once at the end: the same bits
    // without refreshing the nodes' world data after every turn.
    bool local = true;
    for (const ChainRetargeter* pulled : m_Pulled)
    {
        local = local && pulled->CanStepLocally();
    }
    // The choice is made for all chains before any begins: a single chain that cannot step locally
    // puts the whole skeleton on the nodes.
    if (local)
    {
        // A chain writes its whole snapshot between passes only when
        // another pulled chain's steps read it.
        for (ChainRetargeter* pulled : m_Pulled)
        {
            bool read = false;
            for (const ChainRetargeter* reader : m_Pulled)
            {
                read = read || reader->ReadsMovingSnapshot(pulled->GetOwnTransforms());
            }
            pulled->BeginLocalSteps(read);
        }
    }
    m_Local = local;
    // After an early return m_Pulled may still hold chains of an earlier tick, so m_Passing is
    // what tells whether the list counts. GetPulledCount relies on this.
    m_Passing = true;
    return true;
}

void SkeletonRetargeter::StepPass(int pass, PassSolves* solves)
{
    // Pass 0 refreshes nothing, since BeginRetarget has just brought the snapshots up to date. In
    // later passes all refreshing is finished before the first chain steps, so every chain starts
    // from the state the previous pass left. Merging the two loops would make the result depend on
    // the order of the chains.
    if (pass > 0 && m_Local)
    {
        for (ChainRetargeter* pulled : m_Pulled)
        {
            pulled->RefreshOwnSnapshot();
        }
    }
    else if (pass > 0)
    {
        for (Definitions::ChainTransforms* moved : m_MovedTransforms)
        {
            moved->UpdateTransforms();
        }
    }
    for (ChainRetargeter* pulled : m_Pulled)
    {
        pulled->StepApproximations(s_MaxApproximationInfluencePerIteration, solves);
    }
}

void SkeletonRetargeter::EndRetarget()
{
    // Chains that stepped on the nodes have nothing to write back. Clearing the flags afterwards
    // makes a repeated call do nothing, and the call is equally harmless in a tick without passes.
    if (m_Passing && m_Local)
    {
        for (ChainRetargeter* pulled : m_Pulled)
        {
            pulled->EndLocalSteps();
        }
    }
    m_Passing = false;
    m_Local = false;
}

void SkeletonRetargeter::GenerateOutput(TimePoint now)
{
    bool posedNow = false;
    for (const std::unique_ptr<Retargeter>& retargeter : m_Retargeters)
    {
        // The exact comparison works because the same time value runs through the whole tick. When
        // no hand matches, both the output and its time stay as they were, so GetOutput with
        // onlyNew leaves this skeleton out while the full list still has its last pose.
        posedNow = posedNow || retargeter->GetLastFrameTime() == now;
    }
    if (!posedNow || m_Working == nullptr || m_OutputSkeleton == nullptr)
    {
        return;
    }
    // The output of the last tick is refreshed in place while it describes
    // the same skeleton; its readers are done with it by now (they use it
    // within the tick that produced it, on this thread).
    if (m_Output == nullptr || m_Output->GetSkeletonID() != m_Working->GetID() ||
        m_Output->GetSessionID() != m_Working->GetSessionID() ||
        m_Output->GetNumberOfNodes() != m_OutputSkeleton->GetOutputNodeCount())
    {
        // Replacing the object ends the life of pointers handed out by GetSkeletonOutputPtr; a
        // refresh in place keeps them valid but changes what they show.
        m_Output = std::make_unique<Definitions::SkeletonOutput>(m_Working->GetID(), m_Working->GetSessionID());
    }
    // The hands have moved since the output skeleton was last brought up to date, so Refresh has
    // to come before Fill.
    m_OutputSkeleton->Refresh();
    m_OutputSkeleton->Fill(*m_Output);
    m_LastFrameTime = now;
}
} // namespace RetargetingSystem
} // namespace HubraLite
