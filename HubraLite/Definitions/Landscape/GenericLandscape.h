#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace HubraLite
{
namespace Definitions
{
// The kind number of a landscape piece. Note the order: 4 is the gesture
// piece and 5 the tracker piece.
enum class GenericLandscapeType : int32_t
{
    Device = 1,
    User = 2,
    Skeleton = 3,
    Gesture = 4,
    Tracker = 5,
    Time = 6,
    NetDevices = 7,
};

// When a piece was produced or last refreshed, system clock in nanoseconds.
using LandscapeTimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;
static_assert(std::is_same_v<LandscapeTimePoint, std::chrono::system_clock::time_point>,
              "the system clock counts in nanoseconds on this platform");

// Common base of the landscape pieces that the services submit: the piece's
// id (the coordinator keeps one piece per id) and its last-seen time.
//
// Threads: no lock. A piece belongs to one thread at a time and crosses threads
// only as a clone or inside a landscape handed over by shared pointer.
class GenericLandscape
{
public:
    // Last seen = the system clock's now.
    explicit GenericLandscape(std::string id);
    // Copies the other piece's id and last-seen time. A null pointer gives an
    // empty id seen now, and one error line.
    explicit GenericLandscape(const GenericLandscape* other);
    virtual ~GenericLandscape() = default;

    virtual GenericLandscapeType GetType() const = 0;
    // A new deep copy, owned by the caller.
    virtual GenericLandscape* Clone() const = 0;

    std::string GetID() const { return m_ID; }
    void SetID(std::string id) { m_ID = std::move(id); }
    LandscapeTimePoint GetLastSeen() const { return m_LastSeen; }
    void SetLastSeen(LandscapeTimePoint lastSeen) { m_LastSeen = lastSeen; }

protected:
    GenericLandscape(const GenericLandscape&) = default;
    GenericLandscape(GenericLandscape&&) = default;
    GenericLandscape& operator=(const GenericLandscape&) = default;
    GenericLandscape& operator=(GenericLandscape&&) = default;

private:
    std::string m_ID;
    LandscapeTimePoint m_LastSeen;
};
} // namespace Definitions
} // namespace HubraLite
