// Calls that start or stop a part of the library, or wait for one of its
// threads, made from OnLog on the threads behind a dongle and on the device
// workers: a dongle's receive thread while the engine owns the dongle
// library, the Veldra glove's start-up worker and the glove unpair worker of
// a glove behind that dongle, and the firmware update's bootloader and
// firmware upload workers. Each answers the refusal at once and changes
// nothing; the process goes on. Through the exported functions, as an
// application calls them.
//
// The dongle library's events thread and the engine's embedded bridge thread
// have no row: neither writes a line that reaches OnLog. The transfer
// completions the events thread runs write only to a dongle's own log entry,
// which discards its lines, and its hot-plug callback writes none; the
// bridge's upkeep writes none either.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Devices/Command/GloveUnpair.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/Gloves/Veldra/VeldraGlove.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraSdk.h"
#include "tests/SDKBase/Api/BootloaderBridge.h"
#include "tests/Embedded/support/EmbeddedDongleScript.h"
#include "tests/Embedded/support/FakeUsbBackend.h"
#include "tests/Embedded/support/ScriptedResponder.h"
#include "tests/HubraLite/Devices/Firmware/FirmwareTestSupport.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/SDKBase/Api/GuardedCallsSupport.h"
#include "tests/support/TestSupport.h"

namespace GuardedCallsOnDongleThreadsTests
{
namespace
{
using namespace GuardedCallsSupport;
namespace Definitions = HubraLite::Definitions;
namespace LibraryData = HubraLite::Devices::LibraryData;

constexpr uint32_t s_Dongle = 0x0000D00F;
constexpr uint32_t s_Glove = 0x21324354;
constexpr uint8_t s_LeftHand = 2;
// A receiver dongle of the current revision, answering as one whose
// firmware needs no board-type answer.
constexpr uint8_t s_DongleBoardType = 73;
constexpr uint16_t s_DongleFirmware = 0x0319;
// A Veldra glove of the first generation on the left hand, as its
// information packet names it: known without a board-type answer.
constexpr uint8_t s_VeldraLeftBoardType = 204;
// The sub-packets of the dongle's own endpoint and of a glove's.
constexpr uint8_t s_DongleIn = 0x81;
constexpr uint8_t s_DongleReconnect = 22;
constexpr uint8_t s_GloveInfoRequest = 0x10;

// A call on a thread of its own, started now; Finish waits for its return
// and ends the process when it does not come.
//
// Threads: started and finished by the test thread; the flag is atomic.
class CallOnItsOwnThread
{
public:
    explicit CallOnItsOwnThread(std::function<void()> call)
        : m_Thread([this, call = std::move(call)] {
              call();
              m_Returned = true;
          })
    {
    }
    ~CallOnItsOwnThread() { Finish("a call of the test"); }

    void Finish(const std::string& what)
    {
        if (!m_Thread.joinable())
        {
            return;
        }
        if (!KalvoTest::WaitUntil([this] { return m_Returned.load(); }))
        {
            m_Thread.detach();
            KalvoApiTest::EndBecauseItHangs(what);
        }
        m_Thread.join();
    }

private:
    std::atomic<bool> m_Returned{false};
    std::thread m_Thread;
};

// The engine owns the dongle library; the test plugs a scripted dongle with
// a Veldra glove on its left hand that does not answer the requests for its
// information, so that the glove appears when the test sends that
// information itself. The script outlives the library.
//
// Threads: the test thread; the script answers on the backend's events
// thread under its own lock.
class EveryGuardedCallBehindADongle : public EveryGuardedCallWhileTheEngineOwnsTheDongleLibrary
{
protected:
    void TearDown() override
    {
        m_Backend->setOutSubmitError(0);
        EveryGuardedCallWhileTheEngineOwnsTheDongleLibrary::TearDown();
        m_Backend->setResponder(nullptr);
    }

    // Plugs the dongle and waits until the engine has asked for the glove's
    // information: the engine knows the glove is on the dongle from then on.
    void PlugTheDongle()
    {
        KalvoTest::EmbeddedDongleScript::Glove glove;
        glove.id = s_Glove;
        glove.boardType = s_VeldraLeftBoardType;
        glove.answersInfo = false;
        m_Dongle.SetGlove(s_LeftHand, glove);
        m_Dongle.Plug(*m_Backend);
        ASSERT_TRUE(KalvoTest::WaitUntil([this] {
            for (const KalvoFake::SentRequest& request : m_Dongle.Sent())
            {
                if (request.endpoint == KalvoTest::EmbeddedDongleScript::OutEndpoint(s_LeftHand) &&
                    request.bytes.size() >= 2 && request.bytes[1] == s_GloveInfoRequest)
                {
                    return true;
                }
            }
            return false;
        })) << "the engine never asked for the glove's information";
    }

    // The name the dongle's receive thread takes once it parses packets.
    static std::string ReceiveThreadName()
    {
        char name[16];
        std::snprintf(name, sizeof name, "E_%08X_P", s_Dongle);
        return name;
    }

    KalvoTest::EmbeddedDongleScript m_Dongle{s_Dongle, s_DongleBoardType, s_DongleFirmware};
};

// Every guarded call, the dongle library's lifecycle included, from OnLog on
// the dongle's receive thread (the engine's line about a reconnect the dongle
// reports), on the Veldra glove's start-up worker (its sensors cannot be
// enabled: the USB submissions fail for the moment) and on the glove unpair
// worker (its sensors cannot be stopped, likewise): each is refused, and the
// engine, the components and the dongle library run on unchanged.
TEST_F(EveryGuardedCallBehindADongle, IsRefusedOnTheReceiveThreadAndTheGloveWorkers)
{
    ASSERT_NO_FATAL_FAILURE(PlugTheDongle());
    Check("OnLog on the dongle's receive thread", [&] {
        Arm("OnReconnect D:", ReceiveThreadName(), [] { AnswerEveryGuardedCall(); });
        std::vector<uint8_t> reconnect(10, 0);
        reconnect[0] = 10;
        reconnect[1] = s_DongleReconnect;
        m_Backend->deliver(m_Dongle.Device(), s_DongleIn, reconnect);
    });
    // The USB submissions fail until the worker has written its line: the
    // glove's start-up, run again, then goes through.
    const auto answerThenLetThrough = [this] {
        AnswerEveryGuardedCall();
        m_Backend->setOutSubmitError(0);
    };
    Check("OnLog on the Veldra glove's start-up worker", [&] {
        m_Backend->setOutSubmitError(LIBUSB_ERROR_IO);
        Arm("failed to set lumar sensor enabled", HubraLite::Devices::Gloves::VeldraGlove::InitGlove::s_WorkerThreadName,
            answerThenLetThrough);
        m_Backend->deliver(m_Dongle.Device(), KalvoTest::EmbeddedDongleScript::InEndpoint(s_LeftHand),
                           KalvoFake::infoPacket(16, s_Glove, s_VeldraLeftBoardType, 0x0301, 1, "glove"));
    });
    Check("OnLog on the glove unpair worker", [&] {
        m_Backend->setOutSubmitError(LIBUSB_ERROR_IO);
        Arm("failed to set lumar running", HubraLite::Devices::Command::GloveUnpair::s_WorkerThreadName,
            answerThenLetThrough);
        bool unpaired = false;
        ReturnsOrEnd([&] { HubraSdk_UnpairGlove(s_Glove, &unpaired); },
                     "an unpairing whose log line called into the library");
    });
}

// The device the firmware updates: a dongle whose firmware and bootloader
// are older than the packages of the test's firmware tree.
constexpr uint32_t s_UpdatedDongle = 0xD1;
constexpr uint64_t s_UpdatedDongleSerial = 0xAB12;

using KalvoApiTest::BootloaderBridge;

// The engine connected with a firmware tree holding a newer bootloader and
// firmware for the dongle and a stand-in for the upload tool; the dongle has
// been checked against the tree.
//
// Threads: the test thread; the tool runs as the upload workers' child
// processes.
class EveryGuardedCallDuringAFirmwareUpdate : public EveryGuardedCall
{
protected:
    void SetUp() override
    {
        m_Tree.Add("BootloaderT2", "bootloaderTTwo_001_002.zip");
        m_Tree.Add("T2", "T2FW_dongle_1700000000_u0105_release.zip");
        // No device comes back after the upload: the update ends soon after.
        m_Tree.SetReconnectTimeout(0.01);
        ASSERT_NO_FATAL_FAILURE(EveryGuardedCall::SetUp());
        auto bridge = std::make_unique<BootloaderBridge>();
        BootloaderBridge* sender = bridge.get();
        ASSERT_NE(Connection().GetDeviceService(), nullptr);
        ASSERT_TRUE(Connection().GetDeviceService()->AddLibraryBridge(std::move(bridge)));
        Arm("Bootloader update available", "Devices", [] {});
        ASSERT_TRUE(sender->Send(std::make_unique<LibraryData::DeviceConnect>(
            s_UpdatedDongle, s_UpdatedDongleSerial, 0, Definitions::DeviceClassType::Dongle,
            Definitions::DeviceFamilyType::Tarvi2, Definitions::Side::Invalid, false)));
        const Definitions::Version bootloader(1, 0, 0);
        const Definitions::Version firmware(1, 4, 0);
        const Definitions::Timestamp timestamp;
        ASSERT_TRUE(sender->Send(std::make_unique<LibraryData::DeviceInfo>(s_UpdatedDongle, nullptr, 0, &bootloader,
                                                                           &firmware, &timestamp)));
        ASSERT_TRUE(KalvoTest::WaitUntil([] { return s_Line.done.load(); }))
            << "the dongle was not checked against the firmware tree";
    }

    KalvoTest::FirmwareTree m_Tree{"Firmware"};
    KalvoTest::FakeUploadTool m_Tool;
};

// Every guarded call from OnLog on the bootloader upload worker and on the
// firmware upload worker of one update (each on its line about the upload
// it finished): each is refused, the update goes on to its end, and the
// engine and the components run on unchanged. The firmware's upload is
// held until its line is armed.
TEST_F(EveryGuardedCallDuringAFirmwareUpdate, IsRefusedOnTheUploadWorkers)
{
    std::unique_ptr<CallOnItsOwnThread> update;
    Check("OnLog on the bootloader upload worker", [&] {
        Arm("Bootloader updated successfully", "Bootloader", [this] {
            AnswerEveryGuardedCall();
            m_Tool.Hold();
        });
        update = std::make_unique<CallOnItsOwnThread>([] {
            bool updated = false;
            char message[256];
            HubraSdk_UpdateFirmware(s_UpdatedDongle, &updated, message);
        });
    });
    Check("OnLog on the firmware upload worker", [&] {
        ASSERT_TRUE(KalvoTest::WaitUntil([this] { return m_Tool.IsHolding(2); }));
        Arm("Firmware updated successfully", "Firmware", [] { AnswerEveryGuardedCall(); });
        m_Tool.Release();
    });
    m_Tool.Release();
    update->Finish("a firmware update whose log lines called into the library");
    EXPECT_EQ(m_Tool.Runs().size(), 2u);
}
} // namespace
} // namespace GuardedCallsOnDongleThreadsTests
