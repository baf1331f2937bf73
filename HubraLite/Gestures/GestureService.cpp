/*
 * Rates gloves against the built-in gestures and publishes the results on two timers. Incoming
 * data only fills slots: ergonomics are copied into a pending stream under m_ErgonomicsMutex, and
 * a landscape replaces the latest one. Update counts both timers down and calls the publishing
 * methods when they run out. PublishRatings needs a landscape as well as a pending stream; it
 * empties the pending slot, has RateGloves match records to gloves by id, and returns the used
 * storage for a later copy.
 */
#include "HubraLite/Gestures/GestureService.h"

#include <algorithm>
#include <utility>

#include "HubraLite/Coordinator/ICoordinatorInputs.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Landscape/GestureLandscape.h"
#include "HubraLite/Gestures/PredefinedGestures.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Gestures
{
GestureService::GestureService() : Service(s_Name)
{
    // The order of these calls fixes the ids, since GenerateGestureID counts up from 1. A gesture
    // inserted in the middle would renumber those after it.
    m_Gestures.push_back(PredefinedGestures::CreateDefaultFistGesture(GenerateGestureID()));
    m_Gestures.push_back(PredefinedGestures::CreateDefaultFlatGesture(GenerateGestureID()));
    m_Gestures.push_back(PredefinedGestures::CreateDefaultFlipBirdGesture(GenerateGestureID()));
    m_Gestures.push_back(PredefinedGestures::CreateDefaultIndexGesture(GenerateGestureID()));
    m_Gestures.push_back(PredefinedGestures::CreateDefaultGunGesture(GenerateGestureID()));
    m_Gestures.push_back(PredefinedGestures::CreateDefaultGrabGesture(GenerateGestureID()));
}

GestureService::~GestureService()
{
    // Has to happen in this body: once it ends, the gestures and slots that Update works on are
    // destroyed.
    StopBeforeDestruction();
}

void GestureService::AddErgonomicsData(std::shared_ptr<Definitions::ErgonomicsStream> ergonomics)
{
    if (!ergonomics || !IsRunning())
    {
        return;
    }
    StoreErgonomics(*ergonomics);
}

void GestureService::StoreErgonomics(const Definitions::ErgonomicsStream& ergonomics)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ErgonomicsMutex);
    // A copy still pending is overwritten in place; otherwise the storage of
    // one already rated takes the copy.
    if (m_PendingErgonomics == nullptr)
    {
        // The spare is empty before the first rating has finished, and also while the only copy is
        // out being rated; the next block then allocates a new one.
        m_PendingErgonomics = std::move(m_SpareErgonomics);
    }
    if (m_PendingErgonomics == nullptr)
    {
        m_PendingErgonomics = std::make_unique<Definitions::ErgonomicsStream>(ergonomics);
        return;
    }
    m_PendingErgonomics->CopyFrom(ergonomics);
}

void GestureService::AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape)
{
    if (!landscape || !IsRunning())
    {
        return;
    }
    StoreLandscape(std::move(landscape));
}

std::shared_ptr<Definitions::Landscape> GestureService::GetLatestLandscape() const
{
    return m_Landscape.Get();
}

void GestureService::Update(double deltaSeconds)
{
    const float elapsed = static_cast<float>(deltaSeconds);
    // Both countdowns start at 0, so the first tick finds them due even with a delta of 0.
    m_ProbabilityCountdown -= elapsed;
    m_LandscapeCountdown -= elapsed;

    // Handled ahead of the ratings, so on a tick where both are due the list of gestures goes out
    // before ratings that refer to its ids.
    if (m_LandscapeCountdown <= 0.0f)
    {
        // Each period runs from the tick that found the previous one over.
        m_LandscapeCountdown = s_GestureLandscapeUpdateTime;
        PublishGestureLandscape();
    }
    if (m_ProbabilityCountdown > 0.0f)
    {
        return;
    }
    // With ticks of 0.04 the countdown goes 0.06, 0.02, -0.02 and restarts at 0.1, dropping the
    // overshoot, so ratings then come every 0.12 seconds. It restarts even if PublishRatings finds
    // nothing to rate.
    m_ProbabilityCountdown = s_GestureProbabilityUpdateTime;
    PublishRatings();
}

double GestureService::GetSecondsUntilNextDuty() const
{
    // An overdue countdown is negative; the caller gets 0 instead.
    return std::max(0.0f, std::min(m_ProbabilityCountdown, m_LandscapeCountdown));
}

std::unique_ptr<Definitions::GestureLandscape> GestureService::CreateGestureLandscape() const
{
    auto piece = std::make_unique<Definitions::GestureLandscape>(s_LandscapeID);
    auto& entries = piece->GetGestureLandscapeData();
    for (const auto& gesture : m_Gestures)
    {
        entries.insert_or_assign(gesture->GetID(), gesture->GetLandscapeData());
    }
    return piece;
}

void GestureService::PublishGestureLandscape()
{
    if (m_Coordinator == nullptr)
    {
        return;
    }
    const std::unique_ptr<Definitions::GestureLandscape> piece = CreateGestureLandscape();
    // The piece stays owned here and is destroyed on return; the coordinator gets only a plain
    // pointer to it.
    m_Coordinator->CloneAndAddLandscapeData(piece.get());
}

std::unique_ptr<Definitions::GestureStream> GestureService::RateGloves(
    const Definitions::ErgonomicsStream& ergonomics, const Definitions::Landscape& landscape) const
{
    auto stream = std::make_unique<Definitions::GestureStream>();
    const Definitions::DeviceLandscape* devices = landscape.GetGloveDevices();
    if (devices == nullptr)
    {
        // An empty stream rather than null, so PublishRatings can hand over the result without a
        // check.
        return stream;
    }
    const Definitions::DeviceLandscape::GloveMap& gloves = devices->GetGloves();
    for (const auto& record : ergonomics.GetData())
    {
        if (record->IsUserID())
        {
            continue;
        }
        const auto glove = gloves.find(record->GetID());
        if (glove == gloves.end() || glove->second == nullptr)
        {
            continue;
        }
        // Borrows the record from the stream, which outlives this loop.
        const EvaluatableData data(glove->second->GetSide(), record.get());
        auto probabilities = std::make_unique<Definitions::GestureProbabilities>(glove->second->GetID(), false);
        for (const auto& gesture : m_Gestures)
        {
            probabilities->AddData(gesture->GetID(), gesture->EvaluateGesture(data));
        }
        stream->AddData(std::move(probabilities));
    }
    return stream;
}

void GestureService::PublishRatings()
{
    // Before the first landscape the gloves are unknown: a pending stream
    // waits (or is replaced by a newer one).
    const std::shared_ptr<Definitions::Landscape> landscape = m_Landscape.Get();
    // The shared pointer keeps this landscape alive through the rating even if a newer one
    // replaces it meanwhile.
    if (landscape == nullptr)
    {
        return;
    }
    std::unique_ptr<Definitions::ErgonomicsStream> ergonomics;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ErgonomicsMutex);
        // Leaves the slot empty, so a stream is rated at most once and new data can arrive during
        // the rating.
        ergonomics = std::move(m_PendingErgonomics);
    }
    if (ergonomics == nullptr)
    {
        return;
    }
    std::unique_ptr<Definitions::GestureStream> stream = RateGloves(*ergonomics, *landscape);
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ErgonomicsMutex);
        // The spare can already be filled when an earlier rating overlapped with a store that had
        // to allocate, which put two copies in circulation. One spare is enough.
        if (m_SpareErgonomics == nullptr)
        {
            m_SpareErgonomics = std::move(ergonomics);
        }
    }
    // Frees a surplus copy after the lock is released, so a thread storing new data doesn't wait
    // for it. Does nothing if the copy became the spare.
    ergonomics.reset();
    // Without a coordinator the stream is destroyed on return. With one, release() gives up
    // ownership and nothing here frees the stream afterwards.
    if (m_Coordinator != nullptr)
    {
        // Also an empty stream: no glove qualified this time.
        m_Coordinator->AddGestureData(stream.release());
    }
}
} // namespace Gestures
} // namespace HubraLite
