#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace HubraLite
{
namespace Definitions
{
// Whom a skeleton follows.
enum class SkeletonTargetType : uint32_t
{
    None = 0,
    UserID = 1,
    // An index into the current list of users; what a new skeleton follows.
    UserIndex = 2,
    // Played from an animation; never driven by retargeting.
    Animation = 3,
    GloveID = 4,
};

// What a skeleton follows, one subclass per kind. Held by pointer and owned
// by exactly one SkeletonSettings.
//
// No lock: a target lives inside the settings of one skeleton and is used on
// the thread that uses that skeleton.
class SkeletonTarget
{
public:
    virtual ~SkeletonTarget() = default;

    virtual SkeletonTargetType GetType() const = 0;
    // A new heap copy of the same kind; the caller owns it.
    virtual SkeletonTarget* Clone() const = 0;

protected:
    SkeletonTarget() = default;
    SkeletonTarget(const SkeletonTarget&) = default;
    SkeletonTarget& operator=(const SkeletonTarget&) = default;
};

// The user with an id. No lock (see SkeletonTarget).
class SkeletonTargetUserData final : public SkeletonTarget
{
public:
    explicit SkeletonTargetUserData(uint32_t userID) noexcept : m_UserID(userID) {}
    SkeletonTargetUserData(const SkeletonTargetUserData&) = default;

    SkeletonTargetType GetType() const override { return SkeletonTargetType::UserID; }
    SkeletonTargetUserData* Clone() const override { return new SkeletonTargetUserData(*this); }

    uint32_t GetUserID() const noexcept { return m_UserID; }
    void SetUserID(uint32_t userID) noexcept { m_UserID = userID; }

private:
    uint32_t m_UserID;
};

// The user at an index of the current user list. No lock (see SkeletonTarget).
class SkeletonTargetUserIndexData final : public SkeletonTarget
{
public:
    explicit SkeletonTargetUserIndexData(uint32_t userIndex) noexcept : m_UserIndex(userIndex) {}
    SkeletonTargetUserIndexData(const SkeletonTargetUserIndexData&) = default;

    SkeletonTargetType GetType() const override { return SkeletonTargetType::UserIndex; }
    SkeletonTargetUserIndexData* Clone() const override { return new SkeletonTargetUserIndexData(*this); }

    uint32_t GetUserIndex() const noexcept { return m_UserIndex; }
    void SetUserIndex(uint32_t userIndex) noexcept { m_UserIndex = userIndex; }

private:
    uint32_t m_UserIndex;
};

// An animation, by name. No lock (see SkeletonTarget).
class SkeletonTargetAnimationData final : public SkeletonTarget
{
public:
    explicit SkeletonTargetAnimationData(std::string id) : m_ID(std::move(id)) {}
    SkeletonTargetAnimationData(const SkeletonTargetAnimationData&) = default;

    SkeletonTargetType GetType() const override { return SkeletonTargetType::Animation; }
    SkeletonTargetAnimationData* Clone() const override { return new SkeletonTargetAnimationData(*this); }

    std::string GetID() const { return m_ID; }
    void SetID(std::string id) { m_ID = std::move(id); }

private:
    std::string m_ID;
};

// The glove with an id. No lock (see SkeletonTarget).
class SkeletonTargetGloveData final : public SkeletonTarget
{
public:
    explicit SkeletonTargetGloveData(uint32_t gloveID) noexcept : m_GloveID(gloveID) {}
    SkeletonTargetGloveData(const SkeletonTargetGloveData&) = default;

    SkeletonTargetType GetType() const override { return SkeletonTargetType::GloveID; }
    SkeletonTargetGloveData* Clone() const override { return new SkeletonTargetGloveData(*this); }

    uint32_t GetID() const noexcept { return m_GloveID; }
    void SetID(uint32_t gloveID) noexcept { m_GloveID = gloveID; }

private:
    uint32_t m_GloveID;
};
} // namespace Definitions
} // namespace HubraLite
