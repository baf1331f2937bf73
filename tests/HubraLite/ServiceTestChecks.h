#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "tests/support/TestSupport.h"

namespace KalvoTest
{
// A landscape without parts, for services that only keep what they are given.
inline std::shared_ptr<HubraLite::Definitions::Landscape> EmptyLandscape()
{
    return std::make_shared<HubraLite::Definitions::Landscape>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                               nullptr);
}

// A service that keeps the latest landscape handed to it, but only while it
// runs: nothing before the start, each newer one while running, and the last
// one kept (not replaced) after the stop. The service is not running yet.
template <typename Service>
void ExpectKeepsTheLatestLandscapeOnlyWhileRunning(Service& service)
{
    service.AddLandscapeData(EmptyLandscape());
    EXPECT_EQ(service.GetLatestLandscape(), nullptr);

    service.Start();
    const auto first = EmptyLandscape();
    const auto second = EmptyLandscape();
    service.AddLandscapeData(first);
    EXPECT_EQ(service.GetLatestLandscape(), first);
    service.AddLandscapeData(second);
    EXPECT_EQ(service.GetLatestLandscape(), second);

    service.Stop(true);
    service.AddLandscapeData(EmptyLandscape());
    EXPECT_EQ(service.GetLatestLandscape(), second);
}

// A service that creates its settings file in the location it is given:
// directories with and without a trailing slash, missing ancestors, and the
// standalone file name (recorded without its ".json") under "~". `makeAndCheck(location, expectedPath)`
// builds the service and checks its settings record; nothing may go to the
// default location.
template <typename MakeAndCheck>
void ExpectSettingsFileCreatedInItsLocation(HubraLite::Definitions::Settings::SettingsType type,
                                            const std::string& defaultFileName,
                                            const std::string& standaloneFileName,
                                            MakeAndCheck makeAndCheck)
{
    namespace fs = std::filesystem;
    using HubraLite::Definitions::Settings::SettingsLocation;
    struct Case
    {
        std::string directory;
        std::string recordedName;
        std::string expectedPath;
    };
    const std::string root = TempRoot();
    const std::vector<Case> cases = {
        {root + "/created/", "", root + "/created/" + defaultFileName},
        {root + "/without slash", "", root + "/without slash/" + defaultFileName},
        {root + "/missing/ancestors/", "", root + "/missing/ancestors/" + defaultFileName},
        {"~/standalone/", standaloneFileName, HomeDir() + "/standalone/" + standaloneFileName + ".json"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.directory);
        SettingsLocation location;
        location.SetDirectory(c.directory);
        if (!c.recordedName.empty())
        {
            location.SetSettingsFileName(type, c.recordedName);
        }
        fs::remove_all(fs::path(c.expectedPath).parent_path());
        makeAndCheck(location, c.expectedPath);
        EXPECT_TRUE(fs::is_regular_file(c.expectedPath));
    }
    EXPECT_FALSE(fs::exists(SettingsLocation::Default().GetFilePath(defaultFileName)));
}
} // namespace KalvoTest
