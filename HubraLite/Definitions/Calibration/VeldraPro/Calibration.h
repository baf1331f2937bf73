#pragma once

#include <functional>
#include <thread>

#include "HubraLite/Definitions/Calibration/Veldra/CalibrationData.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/FingerModel.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Measurements.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Side.h"

// The calibration of a VeldraPro glove: the flat hand, fist, finger motion
// and thumb motion captures become a profile with the MCP and CMC joints,
// lengths, bone proportions and sensor offsets of every digit, the wrist, the
// hand measurements and copies of the captures. The four finger fits run on
// four worker threads of their own.
//
// A call owns everything it creates and keeps no state between calls; the
// worker threads write only their own slot of the result array, under one
// mutex, and are joined before anything else reads it.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
// A new profile owned by the caller, or null: when a capture is missing, when
// a finger's motion does not fix a plane (fewer than three samples), when
// measurements asked for use are unusable, or when a worker thread cannot be
// started. The measurements (may be null) take part only when their
// recalculate flag is set; absent finger or thumb measurements are then
// replaced by the values the captures give.
Profile* ProcessCalibrationData(Side side,
                                const Veldra::HandPoseCalibrationData* palm,
                                const Veldra::HandPoseCalibrationData* fist,
                                const Veldra::FingerMotionCalibrationData* fingerMotion,
                                const Veldra::ThumbMotionCalibrationData* thumbMotion,
                                const Measurements* measurements);
Profile* ProcessCalibrationData(Side side,
                                const Veldra::HandPoseCalibrationData* palm,
                                const Veldra::HandPoseCalibrationData* fist,
                                const Veldra::FingerMotionCalibrationData* fingerMotion,
                                const Veldra::ThumbMotionCalibrationData* thumbMotion);

namespace Internal
{
inline constexpr unsigned int s_WorkerThreadCount = 4;

// Starts thread for one finger's work; false when it cannot be started.
using WorkerStarter = bool (*)(unsigned int finger, std::function<void()> work, std::thread& thread);

// Starts the thread through the platform's thread start; false when none can
// be had.
bool StartWorkerThread(unsigned int finger, std::function<void()> work, std::thread& thread);

// How the pipeline runs. Production uses the defaults; tests give a seed
// (each finger's swarm is seeded with seed + finger index), smaller swarms,
// or a starter that refuses threads.
struct PipelineSettings
{
    SwarmSettings swarm;
    WorkerStarter startWorker = &StartWorkerThread;
};

Profile* ProcessCalibrationData(Side side,
                                const Veldra::HandPoseCalibrationData* palm,
                                const Veldra::HandPoseCalibrationData* fist,
                                const Veldra::FingerMotionCalibrationData* fingerMotion,
                                const Veldra::ThumbMotionCalibrationData* thumbMotion,
                                const Measurements* measurements,
                                const PipelineSettings& settings);
} // namespace Internal
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
