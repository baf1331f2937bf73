#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "HubraSdkResult.h"
#include "HubraLite/Definitions/Session.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/EngineServices/EngineServices.h"
#include "Math/CoordinateSystem.h"
#include "SDKBase/Lifetime.h"
#include "linux/CallPlace.h"

namespace HubraLite
{
class IStreamTarget;

// The integrated engine's lifetime steps, as ComponentLifecycle holds a
// component's: the session built from the application's coordinate system,
// the engine's services (EngineServices) with their start, the wait for the
// machine's uptime before it, the stop that ends the requests in flight,
// joins the threads and saves the settings, the stop at the end of the
// process, and the settings location the services use; and the road of the
// requests to the engine: the rule for calls that start or stop it
// (IsCallRefused), the hold on the running engine (RequireServices) and the
// road of every request that waits for one of its threads (Request), which
// asks the rule for waiting requests first. Its states, holds and callback
// scopes are the library's one lifetime machine (KalvoSDK::Lifetime). No
// stream reaches the application before the engine takes requests: the
// callbacks service holds its deliveries back from its start until the
// lifetime runs, so that a request made from the first landscape callback is
// served (see Start).
//
// Threads: Start, Stop, SetUpSession and SetSettingsLocation run on
// application threads as the lifetime's owner (an Owner the caller holds, or
// one taken here); they alone create and delete the session and the engine.
// Every other thread reads them under a hold (RequireServices, Request) while
// the engine runs; the lifetime guards its state and the hold count. The
// rules are asked on the calling thread (linux/CallPlace.h: its marks are the
// thread's own). StopAtProcessEnd runs on the thread that ends the process.
class EngineLifecycle
{
public:
    // The minimal time the machine must have been up before the engine starts.
    static constexpr uint64_t s_MinimalUptimeMilliseconds = 20000;

    // How the start reads the machine's uptime and waits for the rest of the
    // minimal uptime (tests give their own).
    struct Uptime
    {
        std::function<uint64_t()> readMilliseconds;
        std::function<void(uint64_t)> sleepMilliseconds;

        // The machine's own uptime and a real sleep.
        static Uptime OfTheMachine();
    };

    // target: receives the engine's streams; it outlives this object.
    // servicesStarted: run by the start once the services run, before the
    // engine takes requests (empty: nothing; tests hold the start there).
    explicit EngineLifecycle(IStreamTarget* target,
                             Uptime uptime = Uptime::OfTheMachine(),
                             std::function<void()> servicesStarted = {});
    // Stops the engine (no OnDisconnect).
    ~EngineLifecycle();
    EngineLifecycle(const EngineLifecycle&) = delete;
    EngineLifecycle& operator=(const EngineLifecycle&) = delete;

    using Owner = KalvoSDK::Lifetime::Owner;
    using Hold = KalvoSDK::Lifetime::Hold;

    KalvoSDK::Lifetime& GetLifetime() { return m_Lifetime; }
    const KalvoSDK::Lifetime& GetLifetime() const { return m_Lifetime; }

    // Builds the session from the converter's settings; the caller owns the
    // lifetime. FunctionCalledAtWrongTime (one line) when a session exists.
    SdkResult SetUpSession(const ::Math::CoordinateSystem::Settings& settings, bool worldCoordinates);

    // Creates the engine and starts its threads; true once they run (also
    // when they ran already). The streams they publish meanwhile reach the
    // application only once the engine takes requests. False when a service
    // could not start (its line is logged): every service started is
    // stopped, the engine and the session are deleted (with the streams held
    // back, undelivered), and the next start begins afresh.
    bool Start(const Owner& owner);
    bool Start();
    // Ends the requests waiting in the engine, waits for every hold, stops
    // and joins the threads, saves the engine settings and deletes the
    // engine and the session; nothing while the engine does not run.
    void Stop(const Owner& owner);
    void Stop();
    // At the end of the process on an application thread: Stop (after the
    // start or stop in flight, which own the lifetime), and from then on
    // every Start is refused, with one line: the caller keeps this object
    // for the calls still inside it rather than destroying it, and nothing
    // may start that no stop would end.
    void StopForGood();
    // True once StopForGood ran (the caller owns the lifetime), with one
    // line saying the engine does not start again.
    bool IsStoppedForGood(const Owner& owner) const;
    // At the end of the process on one of the engine's threads (exit() inside
    // a callback): stops and joins every other service thread, tells the
    // calling one to end and saves the settings; true, and the lifecycle must
    // then not be destroyed. On the thread inside a start, stop or hold: true,
    // doing nothing (the call further up the stack owns the engine). False,
    // doing nothing, on other threads.
    bool StopAtProcessEnd();

    // The settings directory of the next start (tag: the lines' tag):
    // refused while the engine runs (FunctionCalledAtWrongTime), NullPointer
    // without a directory, InvalidArgument for one that cannot be used.
    SdkResult SetSettingsLocation(const char* tag, const char* directory);
    // True and the directory when the application gave one.
    bool TryGetSettingsLocation(std::string& location) const;

    // A hold on the running engine, or (while it does not run, or is
    // starting or stopping) an empty one and one error line with the tag.
    // Every operation that needs the engine's services starts with it, keeps
    // it to its end and answers NoSession when it is empty.
    [[nodiscard]] Hold RequireServices(const char* tag) const { return m_Lifetime.Acquire(tag); }
    bool IsRunning() const { return m_Lifetime.IsRunning(); }

    // The one rule for a call that starts or stops the engine (connect,
    // disconnect, shut-down, the settings location): true, with one refusal
    // line naming the export the thread is inside (else the tag) and where it
    // came from, on one of the library's own threads (a thread cannot join
    // itself), inside a callback, inside another call of the library, or
    // inside this engine's start, stop or a hold on it (a log callback runs
    // there).
    bool IsCallRefused(const char* tag) const;
    // The one road of every request that waits for an engine thread, the
    // lifetime's (KalvoSDK::Lifetime::AcquireForRequest, as the components'):
    // asks the rule for waiting requests about the service thread it waits
    // for (awaited), then runs body() under a hold on the running engine and
    // gives its result. FunctionCalledAtWrongTime where the rule refuses (one
    // refusal line naming the export the thread is inside, else the tag),
    // NoSession (one line with the tag) while the engine does not run. A stop
    // during the wait ends it: the command is aborted and the request answers
    // as for a failed command.
    template <typename Body>
    SdkResult Request(const char* tag, KalvoSDK::PlatformSpecific::ServiceThread awaited, Body&& body) const
    {
        bool refused = false;
        const Hold hold = m_Lifetime.AcquireForRequest(tag, awaited, refused);
        if (!hold)
        {
            return refused ? SdkResult_FunctionCalledAtWrongTime : SdkResult_NoSession;
        }
        return body();
    }
    // The session and the engine while they exist (read under a hold, or by
    // the owner), else null.
    Definitions::Session* GetSession() const { return m_Session.get(); }
    EngineServices* GetEngine() const { return m_Engine.get(); }

private:
    bool CreateAndStartEngine();
    void SaveSettings();
    void DeleteEngineAndSession();
    Definitions::Settings::SettingsLocation MakeSettingsLocation() const;

    IStreamTarget* const m_Target;
    const Uptime m_Uptime;
    const std::function<void()> m_ServicesStarted;

    // The coordinate system the session was built from; the session refers to
    // it, so it lives exactly as long as the session.
    std::unique_ptr<::Math::CoordinateSystem::Settings> m_SessionCoordinateSystem;
    std::unique_ptr<Definitions::Session> m_Session;
    std::unique_ptr<EngineServices> m_Engine;

    KalvoSDK::Lifetime m_Lifetime{"The engine", "The engine is not running; connect first."};

    std::string m_SettingsLocation;
    bool m_SettingsLocationSet = false;
    // Set by StopForGood; read and written by the lifetime's owner.
    bool m_StoppedForGood = false;
};
} // namespace HubraLite
