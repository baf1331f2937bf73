/*
 * Takes one settings record through the saver's states: unmodified, modified with a failing write,
 * waiting for the retry, and saved. A scripted file writer counts its calls and fails on demand,
 * while the test passes in the time itself, so the retry interval elapses without any sleeping.
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>

#include <unistd.h>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Definitions/Settings/ModifiedSettingsSaver.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
using namespace HubraLite::Definitions::Settings;
using std::chrono::milliseconds;

TEST(ModifiedSettingsSaver, SavesOnlyModifiedRecordsAndRetriesAFailedSaveAfterAnInterval)
{
    SettingsLocation location;
    location.SetDirectory(KalvoTest::TempRoot() + "/saver/");
    std::unique_ptr<DeviceSettings> settings(
        dynamic_cast<DeviceSettings*>(BaseSettings::LoadOrCreate(SettingsType::Devices, location)));
    ASSERT_NE(settings, nullptr);

    std::atomic<bool> failing{true};
    std::atomic<int> attempts{0};
    // Fails the way write() does, with -1 and errno set. The flag is captured by reference, so
    // clearing it later lets the same writer succeed.
    settings->SetFileWriter(SettingsFileWriter([&](int descriptor, const unsigned char* data, std::size_t size) {
        ++attempts;
        if (failing)
        {
            errno = ENOSPC;
            return static_cast<ssize_t>(-1);
        }
        return ::write(descriptor, data, size);
    }));

    ModifiedSettingsSaver saver;
    const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    EXPECT_FALSE(saver.SaveIfModified(settings.get(), start));
    EXPECT_EQ(attempts.load(), 0) << "an unmodified record is not written";

    // Flipping the current value makes a real change whatever the loaded default is.
    settings->SetAutoPair(!settings->GetAutoPair());
    KalvoTest::LogCapture log;
    EXPECT_FALSE(saver.SaveIfModified(settings.get(), start));
    const int afterFirst = attempts.load();
    // Not compared with an exact number, since one save may call the writer more than once.
    EXPECT_GT(afterFirst, 0);
    const size_t errorsAfterFirst = log.Count("Save - ", 3);
    EXPECT_EQ(errorsAfterFirst, 1u);

    // Ticks within the interval do not try again.
    for (int tick = 1; tick < 1000; ++tick)
    {
        EXPECT_FALSE(saver.SaveIfModified(settings.get(), start + milliseconds(tick)));
    }
    // An unchanged count shows that the waiting saver never reached the writer, rather than
    // failing there quietly.
    EXPECT_EQ(attempts.load(), afterFirst);
    EXPECT_EQ(log.Count("Save - ", 3), errorsAfterFirst);

    failing = false;
    // Exactly one interval after the failed attempt is already late enough to retry.
    EXPECT_TRUE(saver.SaveIfModified(settings.get(), start + ModifiedSettingsSaver::s_RetryInterval));
    EXPECT_FALSE(settings->IsModifiedSinceLastSave());
    // After a success the next change is saved at once.
    settings->SetAutoPair(!settings->GetAutoPair());
    EXPECT_TRUE(saver.SaveIfModified(settings.get(), start + ModifiedSettingsSaver::s_RetryInterval + milliseconds(1)));
}
} // namespace
