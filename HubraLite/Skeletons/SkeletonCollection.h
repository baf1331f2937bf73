#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "HubraLite/Definitions/Side.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Definitions
{
class Skeleton;
}
namespace Users
{
class User;
}

namespace Skeletons
{
// The loaded skeletons, in the order they were added, with the ids they were
// given (from 1, never reused while the collection lives) and at most
// s_MaxSkeletonsPerSession per session.
//
// Threads: application threads load, unload and look up; the coordinator's
// thread works on the skeletons every tick. m_Mutex guards everything and is
// held for the whole of each operation. A skeleton pointer stays valid only
// until the skeleton is removed, so whoever works on skeleton pointers holds
// the collection's lock meanwhile: through Access(), which every removal
// waits for.
class SkeletonCollection
{
public:
    static constexpr uint32_t s_MaxSkeletonsPerSession = 16;

    // The collection held locked, with its skeletons in order. Removal and
    // addition wait until it is released.
    class Locked
    {
    public:
        explicit Locked(SkeletonCollection& collection)
            : m_Lock(collection.m_Mutex), m_Skeletons(collection.m_Skeletons)
        {
        }
        const std::vector<std::unique_ptr<Definitions::Skeleton>>& Skeletons() const { return m_Skeletons; }

    private:
        KalvoSDK::UniqueLock<KalvoSDK::Mutex> m_Lock;
        const std::vector<std::unique_ptr<Definitions::Skeleton>>& m_Skeletons;
    };

    SkeletonCollection();
    ~SkeletonCollection();

    SkeletonCollection(const SkeletonCollection&) = delete;
    SkeletonCollection& operator=(const SkeletonCollection&) = delete;

    Locked Access() { return Locked(*this); }

    // Takes the skeleton and returns its id. A skeleton whose id names a
    // loaded skeleton replaces it and keeps the id; any other gets the next
    // id. Returns 0, and the caller keeps the skeleton, when its session has
    // s_MaxSkeletonsPerSession skeletons already (or the skeleton is null).
    uint32_t AddSkeleton(Definitions::Skeleton* skeleton);
    // Removes and destroys the skeleton with the id; false when there is none.
    bool TryRemoveSkeleton(uint32_t id);

    // The skeleton with the id, or null; valid until it is removed (see the
    // class comment).
    Definitions::Skeleton* GetSkeletonPtr(uint32_t id);
    // The skeletons in the order added; valid until they are removed.
    std::vector<Definitions::Skeleton*> GetAllSkeletonPtrs();

    // The glove that drives the skeleton for the side, through its target:
    // a glove target gives its glove for any side, a user or user-index
    // target the left or right glove of that user; 0 when there is none.
    uint32_t GetGloveIDFromSkeleton(uint32_t id, Definitions::Side side, const std::vector<const Users::User*>& users);

    uint32_t SkeletonCountForSession(uint32_t sessionId);
    // Removes and destroys every skeleton of the session.
    void OnSessionRemoved(uint32_t sessionId);

private:
    uint32_t CountForSessionLocked(uint32_t sessionId) const;

    KalvoSDK::Mutex m_Mutex;
    std::vector<std::unique_ptr<Definitions::Skeleton>> m_Skeletons;
    uint32_t m_LastID = 0;
};
} // namespace Skeletons
} // namespace HubraLite
