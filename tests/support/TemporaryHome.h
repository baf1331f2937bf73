#pragma once

#include <stdlib.h>

#include <string>

namespace KalvoTest
{
// For a program that starts the library itself, without the test main: points
// HOME and XDG_CONFIG_HOME (its "config" folder) at a new folder
// "<prefix>XXXXXX" and sets DO_NOT_TRACK, so that the settings and logs of the
// run go there, not to the user's. False when the folder could not be made or
// a variable not set.
inline bool UseTemporaryHome(const std::string& prefix)
{
    std::string pattern = prefix + "XXXXXX";
    const char* folder = mkdtemp(&pattern[0]);
    if (folder == nullptr)
    {
        return false;
    }
    const std::string home(folder);
    return setenv("HOME", home.c_str(), 1) == 0 && setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1) == 0 &&
           setenv("DO_NOT_TRACK", "1", 1) == 0;
}
} // namespace KalvoTest
