/*
 * Owns the loaded skeletons and hands out their ids, and works out which glove drives a skeleton.
 * Public operations take m_Mutex for their whole length, so an id lookup and the change that
 * follows it cannot be split by another thread. Ownership moves in through AddSkeleton, and the
 * skeletons are destroyed when they are replaced, removed by id or dropped with their session. The
 * raw pointers handed out are not protected once a lookup returns, so work on them belongs under
 * the lock that Access() holds. An id of 0 stands for no skeleton, and a glove id of 0 for no
 * glove.
 */
#include "HubraLite/Skeletons/SkeletonCollection.h"

#include <algorithm>
#include <string>

#include "HubraLite/Skeletons/Skeleton.h"
#include "HubraLite/Definitions/User.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Skeletons
{
namespace
{
using Definitions::Skeleton;
using Definitions::SkeletonTargetType;

// The glove of the user's side; 0 for any side but left and right.
uint32_t GloveOfSide(const Users::User& user, Definitions::Side side)
{
    switch (side)
    {
    case Definitions::Side::Left:
        return user.GetLeftGloveID();
    case Definitions::Side::Right:
        return user.GetRightGloveID();
    default:
        return 0;
    }
}

// The target of the kind the settings name, or null when the settings hold
// no target of that kind.
template <typename Target>
const Target* TargetAs(const Definitions::SkeletonSettings& settings)
{
    // The cast is checked, so settings whose type value disagrees with the target object they hold
    // give null, which the caller turns into glove 0.
    return dynamic_cast<const Target*>(settings.GetSkeletonTarget());
}
} // namespace

// Constructor and destructor are defined here, where Skeleton is a complete type: the header only
// declares it, and destroying the unique_ptr elements needs the full definition.
SkeletonCollection::SkeletonCollection() = default;
SkeletonCollection::~SkeletonCollection() = default;

uint32_t SkeletonCollection::AddSkeleton(Skeleton* skeleton)
{
    if (skeleton == nullptr)
    {
        KalvoSDK::Log::Error("AddSkeleton", "No skeleton was given.");
        return 0;
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    const uint32_t requestedID = skeleton->GetID();
    const std::string name = skeleton->GetName();

    uint32_t id = 0;
    // A requested id of 0 matches nothing, so a new skeleton without an id goes to the branch that
    // assigns one.
    const auto loaded = std::find_if(m_Skeletons.begin(), m_Skeletons.end(),
                                     [&](const auto& held) { return requestedID != 0 && held->GetID() == requestedID; });
    if (loaded != m_Skeletons.end() && loaded->get() == skeleton)
    {
        // Added again: it keeps its id and its place.
        return requestedID;
    }
    if (loaded != m_Skeletons.end())
    {
        // Erasing destroys the old skeleton, so pointers to it end here. The replacement is
        // appended below and therefore moves to the end of the order, while it keeps the id.
        m_Skeletons.erase(loaded);
        KalvoSDK::Log::Info("AddSkeleton", "Replaced skeleton[{}]['{}']", requestedID, name);
        id = requestedID;
    }
    else
    {
        if (CountForSessionLocked(skeleton->GetSessionID()) >= s_MaxSkeletonsPerSession)
        {
            KalvoSDK::Log::Info("AddSkeleton", "Could not Add skeleton [{}]['{}'], max skeleton limit reached.",
                                requestedID, name);
            return 0;
        }
        // Incrementing first makes the first id 1 and leaves 0 free to mean failure. A nonzero id
        // that names no loaded skeleton is overwritten too: with m_LastID at 4, a skeleton
        // arriving with id 9 becomes 5.
        id = ++m_LastID;
    }

    skeleton->SetID(id);
    skeleton->SetInitializedTime(KalvoSDK::PlatformSpecific::Clock::SteadyNow());
    // Ownership passes here. On the earlier returns of 0 the caller still has to free the
    // skeleton.
    m_Skeletons.emplace_back(skeleton);
    return id;
}

bool SkeletonCollection::TryRemoveSkeleton(uint32_t id)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    const auto found =
        std::find_if(m_Skeletons.begin(), m_Skeletons.end(), [&](const auto& held) { return held->GetID() == id; });
    if (found == m_Skeletons.end())
    {
        return false;
    }
    m_Skeletons.erase(found);
    return true;
}

Skeleton* SkeletonCollection::GetSkeletonPtr(uint32_t id)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    for (const auto& held : m_Skeletons)
    {
        if (held->GetID() == id)
        {
            return held.get();
        }
    }
    return nullptr;
}

std::vector<Skeleton*> SkeletonCollection::GetAllSkeletonPtrs()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    std::vector<Skeleton*> skeletons;
    skeletons.reserve(m_Skeletons.size());
    for (const auto& held : m_Skeletons)
    {
        skeletons.push_back(held.get());
    }
    return skeletons;
}

uint32_t SkeletonCollection::GetGloveIDFromSkeleton(uint32_t id, Definitions::Side side,
                                                    const std::vector<const Users::User*>& users)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    const auto found =
        std::find_if(m_Skeletons.begin(), m_Skeletons.end(), [&](const auto& held) { return held->GetID() == id; });
    if (found == m_Skeletons.end())
    {
        return 0;
    }
    const Definitions::SkeletonSettings& settings = *(*found)->GetSettings();
    switch (settings.GetSkeletonTargetType())
    {
    // The index counts positions in the users list as passed in, so the caller's order decides
    // which user is meant. An index past the end or a null entry gives 0.
    case SkeletonTargetType::UserIndex:
        if (const auto* target = TargetAs<Definitions::SkeletonTargetUserIndexData>(settings))
        {
            const uint32_t index = target->GetUserIndex();
            if (index < users.size() && users[index] != nullptr)
            {
                return GloveOfSide(*users[index], side);
            }
        }
        return 0;
    case SkeletonTargetType::GloveID:
        if (const auto* target = TargetAs<Definitions::SkeletonTargetGloveData>(settings))
        {
            // The side is not consulted: a glove target answers with the same glove for left and
            // right.
            return target->GetID();
        }
        return 0;
    case SkeletonTargetType::UserID:
        if (const auto* target = TargetAs<Definitions::SkeletonTargetUserData>(settings))
        {
            for (const Users::User* user : users)
            {
                if (user != nullptr && user->GetUserID() == target->GetUserID())
                {
                    return GloveOfSide(*user, side);
                }
            }
        }
        return 0;
    default:
        return 0;
    }
}

uint32_t SkeletonCollection::SkeletonCountForSession(uint32_t sessionId)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return CountForSessionLocked(sessionId);
}

// Takes no lock itself, because AddSkeleton calls it while already holding m_Mutex. A caller must
// hold the mutex.
uint32_t SkeletonCollection::CountForSessionLocked(uint32_t sessionId) const
{
    return static_cast<uint32_t>(std::count_if(m_Skeletons.begin(), m_Skeletons.end(),
                                               [&](const auto& held) { return held->GetSessionID() == sessionId; }));
}

void SkeletonCollection::OnSessionRemoved(uint32_t sessionId)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    for (auto held = m_Skeletons.begin(); held != m_Skeletons.end();)
    {
        if ((*held)->GetSessionID() != sessionId)
        {
            ++held;
            continue;
        }
        // Logged before the erase, which destroys the skeleton whose id and name are read. The
        // erase returns the next element, so the loop advances only on the branch that keeps one.
        KalvoSDK::Log::Info("", "Removed skeleton [{}]['{}'] due to timeout", (*held)->GetID(), (*held)->GetName());
        held = m_Skeletons.erase(held);
    }
}
} // namespace Skeletons
} // namespace HubraLite
