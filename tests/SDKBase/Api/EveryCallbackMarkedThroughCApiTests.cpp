// Every callback of the engine runs inside the library's callback mark, so
// that the test suite's check (tests/support/HeldLockCheck.cpp) sees the locks
// held as the application's code starts: OnConnect, OnDisconnect, OnLog and
// each stream the simulated glove and a loaded skeleton make fire. Through the
// exported functions, as an application calls them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "linux/CallPlace.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/TestSupport.h"

namespace EveryCallbackMarkedThroughCApiTests
{
namespace
{
enum Kind
{
    OnConnect,
    OnDisconnect,
    OnLog,
    LandscapeStream,
    SkeletonStream,
    RawSkeletonStream,
    ErgonomicsStream,
    KindCount,
};

// The calls of each callback, and those that found no callback mark around
// them. Any thread; atomics.
struct Calls
{
    std::atomic<uint32_t> calls{0};
    std::atomic<uint32_t> unmarked{0};
};
Calls s_Calls[KindCount];

template <Kind kind>
void Note()
{
    if (KalvoSDK::PlatformSpecific::CallbackDepth() == 0)
    {
        ++s_Calls[kind].unmarked;
    }
    ++s_Calls[kind].calls;
}

class EveryCallbackMarked : public KalvoApiTest::InitializedApiTest
{
protected:
    void SetUp() override
    {
        InitializedApiTest::SetUp();
        for (Calls& calls : s_Calls)
        {
            calls.calls = 0;
            calls.unmarked = 0;
        }
    }

    void TearDown() override
    {
        EXPECT_EQ(HubraSdk_RegisterCallbackForOnLog(nullptr), SdkResult_Success);
        InitializedApiTest::TearDown();
    }
};

TEST_F(EveryCallbackMarked, OnEveryCallbackTheEngineCalls)
{
    // The built-in hand files hold local transforms.
    ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(false), SdkResult_Success);
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnConnect(+[](const KalvoHost*) { Note<OnConnect>(); }), SdkResult_Success);
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnDisconnect(+[](const KalvoHost*) { Note<OnDisconnect>(); }),
              SdkResult_Success);
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(+[](int, const char*, uint32_t) { Note<OnLog>(); }), SdkResult_Success);
    ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(+[](const Landscape*) { Note<LandscapeStream>(); }),
              SdkResult_Success);
    ASSERT_EQ(HubraSdk_RegisterCallbackForSkeletonStream(+[](const SkeletonStreamInfo*) { Note<SkeletonStream>(); }),
              SdkResult_Success);
    ASSERT_EQ(
        HubraSdk_RegisterCallbackForRawSkeletonStream(+[](const SkeletonStreamInfo*) { Note<RawSkeletonStream>(); }),
        SdkResult_Success);
    ASSERT_EQ(
        HubraSdk_RegisterCallbackForErgonomicsStream(+[](const ::ErgonomicsStream*) { Note<ErgonomicsStream>(); }),
        SdkResult_Success);
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);

    // The engine's internal hook: hand the device service the simulated glove,
    // and load a built-in hand that follows its user.
    auto* connection = dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
    ASSERT_NE(connection, nullptr);
    ASSERT_NE(connection->GetDeviceService(), nullptr);
    ASSERT_TRUE(connection->GetDeviceService()->AddLibraryBridge(
        std::make_unique<HubraLite::Devices::LibraryBridge::FakeBridge>()));
    std::vector<unsigned char> hand = HubraLite::EstimationSystem::Files::TarviHandModel::GetLeftHandFile();
    ASSERT_EQ(HubraSdk_GetTemporarySkeletonFromCompressedData(0, 0, hand.data(), static_cast<uint32_t>(hand.size())),
              SdkResult_Success);
    uint32_t skeleton = 0;
    ASSERT_EQ(HubraSdk_LoadSkeleton(0, &skeleton), SdkResult_Success);

    EXPECT_TRUE(KalvoTest::WaitUntil([] {
        for (const Kind kind : {LandscapeStream, SkeletonStream, RawSkeletonStream, ErgonomicsStream})
        {
            if (s_Calls[kind].calls.load() == 0)
            {
                return false;
            }
        }
        return true;
    }));
    EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);

    const char* const names[KindCount] = {"OnConnect",        "OnDisconnect",          "OnLog",
                                          "landscape stream", "skeleton stream",       "raw skeleton stream",
                                          "ergonomics stream"};
    for (int kind = 0; kind < KindCount; ++kind)
    {
        SCOPED_TRACE(names[kind]);
        EXPECT_GT(s_Calls[kind].calls.load(), 0u);
        EXPECT_EQ(s_Calls[kind].unmarked.load(), 0u) << "of " << s_Calls[kind].calls.load() << " calls";
    }
}
} // namespace
} // namespace EveryCallbackMarkedThroughCApiTests
