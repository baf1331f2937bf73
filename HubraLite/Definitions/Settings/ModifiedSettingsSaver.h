#pragma once

#include <chrono>
#include <string>

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
class BaseSettings;

// Saves a service's settings record from its tick whenever the record was
// modified. A save that fails is tried again only after s_RetryInterval, so a
// settings folder that cannot be written costs one attempt per interval
// rather than one per tick (and one error line in all: the record logs a
// failure once, see BaseSettings::Save).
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
    // For a caller that must know the record is on the disk: saves it now
    // when it is modified, whatever the retry interval says. True when the
    // record's file holds it (it was not modified, or the save succeeded);
    // false when there is no record or the save failed, with `failure` naming
    // the file and the reason for the caller to report (the record stays
    // modified, and the next SaveIfModified waits an interval).
    bool SaveNow(BaseSettings* settings, std::chrono::steady_clock::time_point now, std::string& failure);
    // The earliest moment of the next save of a modified record (after a
    // failed save, the retry; otherwise any moment).
    std::chrono::steady_clock::time_point GetNextAttempt() const { return m_NextAttempt; }

private:
    std::chrono::steady_clock::time_point m_NextAttempt{};
};
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
