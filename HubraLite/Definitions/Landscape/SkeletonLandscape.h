#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "HubraLite/Definitions/Landscape/GenericLandscape.h"
#include "HubraLite/Definitions/SkeletonTypes.h"

namespace HubraLite
{
namespace Definitions
{
// One loaded skeleton of the skeleton landscape.
//
// Threads: plain value, no lock.
class SkeletonLandscapeData
{
public:
    // userID is 0 when the skeleton does not target a user by id; scaled is
    // the skeleton's scale-to-target setting.
    SkeletonLandscapeData(uint32_t id,
                          uint32_t session,
                          uint32_t userID,
                          SkeletonType skeletonType,
                          std::string rootBoneName,
                          bool scaled);

    uint32_t GetID() const { return m_ID; }
    // The session that loaded the skeleton.
    uint32_t GetSession() const { return m_Session; }
    uint32_t GetUserID() const { return m_UserID; }
    SkeletonType GetSkeletonType() const { return m_SkeletonType; }
    std::string GetRootBoneName() const { return m_RootBoneName; }
    bool GetScaled() const { return m_Scaled; }

private:
    uint32_t m_ID;
    uint32_t m_Session;
    uint32_t m_UserID;
    SkeletonType m_SkeletonType;
    std::string m_RootBoneName;
    bool m_Scaled;
};

// The skeleton piece (kind 3): skeleton entries by value, ascending by id.
//
// Threads: no lock. Built and changed by one thread; handed on only as a clone
// or inside a published landscape, which nobody changes.
class SkeletonLandscape : public GenericLandscape
{
public:
    using SkeletonMap = std::map<uint32_t, SkeletonLandscapeData>;

    explicit SkeletonLandscape(std::string id);
    SkeletonLandscape(const SkeletonLandscape&) = default;
    SkeletonLandscape(SkeletonLandscape&&) noexcept = default;
    SkeletonLandscape& operator=(const SkeletonLandscape&) = default;
    SkeletonLandscape& operator=(SkeletonLandscape&&) noexcept = default;
    ~SkeletonLandscape() override = default;

    GenericLandscapeType GetType() const override { return GenericLandscapeType::Skeleton; }
    SkeletonLandscape* Clone() const override;

    // A held entry of the same id is overwritten in place; otherwise a copy
    // is inserted.
    void AddSkeletonLandscapeData(const SkeletonLandscapeData& skeleton);
    // AddSkeletonLandscapeData for every entry of the other piece, ascending.
    void Merge(const SkeletonLandscape& other);

    const SkeletonMap& GetSkeletonLandscapeDataPtr() const { return m_Skeletons; }

private:
    SkeletonMap m_Skeletons;
};
} // namespace Definitions
} // namespace HubraLite
