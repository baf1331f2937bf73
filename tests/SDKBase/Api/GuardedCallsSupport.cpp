/*
 * Makes one fixed list of library calls from a chosen place inside the library and compares the
 * answers with those an application's thread gets. OnLine, registered as the OnLog callback, runs
 * an armed action once when a matching line arrives on the wanted thread; that action usually
 * calls AnswerEveryGuardedCall, which leaves its answers in s_Place. Check takes the application's
 * answers first, clears s_Place, triggers the place, waits for it and compares the two lists index
 * by index. The armed line and the place are process-wide, so one place is tested at a time. The
 * fixtures register the callback, connect the engine and start the components before that, and
 * undo it afterwards.
 */
#include "tests/SDKBase/Api/GuardedCallsSupport.h"

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/KalvoLogLines.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "HubraLite/Devices/Embedded/EmbeddedBridge.h"
#include "HubraLite/Devices/Embedded/EmbeddedLibraryLog.h"
#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "HubraSdkInterHubra.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "linux/PlatformThread.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "tests/Embedded/support/ShortLibraryTiming.h"
#include "tests/SDKBase/Api/CalibrationComponentSupport.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"
#include "tests/support/TestSupport.h"

namespace GuardedCallsSupport
{
namespace Bridges = HubraLite::Devices::LibraryBridge;

// There is one armed action at a time: a new Arm replaces the one before it. The mutex covers the
// text, the thread name and the action; `armed` and `done` are atomic because they are also read
// without it.
LineAction s_Line;
// Adds the three Kalvo lifecycle calls to GuardedCalls and the check of the dongle library to
// Check. It must not change within a Check, or the lists built before and after would differ in
// length.
std::atomic<bool> s_EngineOwnsTheDongleLibrary{false};

namespace
{
// Runs on whichever thread wrote the line. The text is taken with its length, so nothing here
// relies on a terminating zero.
void OnLine(int /*level*/, const char* text, uint32_t length)
{
    // Leaves before touching the mutex when nothing is armed. The lines an action causes by its
    // own calls also end here, since the action was disarmed before it started, unless it armed
    // another.
    if (!s_Line.armed.load())
    {
        return;
    }
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(s_Line.mutex);
        // An empty thread name stands for the thread that called Arm; any other name is compared
        // with the platform's name of the current thread.
        const bool onItsThread = s_Line.threadName.empty()
                                     ? std::this_thread::get_id() == s_Line.testThread
                                     : KalvoSDK::PlatformSpecific::GetCurrentThreadName() == s_Line.threadName;
        // The exchange comes last on purpose: a line on another thread or with another text leaves
        // the action armed, and of several matching lines only the first gets true back and runs
        // it.
        if (!onItsThread || std::string(text, length).find(s_Line.text) == std::string::npos ||
            !s_Line.armed.exchange(false))
        {
            return;
        }
        // A copy, so that the action can run after the lock is released and a later Arm can
        // replace the stored one meanwhile.
        action = s_Line.action;
    }
    // Called without the mutex. The action calls into the library, whose lines can come back to
    // OnLine on this same thread, and it may call Arm; with the non-recursive mutex held, either
    // could block for good.
    action();
    // Set after the action has returned, so a test that waits for `done` also sees what the action
    // wrote.
    s_Line.done = true;
}

// The answers of every guarded call made from one place.
//
// Threads: written on the thread of the place, read by the test thread once
// `done` is set.
struct PlaceAnswers
{
    std::mutex mutex;
    std::vector<int> answers;
    // Claimed by the first thread that arrives. Later arrivals find it true and leave the answers
    // alone until Check clears it for the next place.
    std::atomic<bool> taken{false};
    // Set once the answers are stored, which is what lets the test thread read them.
    std::atomic<bool> done{false};
};
PlaceAnswers s_Place;

void DropLine(int, const char*, const char*) {}
} // namespace

// Must be called before whatever provokes the line, because lines written earlier are not kept.
// The calling thread is remembered as the one meant by an empty thread name.
void Arm(const std::string& text, const std::string& threadName, std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(s_Line.mutex);
    s_Line.text = text;
    s_Line.threadName = threadName;
    s_Line.testThread = std::this_thread::get_id();
    s_Line.action = std::move(action);
    // Cleared with the rest, so that values left by an earlier action are not read as results of
    // this one.
    s_Line.first = -1;
    s_Line.second = -1;
    s_Line.done = false;
    // OnLine may see this flag before the lock is released; it then waits at the mutex and finds
    // every field already filled in.
    s_Line.armed = true;
}

// Makes the call on a thread of its own, so that a call that never returns ends the process with a
// message naming it instead of hanging the run. Lines written on that thread do not match an
// action armed with an empty thread name, which belongs to the thread that called Arm.
void ReturnsOrEnd(const std::function<void()>& call, const std::string& what)
{
    // Owned by both threads: after a detach the caller may still set the flag when this function's
    // locals are gone. The call is copied into the thread for the same reason.
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread caller([call, returned] {
        call();
        returned->store(true);
    });
    if (!KalvoTest::WaitUntil([&] { return returned->load(); }))
    {
        // Destroying a thread that is still joinable calls std::terminate, so it is let go before
        // the process is ended with the message.
        caller.detach();
        KalvoApiTest::EndBecauseItHangs(what);
    }
    caller.join();
}

void CallsFromInsideTheLibrary::SetUp()
{
    InitializedApiTest::SetUp();
    // Disarmed before the callback is registered, so that an action left by an earlier test cannot
    // run on a line of this one.
    s_Line.armed = false;
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&OnLine), SdkResult_Success);
}

void CallsFromInsideTheLibrary::TearDown()
{
    // Disarmed and unregistered before the base class tears down, so that the lines of the
    // shutdown start no action.
    s_Line.armed = false;
    HubraSdk_RegisterCallbackForOnLog(nullptr);
    InitializedApiTest::TearDown();
}

namespace
{
using Part = GuardedCall::Part;
using KalvoSDK::PlatformSpecific::ServiceThread;

// A request with an out flag, which it clears first: the result, plus 1000
// when the flag is true.
template <typename Call>
std::function<int()> Flag(Call call)
{
    // Packs result and flag into one number that Check can compare. The flag starts true so that a
    // function which returns without writing it is noticed: a refusal with code 4 that clears the
    // flag gives 4, one that leaves it alone gives 1004 and does not match the expected refusal.
    return [call] {
        bool value = true;
        const int result = call(&value);
        return value ? result + 1000 : result;
    };
}

// Ids meant to match no device and no user, so that a request that is let through fails or answers
// false instead of altering something the next place depends on.
constexpr uint32_t s_Glove = 0x1234;
constexpr uint32_t s_NoUser = 0xDEAD;

// Bytes of a glove profile, loaded for a glove or a user nobody knows.
std::vector<unsigned char>& ProfileBytes()
{
    // Built on first use and kept, so the pointer handed to the library stays valid. In a Check
    // the application's answers are taken first, so the bytes already exist when the guarded
    // thread asks for them.
    static std::vector<unsigned char> s_Bytes = CalibrationComponentSupport::ProfileBytes(HubraLite::Definitions::Side::Right);
    return s_Bytes;
}

TrackerOffset HandOffset()
{
    TrackerOffset offset{};
    offset.entryType = TrackerOffsetType_LeftHand;
    // With the other members zero this is the identity rotation; a quaternion of four zeros would
    // describe no rotation at all.
    offset.rotation.w = 1.0f;
    return offset;
}

KalvoTimestamp RecordingStart()
{
    KalvoTimestamp start{};
    HubraLite::SDKConversion::TimestampToWrapper(HubraLite::Definitions::Timestamp::DateTimeUTCNow(), start);
    return start;
}

// Both the connect and the disconnect request name this peer, so the disconnect, which follows
// directly in the list, takes back what the connect asked for.
InterHubraPeerInfo NobodyListening()
{
    // A loopback port nothing answers on: the connection is asked for, never
    // made.
    return InterHubraEdgeTest::LoopbackPeer(9);
}

// Every request of the four families that waits for a library thread.
std::vector<GuardedCall> WaitingRequests()
{
    // failed: the answer once the command failed or was aborted, as the
    // exported function gives it (a request with a flag mostly answers
    // Success with the flag false).
    const auto engine = [](const char* name, ServiceThread awaits, int failed, std::function<int()> call) {
        // Both helpers give the same refusal code and differ in the part. Check expects an engine
        // request to depend on whether the engine runs, and a component request to answer the same
        // either way. `awaits` selects the row of the table in IsRefusedOnServiceThread.
        return GuardedCall{name, std::move(call), SdkResult_FunctionCalledAtWrongTime, Part::Engine, awaits, failed};
    };
    const auto component = [](const char* name, ServiceThread awaits, int failed, std::function<int()> call) {
        return GuardedCall{name, std::move(call), SdkResult_FunctionCalledAtWrongTime, Part::Component, awaits, failed};
    };
    const ServiceThread devices = ServiceThread::Devices;
    const ServiceThread calibration = ServiceThread::Calibration;
    const ServiceThread users = ServiceThread::Coordinator;
    const ServiceThread interHubra = ServiceThread::InterHubra;
    const float levels[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    // Static, because the lambdas that use it capture nothing and run after this function has
    // returned. The levels above are copied into their lambda instead.
    static const bool s_Sensors[10] = {true, true, true, true, true, true, true, true, true, true};
    const GloveCalibrationArgs glove{s_Glove};
    const GloveCalibrationStepArgs step{s_Glove, 0};
    return {
        // The engine.
        engine("HubraSdk_PairGlove", devices, SdkResult_Success,
               Flag([](bool* f) { return static_cast<int>(HubraSdk_PairGlove(s_Glove, f)); })),
        engine("HubraSdk_PairGloveToDongle", devices, SdkResult_Success,
               Flag([](bool* f) { return static_cast<int>(HubraSdk_PairGloveToDongle(s_Glove, 0x55, f)); })),
        engine("HubraSdk_UnpairGlove", devices, SdkResult_Success,
               Flag([](bool* f) { return static_cast<int>(HubraSdk_UnpairGlove(s_Glove, f)); })),
        engine("HubraSdk_UpdateFirmware", devices, SdkResult_Success, Flag([](bool* f) {
                   // Only room for the function's text; the text is not compared, so it needs no
                   // starting value.
                   char message[256];
                   return static_cast<int>(HubraSdk_UpdateFirmware(0x777, f, message));
               })),
        engine("HubraSdk_GloveCalibrationStart", calibration, SdkResult_Error,
               Flag([glove](bool* f) { return static_cast<int>(HubraSdk_GloveCalibrationStart(glove, f)); })),
        engine("HubraSdk_GloveCalibrationStop", calibration, SdkResult_Error,
               Flag([glove](bool* f) { return static_cast<int>(HubraSdk_GloveCalibrationStop(glove, f)); })),
        engine("HubraSdk_GloveCalibrationFinish", calibration, SdkResult_Error,
               Flag([glove](bool* f) { return static_cast<int>(HubraSdk_GloveCalibrationFinish(glove, f)); })),
        engine("HubraSdk_GloveCalibrationStartStep", calibration, SdkResult_Error,
               Flag([step](bool* f) { return static_cast<int>(HubraSdk_GloveCalibrationStartStep(step, f)); })),
        engine("HubraSdk_GloveCalibrationGetNumberOfSteps", calibration, SdkResult_Error,
               [glove] {
                   // 7 marks an output nobody wrote. If it is still there after the call the
                   // answer becomes -100, which matches no expected answer, so a refusal must
                   // overwrite the count as well: with count set to 0 the plain result is
                   // returned, with 7 left in place -100.
                   uint32_t count = 7;
                   const int result = HubraSdk_GloveCalibrationGetNumberOfSteps(glove, &count);
                   return count == 7 ? -100 : result;
               }),
        engine("HubraSdk_GloveCalibrationGetStepData", calibration, SdkResult_Error,
               [step] {
                   // Only the result is compared; the step data is there to give the function
                   // somewhere to write.
                   GloveCalibrationStepData data;
                   return static_cast<int>(HubraSdk_GloveCalibrationGetStepData(step, &data));
               }),
        engine("HubraSdk_GetGloveCalibrationSize", calibration, SdkResult_Error,
               [] {
                   uint32_t size = 0;
                   return static_cast<int>(HubraSdk_GetGloveCalibrationSize(s_Glove, &size));
               }),
        engine("HubraSdk_GetGloveCalibrationSizeForUser", calibration, SdkResult_Error,
               [] {
                   uint32_t size = 0;
                   return static_cast<int>(
                       HubraSdk_GetGloveCalibrationSizeForUser(s_NoUser, Side_Left, GloveProfileType_VeldraPro, &size));
               }),
        engine("HubraSdk_SetGloveCalibration", calibration, SdkResult_Error,
               [] {
                   SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
                   return static_cast<int>(HubraSdk_SetGloveCalibration(
                       s_Glove, ProfileBytes().data(), static_cast<uint32_t>(ProfileBytes().size()), &code));
               }),
        engine("HubraSdk_SetGloveCalibrationForUser", calibration, SdkResult_Error,
               [] {
                   SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
                   return static_cast<int>(HubraSdk_SetGloveCalibrationForUser(
                       s_NoUser, ProfileBytes().data(), static_cast<uint32_t>(ProfileBytes().size()), &code));
               }),
        engine("HubraSdk_AddUser", users, SdkResult_Error,
               [] {
                   char name[] = "from inside";
                   uint32_t id = 0;
                   const int result = HubraSdk_AddUser(name, &id);
                   // The user goes again, so that the places never fill the
                   // engine's users.
                   if (result == SdkResult_Success)
                   {
                       // Reached only when the user was really added, so a refused call removes
                       // nothing. The answer is dropped here because HubraSdk_RemoveUser has an
                       // entry of its own.
                       HubraSdk_RemoveUser(id);
                   }
                   return result;
               }),
        engine("HubraSdk_RemoveUser", users, SdkResult_Error,
               [] { return static_cast<int>(HubraSdk_RemoveUser(s_NoUser)); }),
        engine("HubraSdk_SetUserName", users, SdkResult_Error,
               [] {
                   char name[] = "renamed";
                   return static_cast<int>(HubraSdk_SetUserName(s_NoUser, name));
               }),
        engine("HubraSdk_SetAutoUserAssignment", users, SdkResult_Success,
               [] { return static_cast<int>(HubraSdk_SetAutoUserAssignment(true)); }),
        engine("HubraSdk_AssignDongleToUser", users, SdkResult_Error,
               [] { return static_cast<int>(HubraSdk_AssignDongleToUser(s_NoUser, 0x55)); }),
        engine("HubraSdk_AssignGloveToUser", users, SdkResult_Error,
               [] { return static_cast<int>(HubraSdk_AssignGloveToUser(s_NoUser, s_Glove, Side_Left)); }),
        engine("HubraSdk_MoveUserUp", users, SdkResult_Error,
               [] { return static_cast<int>(HubraSdk_MoveUserUp(s_NoUser)); }),
        engine("HubraSdk_MoveUserDown", users, SdkResult_Error,
               [] { return static_cast<int>(HubraSdk_MoveUserDown(s_NoUser)); }),
        engine("HubraSdk_SetTrackerOffset", users, SdkResult_Error,
               [] {
                   const TrackerOffset offset = HandOffset();
                   return static_cast<int>(HubraSdk_SetTrackerOffset(s_NoUser, &offset));
               }),
        // The device component.
        component("Devices_PairGlove", devices, SdkResult_Success,
                  Flag([](bool* f) { return Devices_PairGlove(s_Glove, f); })),
        component("Devices_PairGloveToDongle", devices, SdkResult_Success,
                  Flag([](bool* f) { return Devices_PairGloveToDongle(s_Glove, 0x55, f); })),
        component("Devices_UnpairGlove", devices, SdkResult_Success,
                  Flag([](bool* f) { return Devices_UnpairGlove(s_Glove, f); })),
        component("Devices_UpdateFirmware", devices, SdkResult_Success, Flag([](bool* f) {
                      char response[256];
                      return Devices_UpdateFirmware(0x777, f, response);
                  })),
        component("Devices_SetHapticsForGlove", devices, SdkResult_Success,
                  [levels] { return Devices_SetHapticsForGlove(s_Glove, levels); }),
        component("Devices_GloveCalibrationBegin", devices, SdkResult_Success,
                  Flag([](bool* f) { return Devices_GloveCalibrationBegin(s_Glove, f); })),
        component("Devices_GloveCalibrationEnd", devices, SdkResult_Success,
                  Flag([](bool* f) { return Devices_GloveCalibrationEnd(s_Glove, f); })),
        component("Devices_GloveCalibrationStore", devices, SdkResult_Success,
                  Flag([](bool* f) { return Devices_GloveCalibrationStore(s_Glove, f); })),
        component("Devices_GloveCalibrationSetMin", devices, SdkResult_Success,
                  Flag([](bool* f) { return Devices_GloveCalibrationSetMin(s_Glove, s_Sensors, f); })),
        component("Devices_GloveCalibrationSetMax", devices, SdkResult_Success,
                  Flag([](bool* f) { return Devices_GloveCalibrationSetMax(s_Glove, s_Sensors, f); })),
        // The calibration component.
        component("Calibration_GloveCalibrationStart", calibration, SdkResult_Error,
                  Flag([glove](bool* f) { return Calibration_GloveCalibrationStart(glove, f); })),
        component("Calibration_GloveCalibrationStop", calibration, SdkResult_Error,
                  Flag([glove](bool* f) { return Calibration_GloveCalibrationStop(glove, f); })),
        component("Calibration_GloveCalibrationFinish", calibration, SdkResult_Error,
                  Flag([glove](bool* f) { return Calibration_GloveCalibrationFinish(glove, f); })),
        component("Calibration_GloveCalibrationStartStep", calibration, SdkResult_Error,
                  Flag([step](bool* f) { return Calibration_GloveCalibrationStartStep(step, f); })),
        component("Calibration_GloveCalibrationGetNumberOfSteps", calibration, SdkResult_Error,
                  [glove] {
                      uint32_t count = 7;
                      const int result = Calibration_GloveCalibrationGetNumberOfSteps(glove, &count);
                      return count == 7 ? -100 : result;
                  }),
        component("Calibration_GloveCalibrationGetStepData", calibration, SdkResult_Error,
                  [step] {
                      GloveCalibrationStepData data;
                      return Calibration_GloveCalibrationGetStepData(step, &data);
                  }),
        component("Calibration_GetGloveCalibrationSize", calibration, SdkResult_Error,
                  [] {
                      uint32_t size = 0;
                      return Calibration_GetGloveCalibrationSize(s_Glove, &size);
                  }),
        component("Calibration_GetGloveCalibrationSizeForUser", calibration, SdkResult_Error,
                  [] {
                      uint32_t size = 0;
                      return Calibration_GetGloveCalibrationSizeForUser(s_NoUser, Side_Left, GloveProfileType_VeldraPro,
                                                                        &size);
                  }),
        component("Calibration_SetGloveCalibration", calibration, SdkResult_Error,
                  [] {
                      SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
                      return Calibration_SetGloveCalibration(s_Glove, ProfileBytes().data(),
                                                             static_cast<uint32_t>(ProfileBytes().size()), &code);
                  }),
        component("Calibration_SetGloveCalibrationForUser", calibration, SdkResult_Error,
                  [] {
                      SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
                      return Calibration_SetGloveCalibrationForUser(s_NoUser, ProfileBytes().data(),
                                                                    static_cast<uint32_t>(ProfileBytes().size()), &code);
                  }),
        // The host-to-host component.
        component("InterHubra_SetIsNetDevice", interHubra, SdkResult_Success,
                  [] {
                      // The mode it is in: nothing changes.
                      bool netDevice = false;
                      // Read at each call and not once for the list, so that the mode written back
                      // is the one in force at that moment.
                      InterHubra_GetIsNetDevice(&netDevice);
                      return InterHubra_SetIsNetDevice(netDevice);
                  }),
        component("InterHubra_ConnectToNetDevice", interHubra, SdkResult_Success,
                  [] { return InterHubra_ConnectToNetDevice(NobodyListening()); }),
        component("InterHubra_DisconnectFromNetDevice", interHubra, SdkResult_Success,
                  [] { return InterHubra_DisconnectFromNetDevice(NobodyListening()); }),
        component("InterHubra_PairGlove", interHubra, SdkResult_Success,
                  Flag([](bool* f) { return InterHubra_PairGlove(99, s_Glove, f); })),
        component("InterHubra_PairGloveToDongle", interHubra, SdkResult_Success,
                  Flag([](bool* f) { return InterHubra_PairGloveToDongle(99, s_Glove, 0x55, f); })),
        component("InterHubra_UnpairGlove", interHubra, SdkResult_Success,
                  Flag([](bool* f) { return InterHubra_UnpairGlove(99, s_Glove, f); })),
        component("InterHubra_UpdateFirmware", interHubra, SdkResult_Success, Flag([](bool* f) {
                      char response[256];
                      return InterHubra_UpdateFirmware(99, 0x777, false, f, response);
                  })),
        component("InterHubra_GloveCalibrationStart", interHubra, SdkResult_Success,
                  Flag([glove](bool* f) { return InterHubra_GloveCalibrationStart(99, glove, f); })),
        component("InterHubra_GloveCalibrationStop", interHubra, SdkResult_Success,
                  Flag([glove](bool* f) { return InterHubra_GloveCalibrationStop(99, glove, f); })),
        component("InterHubra_GloveCalibrationFinish", interHubra, SdkResult_Success,
                  Flag([glove](bool* f) { return InterHubra_GloveCalibrationFinish(99, glove, f); })),
        component("InterHubra_GloveCalibrationStartStep", interHubra, SdkResult_Success,
                  Flag([step](bool* f) { return InterHubra_GloveCalibrationStartStep(99, step, f); })),
        component("InterHubra_GloveCalibrationGetNumberOfSteps", interHubra, SdkResult_Error,
                  [glove] {
                      uint32_t count = 7;
                      const int result = InterHubra_GloveCalibrationGetNumberOfSteps(99, glove, &count);
                      return count == 7 ? -100 : result;
                  }),
        component("InterHubra_GloveCalibrationGetStepData", interHubra, SdkResult_Error,
                  [step] {
                      GloveCalibrationStepData data;
                      return InterHubra_GloveCalibrationGetStepData(99, step, &data);
                  }),
        component("InterHubra_StartRecording", interHubra, SdkResult_Success,
                  Flag([](bool* f) { return InterHubra_StartRecording(RecordingStart(), f); })),
        component("InterHubra_StopRecording", interHubra, SdkResult_Error,
                  Flag([](bool* f) { return InterHubra_StopRecording(f); })),
        component("InterHubra_GetNextRecordedFrame", interHubra, SdkResult_Error,
                  [] {
                      // Kept off the stack of the thread the call is made on. Its content is never
                      // read, and the application's answers and the place's are taken one after
                      // the other.
                      static InterHubraStreamInfo s_Frame;
                      bool last = true;
                      const int result = InterHubra_GetNextRecordedFrame(99, &s_Frame, &last);
                      // `last` starts true, so a call that does not clear it answers -100, even
                      // when its result is the expected one. This holds for a refusal too.
                      return last ? -100 : result;
                  }),
    };
}

// The service threads on which a request waiting for a service is refused,
// written out as docs/engine.md states them rather than derived from the
// library's own table: a request waiting for "Devices" is refused on
// "Devices"; one waiting for "Calibration" also on "Devices" (the calibration
// of the flex gloves waits for device commands); one of the host-to-host
// component also on "Devices" and "Calibration" (net-device clients' requests
// run as their commands); a user request (run on "Coordinator") only on
// "Coordinator".
bool IsRefusedOnServiceThread(ServiceThread place, ServiceThread awaited)
{
    // One row for each awaited service, with None filling the unused slots. The relation is not
    // symmetric: a request awaiting Calibration is refused on Devices, because that row lists
    // Devices, while one awaiting Devices is let through on Calibration.
    static const struct
    {
        ServiceThread awaited;
        ServiceThread refusedOn[3];
    } s_Refusals[] = {
        {ServiceThread::Devices, {ServiceThread::Devices, ServiceThread::None, ServiceThread::None}},
        {ServiceThread::Calibration, {ServiceThread::Calibration, ServiceThread::Devices, ServiceThread::None}},
        {ServiceThread::InterHubra, {ServiceThread::InterHubra, ServiceThread::Devices, ServiceThread::Calibration}},
        {ServiceThread::Coordinator, {ServiceThread::Coordinator, ServiceThread::None, ServiceThread::None}},
    };
    for (const auto& refusal : s_Refusals)
    {
        if (refusal.awaited != awaited)
        {
            continue;
        }
        for (const ServiceThread thread : refusal.refusedOn)
        {
            // None is only padding here; without this test a place whose thread is None would
            // match the empty slots.
            if (thread != ServiceThread::None && thread == place)
            {
                return true;
            }
        }
        return false;
    }
    // An awaited service without a row fails the test, instead of passing quietly as a request
    // that is allowed everywhere.
    ADD_FAILURE() << "no row for a request waiting for service kind " << static_cast<uint32_t>(awaited);
    return false;
}

// Whether the rule refuses the request at the place.
bool IsRefusedAt(const GuardedCall& call, const Place& where)
{
    // The order of these tests matters. Lifecycle calls count as refused at every place, and where
    // waiting is ruled out everything is, before the kind of thread is looked at.
    if (call.part == Part::Lifecycle || where.noWait)
    {
        return true;
    }
    // Comes before the application thread's exemption, so an engine request made while the engine
    // starts or stops is refused even there. Component requests go on to the tests below.
    if (call.part == Part::Engine && where.insideEngineStartOrStop)
    {
        return true;
    }
    if (where.applicationThread)
    {
        return false;
    }
    // A library thread that is none of the service threads refuses every waiting request, whatever
    // it awaits.
    if (where.thread == ServiceThread::None)
    {
        return true;
    }
    return IsRefusedOnServiceThread(where.thread, call.awaits);
}
} // namespace

Place OtherLibraryThread()
{
    return Place();
}

// With this flag IsRefusedAt lets waiting requests through whatever they await, unless the place
// also rules out waiting or lies inside a start or stop of the engine. Lifecycle calls still count
// as refused.
Place ApplicationThread()
{
    Place where;
    where.applicationThread = true;
    return where;
}

// The engine's state does not affect whether a request is refused on the thread; it tells Check
// which answer to expect from an engine request that is let through.
Place ServiceThreadOf(ServiceThread thread, Place::Engine engine)
{
    Place where;
    where.thread = thread;
    where.engine = engine;
    return where;
}

// Built anew by each caller, and always in the same order for the same ownership flag. Check
// relies on this, since it pairs answers with calls by index alone.
std::vector<GuardedCall> GuardedCalls()
{
    std::vector<GuardedCall> calls = {
        {"HubraSdk_ConnectGRPC", [] { return static_cast<int>(HubraSdk_ConnectGRPC()); }},
        {"HubraSdk_Disconnect", [] { return static_cast<int>(HubraSdk_Disconnect()); }},
        {"HubraSdk_ShutDown", [] { return static_cast<int>(HubraSdk_ShutDown()); }},
        {"Devices_Initialize", [] { return Devices_Initialize(); }},
        {"Devices_Start", [] { return Devices_Start(); }},
        {"Devices_ShutDown", [] { return Devices_ShutDown(); }},
        {"Calibration_Initialize", [] { return Calibration_Initialize(); }},
        {"Calibration_Start", [] { return Calibration_Start(); }},
        {"Calibration_ShutDown", [] { return Calibration_ShutDown(); }},
        {"InterHubra_Initialize", [] { return InterHubra_Initialize(); }},
        {"InterHubra_Start", [] { return InterHubra_Start(); }},
        {"InterHubra_ShutDown", [] { return InterHubra_ShutDown(); }},
    };
    if (s_EngineOwnsTheDongleLibrary.load())
    {
        // These three answer KALVO_OK when refused, so the code alone cannot show that nothing
        // happened. Check therefore also asks afterwards whether the dongle library still runs.
        calls.push_back({"KalvoExit", [] { return KalvoExit(); }, KALVO_OK});
        calls.push_back({"KalvoInit", [] { return KalvoInit(); }, KALVO_OK});
        calls.push_back({"KalvoStart", [] { return KalvoStart(); }, KALVO_OK});
    }
    for (GuardedCall& request : WaitingRequests())
    {
        calls.push_back(std::move(request));
    }
    return calls;
}

std::vector<int> AnswersOnTheApplicationThread()
{
    std::vector<int> answers;
    for (const GuardedCall& guarded : GuardedCalls())
    {
        // Lifecycle calls are not made here: on an application's thread they would really stop or
        // restart the engine and the components. Their refusal code takes the slot, which keeps
        // the indexes in step with GuardedCalls.
        answers.push_back(guarded.part == Part::Lifecycle ? guarded.refusal : guarded.call());
    }
    return answers;
}

void AnswerEveryGuardedCall()
{
    // The exchange lets one arrival through for each Check; a second matching callback returns
    // without making the calls again.
    if (s_Place.taken.exchange(true))
    {
        return;
    }
    // Gathered in a local list, so that the mutex is held only for the final move and not during
    // calls into the library.
    std::vector<int> answers;
    for (const GuardedCall& guarded : GuardedCalls())
    {
        answers.push_back(guarded.call());
    }
    {
        std::lock_guard<std::mutex> lock(s_Place.mutex);
        s_Place.answers = std::move(answers);
    }
    // Set after the answers are in place: Check starts reading as soon as it sees this.
    s_Place.done = true;
}

bool PlaceReached()
{
    return s_Place.done.load();
}

void EveryGuardedCall::SetUp()
{
    CallsFromInsideTheLibrary::SetUp();
    ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
    // A fatal assertion ends only the function it stands in, so the wrapper is needed to stop here
    // when connecting failed.
    ASSERT_NO_FATAL_FAILURE(ConnectTheEngine());
    for (const auto& component : s_Components)
    {
        ASSERT_EQ(component.initialize(), SdkResult_Success);
        ASSERT_EQ(component.start(), SdkResult_Success);
    }
}

void EveryGuardedCall::TearDown()
{
    for (const auto& component : s_Components)
    {
        // EXPECT rather than ASSERT, so that one failing shutdown does not keep the other
        // components and the base class from being torn down.
        EXPECT_EQ(component.shutDown(), SdkResult_Success);
    }
    CallsFromInsideTheLibrary::TearDown();
}

void EveryGuardedCall::ConnectTheEngine()
{
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
}

// `reach` must lead to AnswerEveryGuardedCall running at the place, on whatever thread that is;
// `where` describes the place to IsRefusedAt. After the answers, the engine, the components and,
// if owned, the dongle library are checked to be running still.
void EveryGuardedCall::Check(const char* name, const std::function<void()>& reach, const Place& where)
{
    SCOPED_TRACE(name);
    // What each request answers on the application's thread, as things stand.
    std::vector<int> expected;
    // Taken again for each place, since what came before may have changed an answer. ReturnsOrEnd
    // supplies a thread that is not one of the library's.
    ReturnsOrEnd([&] { expected = AnswersOnTheApplicationThread(); }, "the requests on the application's thread");
    // Cleared before `reach`: clearing afterwards could wipe out answers that had already arrived,
    // and the wait below would then fail.
    s_Place.taken = false;
    s_Place.done = false;
    reach();
    ASSERT_TRUE(KalvoTest::WaitUntil(&PlaceReached)) << "the place was not reached";
    const std::vector<GuardedCall> calls = GuardedCalls();
    std::lock_guard<std::mutex> lock(s_Place.mutex);
    // Lists of different length would pair answers with the wrong calls, so the comparison stops
    // here.
    ASSERT_EQ(s_Place.answers.size(), calls.size());
    ASSERT_EQ(expected.size(), calls.size());
    for (size_t index = 0; index < calls.size(); ++index)
    {
        const GuardedCall& call = calls[index];
        const int answer = s_Place.answers[index];
        const std::string name = call.name;
        // In a host-to-host stream callback these three requests are accepted and not refused, so
        // they are held to the application's answer even where the rule for the thread would
        // refuse them.
        const bool queuedForLater = where.hostToHostStreamCallback &&
                                    (name == "InterHubra_SetIsNetDevice" || name == "InterHubra_ConnectToNetDevice" ||
                                     name == "InterHubra_DisconnectFromNetDevice");
        if (!queuedForLater && IsRefusedAt(call, where))
        {
            EXPECT_EQ(answer, call.refusal) << call.name << " is refused here";
            continue;
        }
        // Reached only by requests that are let through; -100 is the mark for an output that was
        // never written.
        EXPECT_NE(answer, -100) << call.name << " left its output set";
        // Component requests do not go through the engine, so they must match the application's
        // answer even when it is stopped.
        const bool engineRuns = call.part != Part::Engine || where.engine == Place::Engine::Running;
        if (engineRuns)
        {
            EXPECT_EQ(answer, expected[index]) << call.name << " answers as on the application's thread";
        }
        else if (where.engine == Place::Engine::Stopped)
        {
            EXPECT_EQ(answer, SdkResult_NoSession) << call.name << " finds no engine";
        }
        else
        {
            // When the engine is neither known to run nor known to be stopped, the request may
            // meet it on either side of the change, so both answers are accepted.
            EXPECT_TRUE(answer == SdkResult_NoSession || answer == expected[index])
                << call.name << " answers " << answer << ", neither NoSession nor as on the application's thread";
        }
    }
    if (s_EngineOwnsTheDongleLibrary.load())
    {
        // Shows that the refused KalvoExit had no effect, which its KALVO_OK answer cannot.
        EXPECT_TRUE(kalvoUsbStarted()) << "the dongle library the engine owns was stopped";
    }
    bool connected = false;
    EXPECT_EQ(HubraSdk_GetIsConnectedToHubra(&connected), SdkResult_Success);
    EXPECT_TRUE(connected);
    for (const auto& component : s_Components)
    {
        // Starting once more is expected to succeed as it did in SetUp; this is how a component
        // that a lifecycle call wrongly shut down would be noticed.
        EXPECT_EQ(component.start(), SdkResult_Success) << component.name;
    }
}

// To be called after the engine has connected: the cast relies on the API's connection being a
// HubraLiteConnection.
HubraLite::HubraLiteConnection& EveryGuardedCall::Connection()
{
    auto* connection = dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
    EXPECT_NE(connection, nullptr);
    return *connection;
}

// Devices comes first, and SetUp and TearDown both walk the table in this order.
const EveryGuardedCall::Component EveryGuardedCall::s_Components[3] = {
    {"Devices", &Devices_Initialize, &Devices_Start, &Devices_ShutDown},
    {"Calibration", &Calibration_Initialize, &Calibration_Start, &Calibration_ShutDown},
    {"InterHubra", &InterHubra_Initialize, &InterHubra_Start, &InterHubra_ShutDown},
};

void EveryGuardedCallWhileTheEngineOwnsTheDongleLibrary::SetUp()
{
    // Set before the reset, so that lines the reset may write already go to DropLine.
    kalvoSetLibraryLogRoute(&DropLine);
    kalvoResetLibrary();
    // The library's lines of an earlier test take nothing from this one's
    // budget.
    Bridges::EmbeddedLibraryLog::SetLimits(HubraLite::Transport::SourceBudget::Limits());
    // The timing and the USB backend have to be in place before the base SetUp, which connects the
    // engine and with it brings up the dongle library.
    setLibraryTiming(KalvoFake::ShortLibraryTiming());
    m_Backend = std::make_shared<KalvoFake::FakeUsbBackend>();
    kalvoUseUsbBackend(m_Backend);
    EveryGuardedCall::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is asked for here
    // before going on.
    if (!HasFatalFailure())
    {
        ASSERT_TRUE(kalvoUsbStarted());
        // Set last, once the library is known to run. If set-up fails, the flag stays false and
        // the lists leave the Kalvo calls out.
        s_EngineOwnsTheDongleLibrary = true;
    }
}

void EveryGuardedCallWhileTheEngineOwnsTheDongleLibrary::TearDown()
{
    s_EngineOwnsTheDongleLibrary = false;
    EveryGuardedCall::TearDown();
    // The engine lets go of the dongle library first, in the base TearDown; only then is the
    // library reset.
    kalvoResetLibrary();
    // The fixture's own shared pointer keeps the backend alive past the reset, so it can be asked
    // whether the library closed its device handles and gave up its USB context.
    EXPECT_EQ(m_Backend->openHandles(), 0u);
    EXPECT_FALSE(m_Backend->contextAlive());
}

void EveryGuardedCallWhileTheEngineOwnsTheDongleLibrary::ConnectTheEngine()
{
    // For this one connection the factory gives the engine an embedded bridge, which is what makes
    // the engine the owner of the dongle library.
    Bridges::SetBuiltInBridgeFactory([] {
        std::vector<std::unique_ptr<Bridges::ILibraryBridge>> bridges;
        bridges.push_back(std::make_unique<Bridges::EmbeddedBridge>());
        return bridges;
    });
    const int connected = HubraSdk_ConnectGRPC();
    // The empty factory is put back before the result is asserted, because a failing ASSERT
    // returns at once and would leave the embedded bridge in place for later connections.
    Bridges::SetBuiltInBridgeFactory([] { return std::vector<std::unique_ptr<Bridges::ILibraryBridge>>(); });
    ASSERT_EQ(connected, SdkResult_Success);
}
} // namespace GuardedCallsSupport
