#pragma once

#include <cstdint>
#include <string>

#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Users/UserList.h"

namespace HubraLite
{
namespace Users
{
// Automatic glove assignment: makes the users from the gloves of a landscape.
// Every glove listed with a dongle gets a user; wireless gloves on one dongle
// share a user (bound to that dongle), a left and a right wired glove (a glove
// that is its own dongle) share a user without a dongle, and gloves that left
// the landscape are taken from their users, a user without gloves being
// removed. Gloves without a dongle or without a hand side are left alone; a
// glove no user can take while the list is full waits for a later pass.
// Nothing is logged and nothing is written to the settings.
//
// Threads: works on the list it is given and holds no state of its own; the
// caller holds the user-system lock for the whole pass.
class AutoAssignment
{
public:
    static constexpr const char* s_WiredUserPrefix = "WiredUser_";
    static constexpr const char* s_WirelessUserPrefix = "WirelessUser_";

    explicit AutoAssignment(UserList& users) : m_Users(users) {}

    // One pass over the landscape's device piece; nothing happens without one.
    void Update(const Definitions::Landscape& landscape);

    // Takes the glove from the first user that holds it (left side first); the
    // user is removed when it then holds no glove.
    void UnassignGlove(uint32_t gloveID);
    // The wired rule when the glove is its own dongle, else the wireless rule;
    // false when the glove has no dongle or no hand side.
    bool AssignGlove(const Definitions::GloveLandscapeData& glove);
    // The first user without a dongle and with a free hand on the glove's side
    // takes it, else a new user does. False when no user could take it (the
    // list is full) or the glove has no hand side.
    bool AssignWiredGlove(const Definitions::GloveLandscapeData& glove);
    // The first user bound to the glove's dongle takes it (replacing a glove on
    // that side), else a new user does. False as for AssignWiredGlove.
    bool AssignWirelessGlove(const Definitions::GloveLandscapeData& glove);

private:
    // A new user named prefix + id text, with the dongle and the glove on its
    // side; false when the list is full.
    bool AssignToNewUser(const Definitions::GloveLandscapeData& glove, const std::string& prefix, uint32_t dongleID);

    UserList& m_Users;
};
} // namespace Users
} // namespace HubraLite
