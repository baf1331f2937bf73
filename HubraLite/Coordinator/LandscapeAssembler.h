#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Definitions/Landscape/GenericLandscape.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Landscape/SkeletonLandscape.h"
#include "HubraLite/Definitions/Landscape/UserLandscape.h"

namespace HubraLite
{
namespace Definitions
{
class Tracker;
}

namespace Coordinator
{
// Keeps the latest landscape piece of every id that the services hand in and,
// at most once a second, merges them with the coordinator's own users,
// skeletons, trackers and gloves into one new landscape.
//
// Build times and piece ages run on the steady clock, so a jump of the wall
// clock neither stops the builds nor expires every piece. A piece ages from
// the moment it was handed in (the services refresh theirs several times a
// second); the last-seen times the pieces carry are passed on untouched.
//
// No lock: owned by the coordinator and used on its thread only.
class LandscapeAssembler
{
public:
    using SteadyTime = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::milliseconds s_BuildInterval{1000};
    static constexpr std::chrono::milliseconds s_PieceLifetime{5000};

    // A piece as handed in, with the steady time it arrived.
    struct Piece
    {
        std::unique_ptr<Definitions::GenericLandscape> landscape;
        SteadyTime received;
    };

    // True for the first build and once a build interval has passed since the
    // previous one.
    bool IsDue(SteadyTime now) const noexcept;
    // The moment the next build is due (now before the first).
    SteadyTime GetNextBuild(SteadyTime now) const noexcept { return m_Built ? m_LastBuild + s_BuildInterval : now; }

    // Keeps each piece as the latest of its id (an earlier one of the same id
    // is dropped). Null pieces are ignored.
    void Gather(std::vector<Piece>& pieces);

    // Drops pieces that were not refreshed for the piece lifetime, then builds
    // the landscape: the device, skeleton, gesture and tracker pieces merged in
    // id order, the users, one row per skeleton and tracker, the engine's
    // settings, and the gloves with a current frame no longer excluded.
    std::shared_ptr<Definitions::Landscape> Build(SteadyTime now, std::unique_ptr<Definitions::UserLandscape> users,
                                                  const std::vector<Definitions::SkeletonLandscapeData>& skeletons,
                                                  const std::vector<const Definitions::Tracker*>& trackers,
                                                  const std::vector<uint32_t>& currentGloveIDs);

    size_t GetGatheredCount() const noexcept { return m_Gathered.size(); }

private:
    void DropAgedPieces(SteadyTime now);

    std::map<std::string, Piece> m_Gathered;
    bool m_Built = false;
    SteadyTime m_LastBuild{};
};
} // namespace Coordinator
} // namespace HubraLite
