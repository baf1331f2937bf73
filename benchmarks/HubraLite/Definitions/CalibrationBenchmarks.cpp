/*
 * Builds a synthetic hand and its calibration captures once per benchmark run, then times the
 * calibration that turns those captures into a glove profile. The captures are made before the
 * timed loop, so the loop covers only the processing and the freeing of the finished profile. The
 * registered argument becomes the sample count of the motion captures. The left hand goes through
 * the Veldra path and the right hand through the VeldraPro path.
 */
#include <memory>

#include <benchmark/benchmark.h>

#include "HubraLite/Definitions/Calibration/Veldra/Calibration.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Calibration.h"
#include "tests/HubraLite/Definitions/Calibration/SyntheticHand.h"

// Wall time of one full calibration of each magnetic line on captures of
// realistic size (1,440 samples per finger: twelve chunks of the finger
// motion step).
namespace
{
namespace Calibration = HubraLite::Definitions::Calibration;
using HubraLite::Definitions::Side;

void BM_VeldraCalibration(benchmark::State& state)
{
    const SyntheticHand::VeldraHand hand = SyntheticHand::MakeVeldraHand();
    const Calibration::Veldra::HandPoseCalibrationData palm = SyntheticHand::VeldraPalm(hand);
    const Calibration::Veldra::HandPoseCalibrationData fist = SyntheticHand::VeldraFist(hand);
    const Calibration::Veldra::FingerMotionCalibrationData motion =
        SyntheticHand::VeldraMotion(hand, static_cast<size_t>(state.range(0)), 0.0003f);
    for (auto _ : state)
    {
        // The unique_ptr owns the returned profile and frees it at the end of each pass, inside
        // the timed region.
        std::unique_ptr<Calibration::Veldra::Profile> profile(
            Calibration::Veldra::ProcessCalibrationData(Side::Left, &palm, &fist, &motion));
        benchmark::DoNotOptimize(profile.get());
    }
}
BENCHMARK(BM_VeldraCalibration)->Arg(1440)->Arg(1800)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VeldraProCalibration(benchmark::State& state)
{
    const SyntheticHand::ProHand hand = SyntheticHand::MakeProHand();
    const SyntheticHand::ProCaptures captures =
        SyntheticHand::MakeProCaptures(hand, static_cast<size_t>(state.range(0)), 0.0005f);
    for (auto _ : state)
    {
        // The production settings: 100 particles, 400 iterations, four threads.
        std::unique_ptr<Calibration::VeldraPro::Profile> profile(Calibration::VeldraPro::ProcessCalibrationData(
            Side::Right, &captures.palm, &captures.fist, &captures.fingerMotion, &captures.thumbMotion));
        benchmark::DoNotOptimize(profile.get());
    }
}
// Work on other threads does not show in the main thread's CPU time, hence the wall clock. With
// three fixed passes the library does not search for an iteration count.
BENCHMARK(BM_VeldraProCalibration)->Arg(1440)->Arg(1800)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace
