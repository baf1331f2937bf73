/*
 * Checks how FirmwareUpdater picks firmware and bootloader packages by file name, and how it runs
 * the nrfutil upload tool and reads the outcome. The lookup tests build directories of empty
 * files, since the names carry what is read, and compare what the scan returns. The upload tests
 * script a fake tool with an exit status, error text, a signal or a hang, then compare the result,
 * the arguments the tool got and the log lines. Uploads that might not end run on a thread of
 * their own; a held tool has to be ended or released before that thread can be joined.
 */
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Devices/Firmware/FirmwareUpdater.h"
#include "tests/HubraLite/Devices/Firmware/FirmwareTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::TimestampInfo;
using HubraLite::Definitions::Version;
using HubraLite::Devices::FirmwareFileInfo;
using HubraLite::Devices::FirmwareUpdater;
using HubraLite::Devices::FirmwareUploadResult;

// An upload on a thread of its own, so that a test can tell whether it ends
// in time; the thread is joined when the test lets the tool go.
//
// Threads: the upload thread writes the result before it sets the flag
// (atomic); the test reads the result only after it saw the flag.
class UploadOnAThread
{
public:
    // The upload starts as soon as the object is built, so the fake tool must be scripted before
    // that. The path is captured by value and stays valid for the thread however long the upload
    // takes.
    UploadOnAThread(unsigned long serial, const std::string& path, double timeLimitSeconds = 300.0)
        : m_Thread([this, serial, path, timeLimitSeconds] {
              m_Result = FirmwareUpdater::UploadFileToHardware(serial, path, nullptr, timeLimitSeconds);
              m_Done.store(true);
          })
    {
    }
    // Blocks until the upload returns. A test that leaves its scope early while the tool still
    // hangs would wait here too.
    ~UploadOnAThread() { m_Thread.join(); }

    // Can be asked again after a false answer, because waiting changes nothing: the flag only ever
    // goes from false to true.
    bool EndsInTime() const { return KalvoTest::WaitUntil([&] { return m_Done.load(); }); }
    FirmwareUploadResult GetResult() const { return m_Result; }

private:
    FirmwareUploadResult m_Result = FirmwareUploadResult::UploadFailed;
    std::atomic<bool> m_Done{false};
    // Declared last because members are initialised in this order: the thread writes m_Result and
    // m_Done, so both must exist before it starts.
    std::thread m_Thread;
};

// Takes over the raw pointer a lookup returns, so that it is deleted even when an assertion leaves
// the test early. A null pointer stays null and can still be compared with nullptr.
std::unique_ptr<FirmwareFileInfo> Own(FirmwareFileInfo* info)
{
    return std::unique_ptr<FirmwareFileInfo>(info);
}

// A directory of the test holding empty files with the names; its path.
std::string DirectoryWith(const std::string& name, const std::vector<std::string>& files)
{
    const std::string directory = KalvoTest::TempRoot() + "/" + name;
    // A directory that already exists is no error, but its old files stay and would take part in
    // the scan. The tests therefore give each directory a name of its own.
    std::filesystem::create_directories(directory);
    for (const std::string& file : files)
    {
        std::ofstream(directory + "/" + file).close();
    }
    return directory;
}

TEST(FirmwareUpdater, PackageNamesGiveTheirVersionsAndTimes)
{
    // The name gives the time in seconds since 1970 and the version as two digits each: u0105 is
    // read as major 01 and minor 05, which makes 1.5.0.
    const std::string t2 = DirectoryWith("t2", {"T2FW_glove_1700000000_u0105_release.zip"});
    auto firmware = Own(FirmwareUpdater::FindLatestFirmwareFileInDirectory(t2, FirmwareUpdater::s_FirmwareTarviTwoPattern));
    ASSERT_NE(firmware, nullptr);
    EXPECT_EQ(firmware->GetVersion(), Version(1, 5, 0));
    EXPECT_EQ(firmware->GetFile(), "T2FW_glove_1700000000_u0105_release.zip");
    EXPECT_EQ(firmware->GetFullPath(), t2 + "/T2FW_glove_1700000000_u0105_release.zip");
    // 2023-11-14 22:13:20 UTC.
    const TimestampInfo time = firmware->GetTimestamp().ToTimestampInfo();
    EXPECT_EQ(time.GetYear(), 2023u);
    EXPECT_EQ(time.GetMonth(), 11);
    EXPECT_EQ(time.GetDay(), 14);
    EXPECT_EQ(time.GetHour(), 22);
    EXPECT_EQ(time.GetMinute(), 13);

    // Here the version stands in the name with dots, and the part after the last underscore
    // becomes the tag, without the "-rc" before it. Such a name holds no time, so the timestamp
    // stays 0. The second file has version 0.0.0 and must not be chosen.
    const std::string t3 = DirectoryWith("t3", {"T3FW_v2.1.4-rc_a1b2c3d.zip", "T3FW_v0.0.0_1234567.zip"});
    auto tarviThree = Own(
        FirmwareUpdater::FindLatestFirmwareFileInDirectoryTarviThree(t3, FirmwareUpdater::s_FirmwareTarviThreePattern));
    ASSERT_NE(tarviThree, nullptr);
    EXPECT_EQ(tarviThree->GetVersion(), Version(2, 1, 4));
    EXPECT_EQ(tarviThree->GetVersion().GetTag(), "a1b2c3d");
    EXPECT_EQ(tarviThree->GetTimestamp().GetTime(), 0u);

    struct BootloaderCase
    {
        const char* file;
        uint32_t major;
    };
    // The last number of the name becomes the major version and is read with the prefixes of C:
    // 105 is decimal, 010 is octal and gives 8, 0x1 is hexadecimal and gives 1.
    const BootloaderCase bootloaders[] = {
        {"bootloaderLumar_001_105.zip", 105}, {"bootloaderLumar_001_010.zip", 8}, {"bootloaderLumar_001_0x1.zip", 1}};
    int index = 0;
    for (const BootloaderCase& c : bootloaders)
    {
        // One directory per file, because a scan returns a single package and the cases would
        // otherwise compete with each other.
        const std::string directory = DirectoryWith("boot" + std::to_string(index++), {c.file});
        auto bootloader = Own(
            FirmwareUpdater::FindLatestBootloaderFileInDirectory(directory, FirmwareUpdater::s_BootloaderVeldraPattern));
        ASSERT_NE(bootloader, nullptr) << c.file;
        EXPECT_EQ(bootloader->GetVersion(), Version(c.major, 0, 0)) << c.file;
    }
}

TEST(FirmwareUpdater, ScansChooseTheNewestAndRefuseZeroes)
{
    // Text around the package name still matches; a number of 0 never counts.
    const std::string t2 = DirectoryWith(
        "scan", {"old-T2FW_x_1600000000_u0104_a.zip.bak", "T2FW_x_1700000000_u0105_b.zip", "T2FW_x_1800000000_u0000_c.zip",
                 "T2FW_x_1500000000_u0103.zip", "unrelated.txt"});
    // Of the files with a version above 0, the expected one has both the latest time and the
    // highest version, so this check holds whichever of the two decides. The file with time
    // 1800000000 is later still but has version 0 and drops out.
    auto latest = Own(FirmwareUpdater::FindLatestFirmwareFileInDirectory(t2, FirmwareUpdater::s_FirmwareTarviTwoPattern));
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->GetFile(), "T2FW_x_1700000000_u0105_b.zip");

    // The refused file is now alone in its directory: the scan returns null and does not fall back
    // on it.
    const std::string zero = DirectoryWith("zero", {"T2FW_x_1800000000_u0000_c.zip"});
    EXPECT_EQ(FirmwareUpdater::FindLatestFirmwareFileInDirectory(zero, FirmwareUpdater::s_FirmwareTarviTwoPattern),
              nullptr);
    const std::string t3zero = DirectoryWith("t3zero", {"T3FW_v0.0.0_1234567.zip"});
    EXPECT_EQ(FirmwareUpdater::FindLatestFirmwareFileInDirectoryTarviThree(t3zero,
                                                                          FirmwareUpdater::s_FirmwareTarviThreePattern),
              nullptr);
    // A group that is no number is skipped, not fatal.
    const std::string odd = DirectoryWith("odd", {"bootloaderLumar_001_abc.zip"});
    EXPECT_EQ(FirmwareUpdater::FindLatestBootloaderFileInDirectory(odd, FirmwareUpdater::s_BootloaderVeldraPattern),
              nullptr);
    // A directory that does not exist gives null, just like one without a usable package; an
    // exception would fail the test.
    EXPECT_EQ(FirmwareUpdater::FindLatestBootloaderFileInDirectory(KalvoTest::TempRoot() + "/missing",
                                                                   FirmwareUpdater::s_BootloaderVeldraPattern),
              nullptr);
}

TEST(FirmwareUpdater, FamiliesAndClassesNameTheirDirectoriesAndPatterns)
{
    struct Case
    {
        DeviceFamilyType family;
        DeviceClassType deviceClass;
        const char* directory;
        const char* prefix;
    };
    // A null prefix marks a pair without firmware. Tarvi3 gloves and dongles share a prefix but
    // not a directory, while the Veldra dongle shares both with the VeldraProPrecisionHaptics
    // glove, so neither the family nor the class alone decides.
    const Case cases[] = {
        {DeviceFamilyType::Tarvi1, DeviceClassType::Glove, "T1", "T1FW_"},
        {DeviceFamilyType::TarviX, DeviceClassType::Dongle, "T2", "T2FW_"},
        {DeviceFamilyType::Tarvi3, DeviceClassType::Dongle, "T3Dongle", "T3FW_"},
        {DeviceFamilyType::Tarvi3, DeviceClassType::Glove, "T3", "T3FW_"},
        {DeviceFamilyType::Veldra, DeviceClassType::Glove, "Lumar", "LTFW_"},
        {DeviceFamilyType::Veldra, DeviceClassType::Dongle, "LumarPro", "LPFW_"},
        {DeviceFamilyType::VeldraProPrecisionHaptics, DeviceClassType::Glove, "LumarPro", "LPFW_"},
        {DeviceFamilyType::Tarvi3, DeviceClassType::Glongle, "", nullptr},
        {DeviceFamilyType::Veldra, DeviceClassType::Unknown, "", nullptr},
        {DeviceFamilyType::Unknown, DeviceClassType::Glove, "", nullptr},
    };
    for (const Case& c : cases)
    {
        // Filled beforehand so that a failed lookup has to clear it: for the pairs without
        // firmware the check below expects an empty directory, not the old text.
        std::string directory = "stale";
        std::string pattern = "stale";
        const bool hasDirectory = FirmwareUpdater::TryGetFirmwareDirectory(c.family, c.deviceClass, directory);
        EXPECT_EQ(hasDirectory, c.prefix != nullptr);
        EXPECT_EQ(directory, c.directory);
        if (c.prefix != nullptr)
        {
            ASSERT_TRUE(FirmwareUpdater::TryGetFirmwarePattern(c.family, c.deviceClass, pattern));
            // Searching backwards from position 0 can only match at the very start, so this asks
            // whether the pattern begins with the prefix.
            EXPECT_EQ(pattern.rfind(c.prefix, 0), 0u) << pattern;
        }
    }
    std::string bootloader;
    EXPECT_TRUE(FirmwareUpdater::TryGetBootloaderDirectory(DeviceFamilyType::VeldraPro, bootloader));
    EXPECT_EQ(bootloader, "BootloaderLumar");
    // The string still holds "BootloaderLumar" from the call before, so the empty value checked
    // next shows that a refused family clears it.
    EXPECT_FALSE(FirmwareUpdater::TryGetBootloaderDirectory(DeviceFamilyType::Unknown, bootloader));
    EXPECT_EQ(bootloader, "");
}

TEST(FirmwareUpdater, LookupsNeedTheBaseDirectoryAtStart)
{
    KalvoTest::FirmwareTree tree("NoFirmwareYet");
    // The base directory must be gone before the availability is computed, as that call decides
    // whether later lookups search at all.
    std::filesystem::remove_all(tree.GetBase());
    {
        KalvoTest::LogCapture log;
        FirmwareUpdater::UpdateFirmwareUpdateAvailability();
        EXPECT_FALSE(FirmwareUpdater::IsFirmwareUpdatingAvailable());
        EXPECT_TRUE(log.Contains("No available firmware files found, firmware updating will be disabled"));
    }
    tree.Add("Lumar", "LTFW_glove_1700000000_u0105_release.zip");
    // Created later: not seen until the availability is computed again.
    EXPECT_EQ(FirmwareUpdater::GetFirmwareFileInfo(DeviceFamilyType::Veldra, DeviceClassType::Glove), nullptr);
    // Adding the package brought the base directory back, but the earlier answer is kept until
    // this call. The same lookup that gave null just before now finds the package.
    FirmwareUpdater::UpdateFirmwareUpdateAvailability();
    EXPECT_TRUE(FirmwareUpdater::IsFirmwareUpdatingAvailable());
    auto glove = Own(FirmwareUpdater::GetFirmwareFileInfo(DeviceFamilyType::Veldra, DeviceClassType::Glove));
    ASSERT_NE(glove, nullptr);
    EXPECT_EQ(glove->GetDirectory(), tree.GetBase() + "/Lumar");
    KalvoTest::LogCapture log;
    // A Veldra dongle looks in LumarPro, and only Lumar was added to the tree. The base directory
    // is there, so the lookup gets as far as the missing directory and logs it.
    EXPECT_EQ(FirmwareUpdater::GetFirmwareFileInfo(DeviceFamilyType::Veldra, DeviceClassType::Dongle), nullptr);
    EXPECT_TRUE(log.Contains("Could not find firmware directory"));
    EXPECT_EQ(FirmwareUpdater::GetBootloaderFileInfo(DeviceFamilyType::Veldra), nullptr);
    EXPECT_TRUE(log.Contains("Could not find bootloader directory"));
}

TEST(FirmwareUpdater, UploadPassesTheSixArgumentsAndReadsTheOutcome)
{
    KalvoTest::FakeUploadTool tool;
    // A space and both kinds of quotes must reach the tool unchanged as one argument, which
    // splitting or quoting by a shell could spoil. Nothing is created at this path; the tool is
    // run all the same.
    const std::string path = KalvoTest::TempRoot() + "/a dir/with 'quote\"/LPFW_x_1700000000_u0105.zip";

    tool.Answer(0, "");
    EXPECT_EQ(FirmwareUpdater::UploadFileToHardware(0xAB, path), FirmwareUploadResult::UploadSucceeded);
    const auto runs = tool.Runs();
    ASSERT_EQ(runs.size(), 1u);
    // The serial number is passed in upper-case hexadecimal without prefix or padding: 0xAB
    // becomes "AB".
    EXPECT_EQ(runs[0], (std::vector<std::string>{"dfu", "serial", "-pkg", path, "-snr", "AB"}));

    struct Case
    {
        const char* name;
        int status;
        const char* standardError;
        FirmwareUploadResult result;
    };
    // The upload counts as already current only when the status is not 0 and the error text
    // contains "bootloader version is too low". "the version is too low" is an ordinary failure,
    // and with status 0 the text does not matter.
    const Case cases[] = {
        {"failure", 1, "Error: no device", FirmwareUploadResult::UploadFailed},
        {"too low without bootloader", 1, "the version is too low", FirmwareUploadResult::UploadFailed},
        {"bootloader current", 2, "Error: bootloader version is too low to update",
         FirmwareUploadResult::UploadAlreadyCurrent},
        {"success with noise", 0, "bootloader version is too low", FirmwareUploadResult::UploadSucceeded},
    };
    for (const Case& c : cases)
    {
        tool.Answer(c.status, c.standardError);
        EXPECT_EQ(FirmwareUpdater::UploadFileToHardware(0x1000F, path), c.result) << c.name;
    }
    EXPECT_EQ(tool.Runs().back().back(), "1000F");

    // Ending by a signal outranks what was scripted before: neither status 0 nor the bootloader
    // text may turn this run into a success or an already current device.
    tool.Answer(0, "bootloader version is too low");
    tool.DieBySignal();
    EXPECT_EQ(FirmwareUpdater::UploadFileToHardware(1, path), FirmwareUploadResult::UploadFailed);
    tool.Uninstall();
    EXPECT_EQ(FirmwareUpdater::UploadFileToHardware(1, path), FirmwareUploadResult::UploadFailed);
}
} // namespace

// One line tells how each run of the tool ended: its exit status (with the
// last line of its error text), its signal, or that it is missing.
TEST(FirmwareUpdater, HowTheToolEndedIsLoggedInOneLine)
{
    KalvoTest::FakeUploadTool tool;
    const std::string path = KalvoTest::TempRoot() + "/LPFW_x_1700000000_u0105.zip";
    struct Case
    {
        const char* name;
        // Sets the tool up for the case. It runs inside the loop, not when the table is built, so
        // the cases cannot overwrite each other's script.
        std::function<void()> script;
        FirmwareUploadResult result;
        const char* line;
    };
    const Case cases[] = {
        {"success", [&] { tool.Answer(0, ""); }, FirmwareUploadResult::UploadSucceeded,
         "nrfutil finished the upload to device AB (exit status 0)"},
        {"failure", [&] { tool.Answer(3, "progress\nError: no device found\n\n"); },
         FirmwareUploadResult::UploadFailed,
         "nrfutil failed the upload to device AB with exit status 3: Error: no device found"},
        {"current", [&] { tool.Answer(1, "Error: bootloader version is too low"); },
         FirmwareUploadResult::UploadAlreadyCurrent, "nrfutil found the bootloader of device AB current (exit status 1)"},
        {"signal", [&] { tool.DieBySignal(); }, FirmwareUploadResult::UploadFailed,
         "nrfutil was ended by signal 9 (SIGKILL) during the upload to device AB"},
        {"missing", [&] { tool.Uninstall(); }, FirmwareUploadResult::UploadFailed,
         "The firmware upload tool nrfutil was not found on the search path (PATH)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Puts the tool back and clears the answer of the case before, so that a case does not
        // depend on its place in the table, even after one that removed the tool.
        tool.Install();
        tool.Answer(0, "");
        c.script();
        // Opened only after the script has run, so the counts below cover the upload alone.
        KalvoTest::LogCapture log;
        EXPECT_EQ(FirmwareUpdater::UploadFileToHardware(0xAB, path), c.result);
        EXPECT_EQ(log.Count(std::string("UploadFileToHardware - ") + c.line), 1u);
        // The start and the end.
        EXPECT_EQ(log.Count("UploadFileToHardware - "), 2u);
    }
}

// A tool that hangs is killed, with what it started, at the time limit.
// The tool is still held when the limit comes, so only the kill ends it; the
// process it started in its group goes with it.
TEST(FirmwareUpdater, AHungToolIsKilledAtTheTimeLimit)
{
    KalvoTest::FakeUploadTool tool;
    tool.Hold();
    KalvoTest::LogCapture log;
    {
        // The inner scope joins the upload thread before the log and the runs are counted.
        UploadOnAThread upload(0xAB, KalvoTest::TempRoot() + "/package.zip", 0.5);
        // Kept instead of asserted at once: a failed assertion here would leave the scope and join
        // the thread while the tool is still held.
        const bool inTime = upload.EndsInTime();
        // The group is looked at before anything else may end it.
        ASSERT_EQ(tool.HeldProcesses().size(), 1u);
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return tool.HeldProcessesHaveEnded(); }));
        // Must come after the check that the held processes have ended; released earlier, they
        // could have ended by themselves and the check would prove nothing.
        tool.Release();
        ASSERT_TRUE(inTime);
        EXPECT_EQ(upload.GetResult(), FirmwareUploadResult::UploadFailed);
    }
    EXPECT_EQ(log.Count("nrfutil did not finish the upload to device AB within 0.5 s and was stopped", 3), 1u);
    // A tool stopped at the limit is not started a second time.
    EXPECT_EQ(tool.Runs().size(), 1u);
}

// A tool that leaves a process behind, holding its output open, and one that
// writes megabytes of error text: neither keeps the upload waiting.
TEST(FirmwareUpdater, NeitherAProcessLeftBehindNorMuchErrorTextHoldsTheUploadUp)
{
    KalvoTest::FakeUploadTool tool;
    // 4 MiB is far more than a pipe normally holds. If the text were not read while the tool runs,
    // the tool would block in its write and never exit.
    tool.Answer(0, std::string(4 * 1024 * 1024, 'x'));
    // While this process keeps the output open, a reader never sees its end. The upload must
    // therefore go by the exit of the tool and not wait for the output to close.
    tool.LeaveProcessBehind();
    UploadOnAThread upload(0xAB, KalvoTest::TempRoot() + "/package.zip");
    // Not an ASSERT, so that the process left behind is killed even if this fails; otherwise the
    // join could wait as long as that process lives.
    EXPECT_TRUE(upload.EndsInTime());
    // What was left behind goes, so that a waiting upload ends as well.
    tool.KillLeftBehind();
    ASSERT_TRUE(upload.EndsInTime());
    EXPECT_EQ(upload.GetResult(), FirmwareUploadResult::UploadSucceeded);
}

// A host that ignores SIGCHLD would have the kernel throw the tool's status
// away: the outcome is still the tool's own, and the host keeps its setting.
TEST(FirmwareUpdater, TheToolsStatusCountsWhileTheHostIgnoresSIGCHLD)
{
    KalvoTest::FakeUploadTool tool;
    KalvoTest::IgnoredChildSignals ignored;
    // The two runs need different outcomes, one from status 0 and one from status 1, so a fixed
    // result used in place of a lost status could not pass both.
    tool.Answer(0, "");
    EXPECT_EQ(FirmwareUpdater::UploadFileToHardware(0xAB, "package.zip"), FirmwareUploadResult::UploadSucceeded);
    tool.Answer(1, "Error: bootloader version is too low");
    EXPECT_EQ(FirmwareUpdater::UploadFileToHardware(0xAB, "package.zip"), FirmwareUploadResult::UploadAlreadyCurrent);
    EXPECT_TRUE(KalvoTest::IgnoredChildSignals::AreIgnored());
}
