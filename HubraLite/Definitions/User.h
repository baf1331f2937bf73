#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "HubraLite/Definitions/Landscape/UserLandscape.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Tracker.h"

namespace HubraLite
{
namespace Users
{
// A user as the engine stores it: id, name, the dongle and the two gloves
// assigned to it (0 for none) and its tracker offsets, which it owns. A new
// user has the default offsets of the left and the right hand.
//
// Plain record without a lock: it belongs to whoever holds it (the user
// section of the engine settings, or the user system on the coordinator's
// thread); copies are deep.
class User
{
public:
    User();
    ~User();
    User(const User& other);
    User& operator=(const User& other);

    uint32_t GetUserID() const noexcept { return m_UserID; }
    void SetUserID(uint32_t id) noexcept { m_UserID = id; }
    const std::string& GetUserName() const noexcept { return m_UserName; }
    void SetUserName(std::string name) { m_UserName = std::move(name); }
    uint32_t GetDongleID() const noexcept { return m_DongleID; }
    void SetDongleID(uint32_t id) noexcept { m_DongleID = id; }
    uint32_t GetLeftGloveID() const noexcept { return m_LeftGloveID; }
    void SetLeftGloveID(uint32_t id) noexcept { m_LeftGloveID = id; }
    uint32_t GetRightGloveID() const noexcept { return m_RightGloveID; }
    void SetRightGloveID(uint32_t id) noexcept { m_RightGloveID = id; }

    // The glove of the left or the right hand; false (nothing set) for any
    // other side.
    bool SetGloveID(Definitions::Side side, uint32_t gloveID) noexcept;

    // The owned offsets in order; the user keeps ownership.
    const std::vector<Definitions::TrackerOffset*>& GetTrackerOffsetPtrs() const noexcept { return m_TrackerOffsets; }
    // The first offset of the type; null when the user has none.
    const Definitions::TrackerOffset* GetTrackerOffsetPtr(Definitions::TrackerOffsetType type) const noexcept;

    // Takes ownership of the offset and replaces (deletes) the user's offset of
    // the same type, keeping its place; an offset of a new type is appended.
    // A null offset is ignored.
    void SetTrackerOffset(Definitions::TrackerOffset* offset);

    // A new landscape entry (id, name, dongle, gloves) owned by the caller.
    Definitions::UserLandscapeData* GetLandscapeData() const;

private:
    void DeleteTrackerOffsets();

    uint32_t m_UserID = 0;
    std::string m_UserName;
    uint32_t m_DongleID = 0;
    uint32_t m_LeftGloveID = 0;
    uint32_t m_RightGloveID = 0;
    std::vector<Definitions::TrackerOffset*> m_TrackerOffsets;
};
} // namespace Users
} // namespace HubraLite
