// The engines of the Devices_, Calibration_ and InterHubra_ families as their
// exported functions see them: the interfaces of this folder and the factories
// that make them (Create*Engine), defined by the engine in HubraLite/Components/.
// The exports reach the engine through nothing else.
#pragma once

#include <string_view>

#include "linux/CallPlace.h"

namespace KalvoSDK
{
namespace Components
{
// The steps of a glove's calibration that take only the glove (locally or on
// a net device).
enum class CalibrationStep
{
    Start,
    Stop,
    Finish,
};

// What every component engine behind the component exports offers: the engine
// of one component (its own services, linked to the other components running
// in the process), made by the component's factory and deleted by the
// component's shut-down.
//
// Threads: Start and the requests of the derived interfaces run on any
// application thread, while the component's lifecycle holds the engine (see
// ComponentLifecycle); EndRequests, SaveBeforeDeletion and the destructor run
// on the thread that shuts the component down, EndRequests possibly while
// requests run.
class ComponentEngine
{
public:
    virtual ~ComponentEngine() = default;
    ComponentEngine(const ComponentEngine&) = delete;
    ComponentEngine& operator=(const ComponentEngine&) = delete;

    // Starts the component's threads; nothing once EndRequests has run. True
    // when they run (or nothing was to start); false when the system refused
    // one (one line names the service and the reason): the component is as
    // before and a later Start may try again.
    virtual bool Start() = 0;

    // The first step of the shut-down: the component is unlinked from the
    // others, its threads end, and every request waiting in it (or arriving
    // later) ends at once as failed. The engine stays whole until it is
    // deleted, so requests still running may finish against it.
    virtual void EndRequests() = 0;

    // The last step of the shut-down, after EndRequests, once no request
    // runs any more: writes what the component keeps in its files and has
    // not written yet. False, with one log line naming the file and why, when
    // that failed; the engine is deleted all the same. Nothing to write by
    // default.
    virtual bool SaveBeforeDeletion() { return true; }

protected:
    ComponentEngine() = default;
};
} // namespace Components
} // namespace KalvoSDK
