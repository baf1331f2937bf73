#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraSdk.h"

namespace KalvoApiTest
{
constexpr unsigned char s_PoisonByte = 0xAB;
constexpr uint32_t s_PoisonNumber = 0xABABABABu;
constexpr int s_PoisonInteger = 0x5A5A5A5A;
constexpr float s_PoisonReal = 1234.5f;

// Everything an exported function may write, set to recognisable values, so
// that a test can tell what a call wrote and what it left alone. Flags start
// true, numbers with the poison values, record storage with the poison byte.
struct Outputs
{
    bool flag = true;
    bool flag2 = true;
    bool flag3 = true;
    uint32_t number = s_PoisonNumber;
    uint32_t number2 = s_PoisonNumber;
    int integer = s_PoisonInteger;
    float real = s_PoisonReal;
    // Enumerations hold values their type can represent.
    HandMotion handMotion = static_cast<HandMotion>(7);
    CompleteType completion = CompleteType_Succeeded;
    SetGloveCalibrationReturnCode returnCode = static_cast<SetGloveCalibrationReturnCode>(7);
    std::array<uint8_t, 64> bytes;
    std::array<float, 5> powers{{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}};
    char text[256];
    std::string message = "untouched";

    Outputs();

    // Poisoned storage for `count` records of type T in slot 0 or 1; it stays
    // valid for the lifetime of the object.
    template <typename T>
    T* Record(size_t slot = 0, size_t count = 1)
    {
        m_Records[slot].assign(sizeof(T) * count, s_PoisonByte);
        return reinterpret_cast<T*>(m_Records[slot].data());
    }

    template <typename T>
    const T* RecordAt(size_t slot = 0) const
    {
        return reinterpret_cast<const T*>(m_Records[slot].data());
    }

    // True when the record storage of the slot is still all poison.
    bool IsRecordUntouched(size_t slot = 0) const;

    // True when nothing at all was written.
    ::testing::AssertionResult IsUntouched() const;

private:
    std::array<std::vector<unsigned char>, 2> m_Records;
};

// True when the `count` records in the slot equal poisoned records of the same
// type that went through the initialiser, i.e. the call reset them to their
// defaults.
template <typename T>
::testing::AssertionResult IsInitializedBy(const Outputs& outputs,
                                           void (*initializer)(T*),
                                           size_t slot = 0,
                                           size_t count = 1)
{
    auto expected = std::make_unique<std::array<unsigned char, sizeof(T)>>();
    for (size_t index = 0; index < count; ++index)
    {
        expected->fill(s_PoisonByte);
        initializer(reinterpret_cast<T*>(expected->data()));
        if (std::memcmp(outputs.RecordAt<T>(slot) + index, expected->data(), sizeof(T)) != 0)
        {
            return ::testing::AssertionFailure() << "record " << index << " does not hold its initialiser's defaults";
        }
    }
    return ::testing::AssertionSuccess();
}

// Checks of the outputs after a call, for the result tables.
using Check = std::function<::testing::AssertionResult(const Outputs&)>;

::testing::AssertionResult Untouched(const Outputs& outputs);
::testing::AssertionResult FlagFalse(const Outputs& outputs);
::testing::AssertionResult FlagFalseAndMessageEmpty(const Outputs& outputs);
::testing::AssertionResult BothNumbersZero(const Outputs& outputs);
::testing::AssertionResult CompletionFailed(const Outputs& outputs);
::testing::AssertionResult HandMotionIsNone(const Outputs& outputs);
// Keep-last-position false, timeout 0, use-timeout false.
::testing::AssertionResult TrackerServiceDefaults(const Outputs& outputs);
Check NumberIs(uint32_t expected);
Check IntegerIs(int expected);
Check RealIs(float expected);

template <typename T>
Check InitializedBy(void (*initializer)(T*))
{
    return [initializer](const Outputs& outputs) { return IsInitializedBy(outputs, initializer); };
}

// Both records of a two-element array reset.
template <typename T>
Check BothInitializedBy(void (*initializer)(T*))
{
    return [initializer](const Outputs& outputs) { return IsInitializedBy(outputs, initializer, 0, 2); };
}

// The record in slot 0 reset, the one in slot 1 left alone.
template <typename T>
Check FirstInitializedSecondUntouched(void (*initializer)(T*))
{
    return [initializer](const Outputs& outputs) -> ::testing::AssertionResult {
        if (!outputs.IsRecordUntouched(1))
        {
            return ::testing::AssertionFailure() << "the second record was written";
        }
        return IsInitializedBy(outputs, initializer);
    };
}

// One exported function called with valid arguments and the outputs of an
// Outputs object.
struct ExportCall
{
    std::string name;
    std::function<SdkResult(Outputs&)> call;
};

// Every exported function that needs the connection.
std::vector<ExportCall> ExportsNeedingConnection();

// One row of a result table: the export, how to call it, the result it must
// give and what its outputs must hold afterwards.
struct ResultCase
{
    std::string name;
    std::function<SdkResult(Outputs&)> call;
    SdkResult expected;
    Check check;
};

// Runs every row with fresh outputs and reports each row that fails.
void RunResultTable(const std::vector<ResultCase>& table);

// Runs `call` on a thread of its own, as an application would, and calls
// `meanwhile` on this thread (with a short pause between calls) until the call
// has returned or the timeout has passed. On a time-out `release` must make
// the call return (by stopping the engine, for instance). Whether the call
// returned in time.
bool ReturnsWhile(const std::function<void()>& call,
                  const std::function<void()>& meanwhile,
                  const std::function<void()>& release,
                  std::chrono::milliseconds timeout);

// Fails the test and ends the process at once: for a call that did not return
// and still blocks a thread, so that nothing after it (a shut-down, the next
// test) can be trusted.
[[noreturn]] void EndBecauseItHangs(const std::string& what);

// A call on a thread of its own that must return within the usual deadline;
// its result, or the end of the process (EndBecauseItHangs) when it does not
// return.
int ReturnsInTime(const std::string& what, const std::function<int()>& call);

// Calls made inside a component's callback, on the thread that runs it: the
// test arms a body, the callback runs it at its next call (once), and the test
// waits for it.
//
// Threads: Arm and WaitOrEnd on the test's thread, RunArmed on the
// callback's; m_Mutex guards the body.
class InsideCallback
{
public:
    void Arm(std::function<void()> body);
    // In the callback: runs the armed body, if any, and disarms it.
    void RunArmed();
    // Waits until the armed body has run; ends the process (EndBecauseItHangs)
    // when it has not within the usual deadline.
    void WaitOrEnd(const std::string& what);

private:
    std::mutex m_Mutex;
    std::function<void()> m_Body;
    std::atomic<bool> m_Done{false};
};

// What a call made inside a callback counts as when it left an output it
// must clear as it was: a result no exported function gives.
constexpr int s_OutputNotCleared = -100;
// Sets the output to `stale`, makes the call with the output's address, and
// gives the call's result when it left `cleared` there, s_OutputNotCleared
// otherwise.
template <typename T, typename Call>
int ResultIfCleared(T& output, const T& stale, const T& cleared, const Call& call)
{
    output = stale;
    const int result = call(&output);
    return output == cleared ? result : s_OutputNotCleared;
}

// One exported function called inside a callback: its result, or a negative
// number when an output it must clear first was left as it was.
struct InsideCase
{
    std::string name;
    std::function<int()> call;
    int expected;
};

// Starts every test without a connection and shuts down whatever connection
// the test created.
class ApiTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// The engine's service threads by name, in their start order.
extern const std::vector<std::string> s_EngineServiceThreads;
// How many of them run now.
size_t RunningEngineServiceThreads();
// Header-only, so that other test executables that drive the library through
// the exported functions (the allocation failures') take them too.
//
// Gives the connection Unity's axes (view -Z, up +Y, left-handed, metres)
// through the exported function, with world transforms or (as the built-in
// hand files hold them) local ones.
inline SdkResult GiveUnityCoordinateSystem(bool worldTransforms = true)
{
    CoordinateSystemVUH coordinateSystem;
    CoordinateSystemVUH_Init(&coordinateSystem);
    coordinateSystem.view = AxisView_NegativeZ;
    coordinateSystem.up = AxisPolarity_PositiveY;
    coordinateSystem.handedness = Side_Left;
    coordinateSystem.unitScale = 1.0f;
    return HubraSdk_InitializeCoordinateSystemWithVUH(coordinateSystem, worldTransforms);
}
// Connects the integrated engine to the default host record, as an
// application does.
inline SdkResult ConnectToTheDefaultHost()
{
    KalvoHost host;
    KalvoHost_Init(&host);
    return HubraSdk_ConnectToHost(host);
}
// Whether the library answers that it is connected; the question itself must
// succeed.
inline bool IsConnected()
{
    bool connected = true;
    EXPECT_EQ(HubraSdk_GetIsConnectedToHubra(&connected), SdkResult_Success);
    return connected;
}

// One of the three component families by its lifecycle functions and the
// service whose thread its start makes, for tests run once per family.
struct ComponentFamily
{
    const char* name;
    int (*initialize)();
    int (*start)();
    int (*shutDown)();
    const char* service;
};
void PrintTo(const ComponentFamily& family, std::ostream* out);
// Devices, Calibration and InterHubra.
const std::vector<ComponentFamily>& ComponentFamilies();
// The family's name as the name of a parameterised test.
std::string ComponentFamilyName(const ::testing::TestParamInfo<ComponentFamily>& info);

// Like ApiTest, with the integrated connection created in SetUp.
class InitializedApiTest : public ApiTest
{
protected:
    void SetUp() override;
};
} // namespace KalvoApiTest

// The file log and the process end can be tried once per process, so such
// scenarios run in a child process of their own; the child exits 0 when every
// check held.
#define EXPECT_IN_CHILD(body)                                                                                          \
    EXPECT_EXIT(                                                                                                       \
        {                                                                                                              \
            body;                                                                                                      \
            std::exit(::testing::Test::HasFailure() ? 1 : 0);                                                          \
        },                                                                                                             \
        ::testing::ExitedWithCode(0), "")
