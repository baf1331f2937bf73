// The BLE service base, its commands and the BLE bridge over a scripted
// service that the test pumps on its own thread.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Devices/BLEService/BLEBridge.h"
#include "HubraLite/Devices/BLEService/IBLEService.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "tests/HubraLite/Devices/HID/HidDescriptors.h"
#include "tests/HubraLite/Devices/HID/RecordSink.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
using HubraLite::ByteStream;
using HubraLite::CommandResult;
using HubraLite::ICommand;
using HubraLite::Definitions::Side;
using HubraLite::Devices::LibraryBridge::BLEBridge;
using HubraLite::Devices::LibraryBridge::ReportIDToIndex;
using HubraLite::Devices::LibraryBridge::ReportIndexToID;
using HubraLite::Devices::LibraryData::DeviceConnect;
using HubraLite::Devices::LibraryData::LibraryDataType;
using HubraLite::Devices::HID::RawDevice;
using namespace HubraLite::Devices::BLEService;
using namespace KalvoTest::Hid;
using KalvoTest::LogCapture;
using KalvoTest::RecordSink;
using Bytes = std::vector<uint8_t>;

// Lower case, the form the bridge and the commands work with, although the scripted service lists
// the same device in upper case.
const std::string s_Address = "aa:bb:cc:dd:ee:ff";
// The last four bytes of the address, cc dd ee ff, read with the first of them highest; aa and bb
// do not take part.
constexpr uint32_t s_ID = 0xCCDDEEFF;

ByteStream Stream(const Bytes& bytes)
{
    return ByteStream(bytes);
}

// A BLE service whose commands run when the test pumps it.
//
// Threads: the test thread alone, apart from the queue's own lock.
class ScriptedBLEService final : public IBLEService
{
public:
    // Upper case on purpose: the tests expect the connect to arrive as s_Address, so the case has
    // to be folded on the way.
    std::vector<std::string> paired = {"AA:BB:CC:DD:EE:FF"};
    // The bodies that reads return. A test that wants another one replaces it before it pumps.
    Bytes reportMap = GloveDescriptor();
    Bytes deviceInfo = DeviceInfoBody(0x425, 0x999);
    bool initializeFails = false;
    // Leaves write commands unfinished, so the bridge keeps seeing a write under way until the
    // test ends it.
    bool holdWrites = false;

    std::vector<std::string> connects;
    std::vector<std::string> reads;
    std::vector<unsigned int> subscriptions;
    std::vector<Bytes> writes;
    // Shared ownership keeps a held command alive after its batch is gone, so the test can finish
    // it later.
    std::vector<std::shared_ptr<ICommand>> heldWrites;

    // Runs every queued command, including those queued meanwhile.
    void Pump()
    {
        // A bound on the number of batches, so that commands which keep queueing others cannot
        // hang the test.
        for (int guard = 0; guard < 1000; ++guard)
        {
            // A fresh batch is taken each round because running one command can queue more: a
            // connection report, for example, leads the bridge to queue reads. An empty batch
            // means the chain has run out.
            auto batch = GetCommandQueue().UpdateCurrentCommandBatch();
            if (batch.empty())
            {
                return;
            }
            for (const auto& command : batch)
            {
                const bool finish = Run(command);
                // Reported as handled even when Run leaves the command unfinished, so a held write
                // does not stay in the current batch. For commands that succeed this comes before
                // Finish, so their callbacks run after the queue has been told.
                GetCommandQueue().HandledCurrentCommandBatchCommand(command);
                if (finish)
                {
                    command->Finish(CommandResult::Succeeded);
                }
            }
        }
    }

    void Notify(const std::string& address, unsigned int index, const Bytes& value)
    {
        for (IBLEServiceListener* listener : GetListeners())
        {
            // Each listener gets a stream of its own, so one that reads from it does not use up
            // the bytes of the next.
            listener->OnCharacteristicChanged(address, BLEBridge::s_HIDServiceUUID, BLEBridge::s_ReportUUID, index,
                                              Stream(value));
        }
    }
    // Calls the listeners directly on the caller's thread. Whatever they queue in response waits
    // for the next batch, so a test that calls this itself has to pump afterwards.
    void ChangeConnection(const std::string& address, BLEServiceConnectionState state)
    {
        for (IBLEServiceListener* listener : GetListeners())
        {
            listener->OnDeviceConnectionChanged(address, state);
        }
    }

private:
    // False: the command is left unfinished.
    bool Run(const std::shared_ptr<ICommand>& command)
    {
        // The type id picks the branch, and the static casts below rely on it matching the
        // command's class. A type without a branch, such as a successful initialize, falls through
        // and is finished as succeeded.
        const uint32_t type = command->GetTypeID();
        if (type == BLEServiceCommandInitialize::s_UniqueID && initializeFails)
        {
            // Finished here with its own result; returning false keeps Pump from finishing it a
            // second time as succeeded.
            command->Finish(CommandResult::Failed);
            return false;
        }
        if (type == BLEServiceCommandGetPairedDevices::s_UniqueID)
        {
            static_cast<BLEServiceCommandGetPairedDevices&>(*command).result = paired;
        }
        else if (type == BLEServiceCommandConnectToDevice::s_UniqueID)
        {
            const std::string address = static_cast<BLEServiceCommandConnectToDevice&>(*command).address;
            connects.push_back(address);
            // The listeners hear of the connection while the connect command is still running,
            // before Pump finishes it.
            ChangeConnection(address, BLEServiceConnectionState::Connected);
        }
        else if (type == BLEServiceCommandReadChar::s_UniqueID)
        {
            auto& read = static_cast<BLEServiceCommandReadChar&>(*command);
            // Recorded as the characteristic and its index, for example the report UUID followed
            // by "#4".
            reads.push_back(read.characteristicUUID + "#" + std::to_string(read.index));
            // Any characteristic other than the report map is answered with the device info,
            // whatever its index.
            const Bytes& value = read.characteristicUUID == BLEBridge::s_ReportMapUUID ? reportMap : deviceInfo;
            // The value is delivered twice, in the command's result and through the listeners,
            // each time as a separate stream.
            read.result = Stream(value);
            for (IBLEServiceListener* listener : GetListeners())
            {
                listener->OnCharacteristicRead(read.address, read.serviceUUID, read.characteristicUUID, read.index,
                                               Stream(value));
            }
        }
        else if (type == BLEServiceCommandSubscribeToChar::s_UniqueID)
        {
            subscriptions.push_back(static_cast<BLEServiceCommandSubscribeToChar&>(*command).index);
        }
        else if (type == BLEServiceCommandWriteChar::s_UniqueID)
        {
            auto& write = static_cast<BLEServiceCommandWriteChar&>(*command);
            // Index 2 is the vibration report in the table that ReportIndexAndIdTables checks.
            EXPECT_EQ(write.index, 2u);
            // Sized first, because ReadBytes fills a buffer that the caller provides.
            Bytes value(write.value.GetSize());
            write.value.ReadBytes(value.data(), value.size());
            writes.push_back(value);
            if (holdWrites)
            {
                heldWrites.push_back(command);
                return false;
            }
        }
        return true;
    }
};

// Installs the scripted service for a bridge with a record sink; the bridge
// releases the service when it goes.
struct BLEUnderTest
{
    // Installs the service and the sink but does not call Init, so a test can still change the
    // script, for instance initializeFails, before the bridge queues its first command.
    BLEUnderTest()
    {
        service = new ScriptedBLEService();
        IBLEService::s_BLEService = service;
        bridge = std::make_unique<BLEBridge>();
        bridge->SetDeviceService(&sink);
    }
    ~BLEUnderTest()
    {
        // Reset by hand rather than left to the member's destructor, so the next line can check
        // that the bridge released the installed service. From here on the service pointer must
        // not be used.
        bridge.reset();
        EXPECT_EQ(IBLEService::GetBLEService(), nullptr);
    }

    // Declared first and so destroyed last, because the bridge holds a pointer to it.
    RecordSink sink;
    // Not deleted here: once installed, the service is released by the bridge.
    ScriptedBLEService* service;
    std::unique_ptr<BLEBridge> bridge;
};
} // namespace

TEST(BLEServiceTest, ListenersCommandsAndTheInstalledService)
{
    EXPECT_EQ(IBLEService::GetBLEService(), nullptr);
    // Lives on the stack and is never stored in s_BLEService, so no bridge releases it.
    ScriptedBLEService service;
    BLEBridge listener;
    EXPECT_TRUE(service.RegisterListener(&listener));
    // A refused duplicate adds no second entry, which is why a single deregistration below is
    // enough to remove the listener.
    EXPECT_FALSE(service.RegisterListener(&listener));
    EXPECT_TRUE(service.DeregisterListener(&listener));
    EXPECT_FALSE(service.DeregisterListener(&listener));

    // The constructor folds the address to lower case, so later comparisons need not care how a
    // device was listed.
    BLEServiceCommandConnectToDevice connect("AA:BB");
    EXPECT_EQ(connect.address, "aa:bb");
    EXPECT_EQ(connect.GetTypeName(), "BLEServiceCommandConnectToDevice");
    EXPECT_EQ(connect.GetPriority(), 1);
    EXPECT_FALSE(connect.AllowedAsParallelCommand());
    EXPECT_TRUE(connect.IsTypeID(BLEServiceCommandConnectToDevice::s_UniqueID));
    // Nine ids in a row, three of them kept for commands nothing builds.
    EXPECT_EQ(BLEServiceCommandWriteChar::s_UniqueID - BLEServiceCommandInitialize::s_UniqueID, 7u);
    EXPECT_EQ(BLEServiceCommandSubscribeToChar::s_UniqueID - BLEServiceCommandConnectToDevice::s_UniqueID, 3u);

    std::atomic<int> callbacks{0};
    for (int i = 0; i < 2; ++i)
    {
        service.InvokeCommandAsync(
            std::make_shared<BLEServiceCommandInitialize>([&](ICommand* command) {
                // The service is not pumped before the queue is cleared, so clearing is what ends
                // both commands. The result is already set when the callback runs.
                EXPECT_EQ(command->GetResult(), CommandResult::Aborted);
                ++callbacks;
            }));
    }
    service.ClearCommandQueue();
    // Read straight after the clear without waiting, so both callbacks must have run inside
    // ClearCommandQueue.
    EXPECT_EQ(callbacks.load(), 2);

    // InvokeCommand blocks its caller until the command finishes, so a second thread has to pump
    // meanwhile.
    std::thread runner([&] {
        KalvoTest::WaitUntil([&] {
            service.Pump();
            // Checked only after Pump returns. Once the connect is recorded its command has
            // therefore been finished as well, and the runner can stop without leaving the main
            // thread blocked.
            return !service.paired.empty() && service.connects.size() == 1;
        });
    });
    EXPECT_EQ(service.InvokeCommand(std::make_shared<BLEServiceCommandConnectToDevice>("x")), CommandResult::Succeeded);
    runner.join();
}

TEST(BLEBridgeTest, ReportIndexAndIdTables)
{
    // The position in the array is the report index: flex is 0, IMU 1, vibration 2, device info 4
    // and battery 8. The remaining indices map to None.
    const RawDevice::ReportIDType ids[] = {
        RawDevice::ReportIDType::Flex,     RawDevice::ReportIDType::IMU,  RawDevice::ReportIDType::Vibration,
        RawDevice::ReportIDType::None,     RawDevice::ReportIDType::DeviceInfo, RawDevice::ReportIDType::None,
        RawDevice::ReportIDType::None,     RawDevice::ReportIDType::None, RawDevice::ReportIDType::Battery,
        RawDevice::ReportIDType::None};
    for (unsigned int index = 0; index < 10; ++index)
    {
        EXPECT_EQ(ReportIndexToID(index), ids[index]) << index;
    }
    EXPECT_EQ(ReportIDToIndex(RawDevice::ReportIDType::Battery), 8u);
    EXPECT_EQ(ReportIDToIndex(RawDevice::ReportIDType::DeviceInfo), 4u);
    // An id without an index gives all bits set. None gives the same, although several indices map
    // to it, so the two functions are not full inverses.
    EXPECT_EQ(ReportIDToIndex(RawDevice::ReportIDType::VersionInfo), 0xFFFFFFFFu);
    EXPECT_EQ(ReportIDToIndex(RawDevice::ReportIDType::None), 0xFFFFFFFFu);
}

TEST(BLEBridgeTest, AddressForms)
{
    std::array<uint8_t, 6> colon{};
    std::array<uint8_t, 6> windows{};
    EXPECT_TRUE(BLEBridge::ParseAddress("aa:bb:cc:dd:ee:ff", colon));
    // The Windows form has a prefix and no separators, yet yields the same six bytes.
    EXPECT_TRUE(BLEBridge::ParseAddress("bthle\\dev_aabbccddeeff", windows));
    EXPECT_EQ(colon, windows);
    EXPECT_EQ(BLEBridge::AddressToID(colon), s_ID);
    std::array<uint8_t, 6> bad{};
    // Parsing stops at "zz", but the bytes before it are already written: the first is 0xAA and
    // the third stays 0. After a false return the array may be partly filled.
    EXPECT_FALSE(BLEBridge::ParseAddress("aa:bb:zz", bad));
    EXPECT_EQ(bad[0], 0xAA);
    EXPECT_EQ(bad[2], 0);
}

TEST(BLEBridgeTest, InitWithoutAServiceStaysIdle)
{
    LogCapture log;
    RecordSink sink;
    BLEBridge bridge;
    // A missing device service makes Init fail, whereas a missing BLE service, in the second call
    // below, does not.
    EXPECT_FALSE(bridge.Init());
    EXPECT_EQ(log.Count("Init - No Device Service"), 1u);
    bridge.SetDeviceService(&sink);
    EXPECT_TRUE(bridge.Init());
    EXPECT_EQ(log.Count("Init - BLEEEEEEE: getting service"), 1u);
    // No initialize step is logged, as there is no service to send it to.
    EXPECT_EQ(log.Count("initialize service"), 0u);
    EXPECT_FALSE(bridge.SetLRAs(1u, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{5}));
}

TEST(BLEBridgeTest, GloveConnectsStreamsAndDisconnects)
{
    LogCapture log;
    BLEUnderTest test;
    ASSERT_TRUE(test.bridge->Init());
    // Init leaves its commands in the queue. This one call carries the whole chain, from the
    // paired list through the connect to the reads and subscriptions, since each stage is picked
    // up in a later batch.
    test.service->Pump();
    EXPECT_EQ(test.service->connects, (std::vector<std::string>{s_Address}));
    EXPECT_EQ(log.Count("OnDeviceConnected - BLEEEEEEE: " + s_Address + " Remapped 0xCCDDEEFF"), 1u);
    // The report map is read first, then the report at index 4, which is the device info.
    EXPECT_EQ(test.service->reads,
              (std::vector<std::string>{std::string(BLEBridge::s_ReportMapUUID) + "#0",
                                        std::string(BLEBridge::s_ReportUUID) + "#4"}));
    // The indices of the flex and IMU reports.
    EXPECT_EQ(test.service->subscriptions, (std::vector<unsigned int>{0, 1}));
    EXPECT_TRUE(test.sink.Visit<DeviceConnect>(LibraryDataType::DeviceConnect, s_ID, [](const DeviceConnect& c) {
        EXPECT_EQ(c.GetSide(), Side::Right);
        // No dongle stands between a BLE glove and the host, so the id is 0, and the serial number
        // is the id derived from the address.
        EXPECT_EQ(c.GetDongleID(), 0u);
        EXPECT_EQ(c.GetSerialNumber(), s_ID);
    }));

    test.service->Notify(s_Address, 0, FlexBody(std::vector<uint16_t>(10, 2048)));
    // 49 bytes in all, every one zero.
    Bytes imu(1 + 6 * 8, 0);
    test.service->Notify(s_Address, 1, imu);
    // Indices 3 and 5 map to no report id, so these valid flex bodies are dropped although the
    // glove is known. The third comes from an unknown address and is the one that logs a line. The
    // flex count therefore stays at 1.
    test.service->Notify(s_Address, 3, FlexBody(std::vector<uint16_t>(10, 2048)));
    test.service->Notify(s_Address, 5, FlexBody(std::vector<uint16_t>(10, 2048)));
    test.service->Notify("11:22:33:44:55:66", 0, FlexBody(std::vector<uint16_t>(10, 2048)));
    EXPECT_EQ(test.sink.Count(LibraryDataType::FlexData, s_ID), 1u);
    EXPECT_EQ(test.sink.Count(LibraryDataType::IMUData, s_ID), 1u);
    EXPECT_EQ(log.Count("OnCharacteristicChanged - BLEEEEEEE: Unknown device?!"), 1u);

    // A second connection report changes nothing.
    test.service->ChangeConnection(s_Address, BLEServiceConnectionState::Connected);
    // Pumped so that any reads queued by the repeated report would run and raise the count above
    // 2.
    test.service->Pump();
    EXPECT_EQ(test.service->reads.size(), 2u);

    test.service->ChangeConnection("11:22:33:44:55:66", BLEServiceConnectionState::Disconnected);
    test.service->ChangeConnection(s_Address, BLEServiceConnectionState::Disconnected);
    EXPECT_EQ(test.sink.Count(LibraryDataType::DeviceDisconnect, s_ID), 1u);
    // Counts disconnects for every id, so a record for the unknown address would show up here as a
    // second one.
    EXPECT_EQ(test.sink.CountIf([](const RecordSink::Record& record) {
                  return record.GetType() == LibraryDataType::DeviceDisconnect;
              }),
              1u);
}

TEST(BLEBridgeTest, CorruptReportMapStillReadsAndSubscribes)
{
    LogCapture log;
    BLEUnderTest test;
    // Only three bytes, too short for a usable map. The reads and subscriptions still happen, but
    // the glove is never announced to the device service.
    test.service->reportMap = {0xA1, 0x01, 0x06};
    ASSERT_TRUE(test.bridge->Init());
    test.service->Pump();
    EXPECT_EQ(log.Count("BLEEEEEEE: mapping is corrupt."), 1u);
    EXPECT_EQ(test.service->reads.size(), 2u);
    EXPECT_EQ(test.service->subscriptions.size(), 2u);
    EXPECT_EQ(test.sink.Count(LibraryDataType::DeviceConnect, s_ID), 0u);
}

TEST(BLEBridgeTest, FailedInitializationIsReported)
{
    LogCapture log;
    BLEUnderTest test;
    test.service->initializeFails = true;
    // Still true: the failure only appears once the queued command runs, so it reaches the host
    // through the log and not through this result.
    ASSERT_TRUE(test.bridge->Init());
    test.service->Pump();
    EXPECT_EQ(log.Count("BLEEEEEEE: We are unable to init the BLE service."), 1u);
    EXPECT_TRUE(test.service->connects.empty());
}

TEST(BLEBridgeTest, OneVibrationWriteAtATime)
{
    BLEUnderTest test;
    ASSERT_TRUE(test.bridge->Init());
    test.service->Pump();
    // Set only after the first pump, so that the connection is already complete when writes begin
    // to be held.
    test.service->holdWrites = true;
    // True means the write was queued, not that it has been carried out. The next call is refused
    // because this one is unfinished, and the one after because no glove has id 0x42.
    EXPECT_TRUE(test.bridge->SetLRAs(s_ID, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{5}));
    EXPECT_FALSE(test.bridge->SetLRAs(s_ID, uint8_t{9}, uint8_t{9}, uint8_t{9}, uint8_t{9}, uint8_t{9}));
    EXPECT_FALSE(test.bridge->SetLRAs(0x42u, uint8_t{9}, uint8_t{9}, uint8_t{9}, uint8_t{9}, uint8_t{9}));
    test.service->Pump();
    // The refused calls queued nothing, so their nines never reach the service.
    ASSERT_EQ(test.service->writes.size(), 1u);
    EXPECT_EQ(test.service->writes[0], (Bytes{1, 2, 3, 4, 5}));
    // Finishing the held write is what frees the glove; the call after it would be refused
    // otherwise.
    test.service->heldWrites.at(0)->Finish(CommandResult::Succeeded);
    EXPECT_TRUE(test.bridge->SetLRAs(s_ID, uint8_t{6}, uint8_t{7}, uint8_t{8}, uint8_t{9}, uint8_t{10}));
    // The float form keeps the interface's refusal.
    EXPECT_FALSE(test.bridge->SetLRAs(s_ID, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f));
}

// A host that wires the bridge to its service before installing it: a glove
// that connects meanwhile gets no command, vibration is refused without a
// service, and the refusal leaves the glove free for the writes that follow
// once Init finds the service.
TEST(BLEBridgeTest, VibrationRefusedWithoutAServiceLeavesTheGloveFree)
{
    RecordSink sink;
    auto* service = new ScriptedBLEService();
    auto bridge = std::make_unique<BLEBridge>();
    bridge->SetDeviceService(&sink);
    ASSERT_TRUE(bridge->Init());
    // Registered by hand, since Init found no installed service to listen to.
    ASSERT_TRUE(service->RegisterListener(bridge.get()));
    service->ChangeConnection(s_Address, BLEServiceConnectionState::Connected);
    service->Pump();
    EXPECT_TRUE(service->reads.empty());
    EXPECT_FALSE(bridge->SetLRAs(s_ID, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{5}));
    // Repeated to show that the refusal is steady. That it leaves no write marked as under way is
    // shown only by the accepted call further down.
    EXPECT_FALSE(bridge->SetLRAs(s_ID, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{5}));

    IBLEService::s_BLEService = service;
    // A second Init on the same bridge now finds the service. The glove that connected earlier
    // accepts writes after it.
    ASSERT_TRUE(bridge->Init());
    service->Pump();
    EXPECT_TRUE(bridge->SetLRAs(s_ID, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{5}));
    service->Pump();
    // One entry only, so the two refused calls were not kept and sent later.
    EXPECT_EQ(service->writes, (std::vector<Bytes>{{1, 2, 3, 4, 5}}));
    bridge.reset();
    EXPECT_EQ(IBLEService::GetBLEService(), nullptr);
}
