/*
 * Keeps the newest landscape piece for each piece id and merges them, together with the users,
 * skeletons and trackers passed in, into a new Landscape on each build. The caller asks IsDue,
 * hands waiting pieces to Gather and then calls Build, which first drops pieces that have grown
 * too old. Nothing here locks, so the gathered pieces and the build time must stay on one thread.
 */
#include "HubraLite/Coordinator/LandscapeAssembler.h"

#include <algorithm>

#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Landscape/GestureLandscape.h"
#include "HubraLite/Definitions/Landscape/SettingsLandscape.h"
#include "HubraLite/Definitions/Landscape/TimeLandscape.h"
#include "HubraLite/Definitions/Landscape/TrackerLandscape.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Definitions/Tracker.h"
#include "HubraLite/Definitions/Version.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Coordinator
{
namespace
{
using namespace Definitions;

// The firmware number the settings part reports for both firmware versions.
constexpr int s_FirmwareNumber = 37;

// Part is deduced from the target, so the target decides which class the piece is tested for; a
// piece of another class leaves it unchanged.
template <typename Part>
void MergeInto(Part& part, const GenericLandscape* piece)
{
    if (const auto* same = dynamic_cast<const Part*>(piece))
    {
        part.Merge(*same);
    }
}
} // namespace

bool LandscapeAssembler::IsDue(SteadyTime now) const noexcept
{
    // The first build is due at once, whatever m_LastBuild holds.
    return !m_Built || now - m_LastBuild >= s_BuildInterval;
}

void LandscapeAssembler::Gather(std::vector<Piece>& pieces)
{
    for (Piece& piece : pieces)
    {
        if (piece.landscape != nullptr)
        {
            const std::string id = piece.landscape->GetID();
            // Replacing the piece also renews its received time, so a source that keeps sending
            // under one id does not age out.
            m_Gathered[id] = std::move(piece);
        }
    }
    pieces.clear();
}

void LandscapeAssembler::DropAgedPieces(SteadyTime now)
{
    for (auto entry = m_Gathered.begin(); entry != m_Gathered.end();)
    {
        // Age counts from receipt, not from the last build, and a piece exactly at the lifetime
        // goes too.
        if (now - entry->second.received >= s_PieceLifetime)
        {
            entry = m_Gathered.erase(entry);
        }
        else
        {
            ++entry;
        }
    }
}

std::shared_ptr<Landscape> LandscapeAssembler::Build(SteadyTime now, std::unique_ptr<UserLandscape> users,
                                                     const std::vector<SkeletonLandscapeData>& skeletons,
                                                     const std::vector<const Tracker*>& trackers,
                                                     const std::vector<uint32_t>& currentGloveIDs)
{
    m_Built = true;
    // The next interval runs from this build, so a late one shifts those after it instead of
    // causing catch-up builds.
    m_LastBuild = now;
    DropAgedPieces(now);

    auto devices = std::make_unique<DeviceLandscape>("Devices");
    auto skeletonPart = std::make_unique<SkeletonLandscape>("Skeletons");
    auto trackerPart = std::make_unique<TrackerLandscape>("Trackers");
    auto gestures = std::make_unique<GestureLandscape>("Gestures");
    auto time = std::make_unique<TimeLandscape>("Time");
    if (users == nullptr)
    {
        users = std::make_unique<UserLandscape>("Users", false);
    }

    // In id order, so of two pieces listing the same entry the later id wins.
    for (const auto& entry : m_Gathered)
    {
        const GenericLandscape* piece = entry.second.landscape.get();
        // A piece is merged by its kind, and only when it really is a piece
        // of that kind.
        switch (piece->GetType())
        {
        case GenericLandscapeType::Device:
            MergeInto(*devices, piece);
            break;
        case GenericLandscapeType::Skeleton:
            MergeInto(*skeletonPart, piece);
            break;
        case GenericLandscapeType::Gesture:
            MergeInto(*gestures, piece);
            break;
        case GenericLandscapeType::Tracker:
            MergeInto(*trackerPart, piece);
            break;
        default:
            // User, time and net-device pieces are kept and expire but add
            // nothing.
            break;
        }
    }
    // This takes system time, whereas now is a steady time used only to measure intervals.
    devices->SetLastSeen(KalvoSDK::PlatformSpecific::Clock::SystemNow());

    auto settings = std::make_unique<SettingsLandscape>(
        Version(3, 1, 1), false, false, false, FirmwareVersion(s_FirmwareNumber, Timestamp(false)),
        FirmwareVersion(s_FirmwareNumber, Timestamp(false)));

    // Gloves arrive excluded; those whose frames the coordinator keeps are
    // handed on.
    for (auto& glove : devices->GetGloves())
    {
        // Runs after the merge, which fills the glove list. With gloves 5 and 8 listed and
        // currentGloveIDs holding only 8, glove 8 is cleared and 5 keeps its flag.
        if (glove.second != nullptr &&
            std::find(currentGloveIDs.begin(), currentGloveIDs.end(), glove.first) != currentGloveIDs.end())
        {
            glove.second->SetExcluded(false);
        }
    }

    for (const SkeletonLandscapeData& skeleton : skeletons)
    {
        skeletonPart->AddSkeletonLandscapeData(skeleton);
    }
    for (const Tracker* tracker : trackers)
    {
        if (tracker != nullptr)
        {
            trackerPart->AddTrackerLandscapeData(TrackerLandscapeData(tracker->GetTrackerID(), tracker->GetTrackerType()));
        }
    }

    // After release() nothing here deletes the parts; they belong to the Landscape.
    return std::make_shared<Landscape>(devices.release(), users.release(), skeletonPart.release(),
                                       trackerPart.release(), gestures.release(), time.release(), settings.release());
}
} // namespace Coordinator
} // namespace HubraLite
