#pragma once

#include <cstdint>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace HubraLite
{
namespace Definitions
{
// What a tracker is strapped to. The public records number these differently;
// the record conversion maps them.
enum class TrackerType : int32_t
{
    None = 0,
    LeftHand = 1,
    RightHand = 2,
};

// Which hand a user's tracker offset belongs to.
enum class TrackerOffsetType : int32_t
{
    None = 0,
    LeftHand = 1,
    RightHand = 2,
};

// The pose of a tracked object supplied by the application, in the engine's
// coordinate system.
//
// Plain value: no shared state, no lock.
class Tracker
{
public:
    Tracker() = default;
    Tracker(std::string trackerID, TrackerType type, glm::vec3 position, glm::quat rotation);

    const std::string& GetTrackerID() const noexcept { return m_TrackerID; }
    TrackerType GetTrackerType() const noexcept { return m_Type; }
    glm::vec3 GetPosition() const noexcept { return m_Position; }
    void SetPosition(glm::vec3 position) noexcept { m_Position = position; }
    glm::quat GetRotation() const noexcept { return m_Rotation; }
    void SetRotation(glm::quat rotation) noexcept { m_Rotation = rotation; }

private:
    std::string m_TrackerID;
    TrackerType m_Type = TrackerType::None;
    glm::quat m_Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 m_Position{0.0f, 0.0f, 0.0f};
};

// A user's offset between a hand tracker and the hand it is strapped to.
//
// Plain value: no shared state, no lock.
class TrackerOffset
{
public:
    TrackerOffset() = default;
    explicit TrackerOffset(TrackerOffsetType type) noexcept : m_Type(type) {}
    TrackerOffset(TrackerOffsetType type, glm::vec3 translation, glm::quat rotation) noexcept
        : m_Type(type), m_Translation(translation), m_Rotation(rotation)
    {
    }

    TrackerOffsetType GetOffsetType() const noexcept { return m_Type; }
    glm::vec3 GetTranslation() const noexcept { return m_Translation; }
    glm::quat GetRotation() const noexcept { return m_Rotation; }

private:
    TrackerOffsetType m_Type = TrackerOffsetType::None;
    glm::vec3 m_Translation{0.0f, 0.0f, 0.0f};
    glm::quat m_Rotation{1.0f, 0.0f, 0.0f, 0.0f};
};
} // namespace Definitions
} // namespace HubraLite
