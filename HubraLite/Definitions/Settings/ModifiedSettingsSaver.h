#pragma once

#include <chrono>

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
class BaseSettings;

// Saves a service's settings record from its tick whenever the record was
// modified. A save that fails is tried again only after s_RetryInterval, so a
// settings folder that cannot be written costs one attempt (and one error
// line) per interval rather than one per tick.
//
// Threads: belongs to the service's thread, like the record it saves.
class ModifiedSettingsSaver
{
public:
    static constexpr std::chrono::seconds s_RetryInterval{1};

    // Saves the record when it is modified and no failed save lies less than
    // the retry interval before `now`. Returns whether a save was made and
    // succeeded.
    bool SaveIfModified(BaseSettings* settings, std::chrono::steady_clock::time_point now);
    // The earliest moment of the next save of a modified record (after a
    // failed save, the retry; otherwise any moment).
    std::chrono::steady_clock::time_point GetNextAttempt() const { return m_NextAttempt; }

private:
    std::chrono::steady_clock::time_point m_NextAttempt{};
};
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
