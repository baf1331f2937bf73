#pragma once

#include <cstdint>

#include "HubraLite/HubraLiteConnection.h"
#include "HubraSdk.h"

namespace KalvoTest
{
// The uptime of a machine that has long been up, so a start does not wait for
// the minimal uptime (and never sleeps).
inline HubraLite::EngineLifecycle::Uptime LongUptime()
{
    return HubraLite::EngineLifecycle::Uptime{[] { return uint64_t{3600u * 1000u}; }, [](uint64_t) {}};
}

// A connection on a machine that has long been up, so connecting does not
// wait for the minimal uptime.
class LongUpConnection : public HubraLite::HubraLiteConnection
{
public:
    LongUpConnection() : HubraLiteConnection(LongUptime()) {}
};

inline CoordinateSystemVUH MakeVUH(AxisView view, AxisPolarity up, Side handedness, float unitScale)
{
    CoordinateSystemVUH coordinateSystem;
    CoordinateSystemVUH_Init(&coordinateSystem);
    coordinateSystem.view = view;
    coordinateSystem.up = up;
    coordinateSystem.handedness = handedness;
    coordinateSystem.unitScale = unitScale;
    return coordinateSystem;
}

// Unity: view -Z (forward +Z), up +Y, left-handed, metres; the engine's own.
inline CoordinateSystemVUH UnityLike()
{
    return MakeVUH(AxisView_NegativeZ, AxisPolarity_PositiveY, Side_Left, 1.0f);
}

// Unreal: view -X (forward +X), up +Z, left-handed, centimetres, so that
// positions given by the application really change on their way in.
inline CoordinateSystemVUH UnrealLike()
{
    return MakeVUH(AxisView_NegativeX, AxisPolarity_PositiveZ, Side_Left, 0.01f);
}
} // namespace KalvoTest
