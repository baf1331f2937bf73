/*
 * Lets API tests call exported functions, judge what was written and survive calls that block. A
 * table row gets a fresh poisoned Outputs, the call fills it, and the row's check then reads it.
 * Calls that may hang run on their own thread, which is joined once they return; if a call must
 * return and does not, the process ends. The fixtures guard the one shared connection, requiring
 * none before a test and shutting down what it leaves.
 */
#include "tests/SDKBase/Api/ApiTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "HubraSdkInterHubra.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "tests/support/TestSupport.h"

namespace KalvoApiTest
{
Outputs::Outputs()
{
    bytes.fill(s_PoisonByte);
    // IsUntouched compares all 256 bytes, so the bytes after "name" need a known value too.
    std::memset(text, 0, sizeof(text));
    std::strcpy(text, "name");
}

bool Outputs::IsRecordUntouched(size_t slot) const
{
    // A slot that Record never filled is empty, and all_of over an empty range is true, so it
    // counts as untouched. The index is not checked and must be 0 or 1.
    const auto& record = m_Records[slot];
    return std::all_of(record.begin(), record.end(), [](unsigned char byte) { return byte == s_PoisonByte; });
}

::testing::AssertionResult Outputs::IsUntouched() const
{
    // A new object supplies the starting values, so changing a default in the struct needs no
    // change here. A new output field does need its own comparison below.
    const Outputs fresh;
    if (flag != fresh.flag || flag2 != fresh.flag2 || flag3 != fresh.flag3)
    {
        return ::testing::AssertionFailure() << "a flag was written";
    }
    if (number != fresh.number || number2 != fresh.number2 || integer != fresh.integer || real != fresh.real)
    {
        return ::testing::AssertionFailure() << "a number was written";
    }
    if (handMotion != fresh.handMotion || completion != fresh.completion || returnCode != fresh.returnCode)
    {
        return ::testing::AssertionFailure() << "an enumeration output was written";
    }
    if (bytes != fresh.bytes || powers != fresh.powers || std::memcmp(text, fresh.text, sizeof(text)) != 0 ||
        message != fresh.message)
    {
        return ::testing::AssertionFailure() << "a buffer was written";
    }
    if (!IsRecordUntouched(0) || !IsRecordUntouched(1))
    {
        return ::testing::AssertionFailure() << "a record was written";
    }
    return ::testing::AssertionSuccess();
}

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

AssertionResult Untouched(const Outputs& outputs)
{
    return outputs.IsUntouched();
}

AssertionResult FlagFalse(const Outputs& outputs)
{
    // The flag starts true, so false shows that the call wrote it.
    if (outputs.flag)
    {
        return AssertionFailure() << "the flag was not set to false";
    }
    return AssertionSuccess();
}

AssertionResult FlagFalseAndMessageEmpty(const Outputs& outputs)
{
    if (outputs.flag || !outputs.message.empty())
    {
        return AssertionFailure() << "the flag is not false or the text is not empty";
    }
    return AssertionSuccess();
}

AssertionResult BothNumbersZero(const Outputs& outputs)
{
    if (outputs.number != 0 || outputs.number2 != 0)
    {
        return AssertionFailure() << "the numbers are " << outputs.number << " and " << outputs.number2;
    }
    return AssertionSuccess();
}

AssertionResult CompletionFailed(const Outputs& outputs)
{
    // The field starts as CompleteType_Succeeded, so a call that leaves it alone fails this check.
    if (outputs.completion != CompleteType_Failed)
    {
        return AssertionFailure() << "the completion is " << outputs.completion;
    }
    return AssertionSuccess();
}

AssertionResult HandMotionIsNone(const Outputs& outputs)
{
    if (outputs.handMotion != HandMotion_None)
    {
        return AssertionFailure() << "the hand motion is " << outputs.handMotion;
    }
    return AssertionSuccess();
}

AssertionResult TrackerServiceDefaults(const Outputs& outputs)
{
    if (outputs.flag || outputs.real != 0.0f || outputs.flag2)
    {
        return AssertionFailure() << "the settings are not false, 0 and false";
    }
    return AssertionSuccess();
}

Check NumberIs(uint32_t expected)
{
    // Captures the expected value by copy, because the returned check outlives this function's
    // parameter.
    return [expected](const Outputs& outputs) -> AssertionResult {
        if (outputs.number != expected)
        {
            return AssertionFailure() << "the number is " << outputs.number << ", not " << expected;
        }
        return AssertionSuccess();
    };
}

Check IntegerIs(int expected)
{
    return [expected](const Outputs& outputs) -> AssertionResult {
        if (outputs.integer != expected)
        {
            return AssertionFailure() << "the integer is " << outputs.integer << ", not " << expected;
        }
        return AssertionSuccess();
    };
}

Check RealIs(float expected)
{
    return [expected](const Outputs& outputs) -> AssertionResult {
        if (outputs.real != expected)
        {
            return AssertionFailure() << "the value is " << outputs.real << ", not " << expected;
        }
        return AssertionSuccess();
    };
}

void RunResultTable(const std::vector<ResultCase>& table)
{
    for (const ResultCase& row : table)
    {
        SCOPED_TRACE(row.name);
        Outputs outputs;
        // The call must come before the check, which reads what it wrote. EXPECT rather than
        // ASSERT lets the remaining rows run after a failure.
        EXPECT_EQ(row.call(outputs), row.expected);
        EXPECT_TRUE(row.check(outputs));
    }
}

bool ReturnsWhile(const std::function<void()>& call,
                  const std::function<void()>& meanwhile,
                  const std::function<void()>& release,
                  std::chrono::milliseconds timeout)
{
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        call();
        returned = true;
    });
    // The answer is fixed before release runs, so a call that returns only because of release
    // still counts as late.
    const bool inTime = KalvoTest::TickUntil(meanwhile, [&] { return returned.load(); }, timeout);
    if (!inTime)
    {
        release();
    }
    // The thread uses this function's locals by reference, so it must finish first. The join has
    // no deadline: if release does not free the call, this blocks.
    caller.join();
    return inTime;
}

void EndBecauseItHangs(const std::string& what)
{
    ADD_FAILURE() << what << " did not return within " << KalvoTest::s_WaitTimeout.count() << " ms";
    // _Exit flushes no streams, so the failure text could be lost without these flushes. It also
    // skips destructors and exit handlers, which might wait for the stuck thread.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

int ReturnsInTime(const std::string& what, const std::function<int()>& call)
{
    std::atomic<bool> returned{false};
    int result = 0;
    std::thread caller([&] {
        result = call();
        returned.store(true);
    });
    // Result is a plain int: it is written before the atomic flag is set and read only after the
    // join. On a time-out the process ends here, so the running thread object is never destroyed.
    if (!KalvoTest::WaitUntil([&] { return returned.load(); }))
    {
        EndBecauseItHangs(what);
    }
    caller.join();
    return result;
}

void InsideCallback::Arm(std::function<void()> body)
{
    // Cleared before the body is published. In the other order a callback could run the body and
    // set the flag in between, and clearing it then would make WaitOrEnd miss that run.
    m_Done.store(false);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Body = std::move(body);
}

void InsideCallback::RunArmed()
{
    std::function<void()> body;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The swap leaves m_Body empty, so a later callback finds nothing to run. The body then
        // runs without the lock, and Arm is not held up meanwhile.
        body.swap(m_Body);
    }
    if (body)
    {
        body();
        m_Done.store(true);
    }
}

void InsideCallback::WaitOrEnd(const std::string& what)
{
    // The flag stays true until the next Arm, so waiting again returns at once. Without any Arm it
    // is false, and the wait ends the process.
    if (!KalvoTest::WaitUntil([this] { return m_Done.load(); }))
    {
        EndBecauseItHangs(what);
    }
}

void ApiTest::SetUp()
{
    // A fatal failure here skips the test body, but GoogleTest still calls TearDown, which shuts
    // the leftover connection down.
    ASSERT_EQ(KalvoSDK::Api::s_HubraConnection, nullptr) << "an earlier test left a connection behind";
}

void ApiTest::TearDown()
{
    // A test may have shut down by itself or never connected, and then there is nothing to do.
    if (KalvoSDK::Api::s_HubraConnection != nullptr)
    {
        EXPECT_EQ(HubraSdk_ShutDown(), SdkResult_Success);
    }
}

const std::vector<std::string> s_EngineServiceThreads = {"Callbacks", "SkeletonService", "Coordinator", "Devices",
                                                         "Gestures",  "Calibration",     "Telemetry"};

size_t RunningEngineServiceThreads()
{
    size_t running = 0;
    for (const auto& name : s_EngineServiceThreads)
    {
        // Each name adds at most one, so the result lies between 0 and 7.
        running += KalvoTest::HasThreadNamed(name) ? 1 : 0;
    }
    return running;
}

void InitializedApiTest::SetUp()
{
    // The base must run first, since its check for a null connection would fail once the
    // connection exists.
    ApiTest::SetUp();
    ASSERT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
}
// GoogleTest finds this through the namespace of the type and prints the name in place of the
// struct's raw bytes.
void PrintTo(const ComponentFamily& family, std::ostream* out)
{
    *out << family.name;
}

const std::vector<ComponentFamily>& ComponentFamilies()
{
    // Built on the first call, so it can be used while other files initialise their statics. The
    // InterHubra service is not in s_EngineServiceThreads, so RunningEngineServiceThreads does not
    // count it.
    static const std::vector<ComponentFamily> s_Families = {
        {"Devices", &Devices_Initialize, &Devices_Start, &Devices_ShutDown, "Devices"},
        {"Calibration", &Calibration_Initialize, &Calibration_Start, &Calibration_ShutDown, "Calibration"},
        {"InterHubra", &InterHubra_Initialize, &InterHubra_Start, &InterHubra_ShutDown, "InterHubra"},
    };
    return s_Families;
}

std::string ComponentFamilyName(const ::testing::TestParamInfo<ComponentFamily>& info)
{
    // GoogleTest accepts only unique names of letters, digits and underscores here, which limits
    // what a new family may be called.
    return info.param.name;
}
} // namespace KalvoApiTest
