#pragma once

#include <atomic>
#include <string>
#include <utility>

#include "HubraLite/Definitions/Landscape/GenericLandscape.h"

namespace KalvoTest
{
// A landscape piece that counts the copies made of it and the pieces alive,
// for tests of services that keep copies of the pieces handed to them.
class CountingPiece : public HubraLite::Definitions::GenericLandscape
{
public:
    static inline std::atomic<int> s_Clones{0};
    static inline std::atomic<int> s_Alive{0};

    static void ResetCounts()
    {
        s_Clones = 0;
        s_Alive = 0;
    }

    explicit CountingPiece(std::string id) : GenericLandscape(std::move(id)) { ++s_Alive; }
    CountingPiece(const CountingPiece& other) : GenericLandscape(other) { ++s_Alive; }
    ~CountingPiece() override { --s_Alive; }

    HubraLite::Definitions::GenericLandscapeType GetType() const override
    {
        return HubraLite::Definitions::GenericLandscapeType::Device;
    }
    CountingPiece* Clone() const override
    {
        ++s_Clones;
        return new CountingPiece(*this);
    }
};
} // namespace KalvoTest
