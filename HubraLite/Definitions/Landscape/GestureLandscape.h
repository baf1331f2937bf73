#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "HubraLite/Definitions/Landscape/GenericLandscape.h"

namespace HubraLite
{
namespace Definitions
{
// One gesture the gesture service knows.
//
// Threads: plain value, no lock.
class GestureLandscapeData
{
public:
    GestureLandscapeData(uint32_t id, std::string name);

    uint32_t GetID() const { return m_ID; }
    std::string GetName() const { return m_Name; }

private:
    uint32_t m_ID;
    std::string m_Name;
};

// The gesture piece (kind 4): gesture entries by value, ascending by id. The
// gesture service fills the map directly.
//
// Threads: no lock. Built and changed by one thread; handed on only as a clone
// or inside a published landscape, which nobody changes.
class GestureLandscape : public GenericLandscape
{
public:
    using GestureMap = std::map<uint32_t, GestureLandscapeData>;

    explicit GestureLandscape(std::string id);
    GestureLandscape(const GestureLandscape&) = default;
    GestureLandscape(GestureLandscape&&) noexcept = default;
    GestureLandscape& operator=(const GestureLandscape&) = default;
    GestureLandscape& operator=(GestureLandscape&&) noexcept = default;
    ~GestureLandscape() override = default;

    GenericLandscapeType GetType() const override { return GenericLandscapeType::Gesture; }
    GestureLandscape* Clone() const override;

    // Every entry of the other piece, ascending: a held entry of the same id is
    // overwritten in place, otherwise a copy is inserted.
    void Merge(const GestureLandscape& other);

    GestureMap& GetGestureLandscapeData() { return m_Gestures; }
    const GestureMap& GetGestureLandscapeData() const { return m_Gestures; }

private:
    GestureMap m_Gestures;
};
} // namespace Definitions
} // namespace HubraLite
