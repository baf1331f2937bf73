/*
 * Turns the flat-hand, fist, finger-motion and thumb-motion captures into a hand profile with
 * joint positions, digit lengths, bone proportions and sensor mounting offsets. The samples are
 * turned by one IMU rotation, moved into a calibration space derived from them, and fitted finger
 * by finger on worker threads. The fitted knuckles are then corrected and used to place the hand
 * frame, CMC joints, thumb and wrist, before everything is expressed in the wrist frame for
 * storage. The steps depend on their order, since pointer lists look into arrays that are
 * rewritten in place and the workers borrow local data until they are joined. Fit parameters are
 * in millimetres, positions in metres.
 */
#include "HubraLite/Definitions/Calibration/VeldraPro/Calibration.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HubraLite/Definitions/Calibration/HandConstants.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Constants.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/SampleSelection.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/SensorAnalysis.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/ThumbModel.h"
#include "HubraLite/Definitions/Math/Geometry.h"
#include "HubraLite/Definitions/Math/LocalSpace.h"
#include "Math/GlmVec3.h"
#include "Math/Math.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"
#include "linux/PlatformThread.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
namespace Internal
{
namespace
{
constexpr const char* s_Tag = "ProcessCalibrationData";
constexpr size_t s_FingerCount = 4;
// The share of the casing's tilt that the hand frame takes on: a casing tilted by 10 degrees turns
// the hand by 6.9.
constexpr float s_CasingPitchShare = 0.69f;
// Both thumb factors are multiples of the mean gap between neighbouring finger CMC joints.
constexpr float s_ThumbCmcAcross = 0.3f;
constexpr float s_ThumbCmcBack = 0.4f;
// Both wrist factors are multiples of the mean finger length: the first is the usual distance
// behind the CMC joints, the second the least distance accepted when measured lengths place the
// wrist.
constexpr float s_WristBehindCmc = 0.25f;
constexpr float s_WristMinBehindCmc = 0.1f;

// Lets a unique_ptr release a picked list through DeleteSamples, so early returns free it the same
// way as the normal path.
struct SamplesDeleter
{
    void operator()(std::vector<const Transform*>* samples) const { DeleteSamples(samples); }
};
using SelectedSamples = std::unique_ptr<std::vector<const Transform*>, SamplesDeleter>;

// The result points into the argument, so that vector must outlive it and must not grow or be
// replaced. Assigning new values to its elements is fine and shows through the pointers.
std::vector<const Transform*> Pointers(const std::vector<Transform>& transforms)
{
    std::vector<const Transform*> pointers;
    pointers.reserve(transforms.size());
    for (const Transform& t : transforms)
    {
        pointers.push_back(&t);
    }
    return pointers;
}

// The zero origin means that only the rotation is applied.
Transform Turned(const Transform& transform, const glm::quat& rotation)
{
    Transform out = Transform::Default();
    Math::FromLocalSpace(transform, glm::s_Vector3Zero, rotation, out);
    return out;
}

// Moves a pose into the space given by origin and rotation; the store lambda further down undoes
// this for points with calibration * p + origin.
Transform Local(const Transform& transform, const glm::vec3& origin, const glm::quat& rotation)
{
    Transform out = Transform::Default();
    Math::ToLocalSpace(transform, origin, rotation, out);
    return out;
}

// Refuses zero, negative, infinite and NaN widths. The hand width is later used as a divisor, and
// infinity alone would pass the comparison with zero.
bool IsUsableWidth(float width)
{
    return std::isfinite(width) && width > 0.0f;
}
} // namespace

// On success the thread is joinable and the caller has to join it. The reason for a failure stays
// in the local string and is dropped.
bool StartWorkerThread(unsigned int /*finger*/, std::function<void()> work, std::thread& thread)
{
    // The pipeline writes the one line of its failure.
    std::string reason;
    return KalvoSDK::PlatformSpecific::StartThread(thread, "Finger fit", KalvoSDK::PlatformSpecific::ThreadRole::Worker, std::move(work), reason);
}

// Returns a new profile owned by the caller, or null when the input is refused or a step fails.
// The captures and measurements are only read; what the profile keeps of them are clones.
Profile* ProcessCalibrationData(Side side,
                                const Veldra::HandPoseCalibrationData* palm,
                                const Veldra::HandPoseCalibrationData* fist,
                                const Veldra::FingerMotionCalibrationData* fingerMotion,
                                const Veldra::ThumbMotionCalibrationData* thumbMotion,
                                const Measurements* measurements,
                                const PipelineSettings& settings)
{
    if (palm == nullptr || fist == nullptr || fingerMotion == nullptr || thumbMotion == nullptr)
    {
        KalvoSDK::Log::Error(s_Tag, "Calibration refused: a capture is missing.");
        return nullptr;
    }
    // Measurements that are present but lack the recalculate flag are ignored, exactly as if null
    // had been passed.
    const bool recalculating = measurements != nullptr && measurements->GetRecalculate();
    if (recalculating && (!IsUsableWidth(measurements->GetHandWidth()) || !IsUsableWidth(measurements->GetWristWidth())))
    {
        KalvoSDK::Log::Error(s_Tag, "Recalculation refused: the hand and wrist widths must be positive.");
        return nullptr;
    }
    // These stay null unless recalculating, and single entries are tested for null again where the
    // wrist is placed.
    std::array<const FingerMeasurements*, s_FingerCount> fingerMeasurements{};
    const ThumbMeasurements* thumbMeasurements = nullptr;
    if (recalculating)
    {
        fingerMeasurements = measurements->GetFingerMeasurementPtrs();
        thumbMeasurements = measurements->GetThumbMeasurementsPtr();
    }

    // 1. Every capture turned by the flat hand's IMU rotation.
    const glm::quat imu = palm->GetImuRotation();
    std::array<Transform, s_FingerCount> palmSensors = palm->GetFingerSensorTransforms();
    std::array<Transform, s_FingerCount> fistSensors = fist->GetFingerSensorTransforms();
    std::array<std::vector<Transform>, s_FingerCount> motion;
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        palmSensors[i] = Turned(palmSensors[i], imu);
        fistSensors[i] = Turned(fistSensors[i], imu);
        Math::FromLocalSpace(fingerMotion->GetFingerSensorTransforms()[i], glm::s_Vector3Zero, imu, motion[i]);
    }
    Transform palmThumb = Turned(palm->GetThumbSensorTransform(), imu);
    std::vector<Transform> thumbSamples;
    Math::FromLocalSpace(thumbMotion->GetThumbSensorTransforms(), glm::s_Vector3Zero, imu, thumbSamples);

    // The helpers take pointers to arrays of pointers, so these lists are views of the transform
    // arrays above and own nothing.
    std::array<std::vector<const Transform*>, s_FingerCount> motionPointers;
    std::array<std::vector<const Transform*>*, s_FingerCount> motionLists{};
    std::array<const Transform*, s_FingerCount> palmPointers{};
    std::array<const Transform*, s_FingerCount> fistPointers{};
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        motionPointers[i] = Pointers(motion[i]);
        motionLists[i] = &motionPointers[i];
        palmPointers[i] = &palmSensors[i];
        fistPointers[i] = &fistSensors[i];
    }

    // 2. Calibration space.
    glm::vec3 origin;
    glm::quat calibration;
    // Origin and rotation define the space for all later steps. On failure no log line is added
    // here.
    if (!CalculateCalibrationSpace(imu, &motionLists, &palmPointers, origin, calibration))
    {
        return nullptr;
    }

    // 3., 4. Palm width and the MCP row.
    float palmWidth = CalculatePalmWidth(&fistPointers, calibration * glm::s_Vector3UnitX);
    if (recalculating)
    {
        // The division brings the entered width to the scale of the width derived from the
        // sensors, which it replaces.
        palmWidth = measurements->GetHandWidth() / Constants::GetMagicPalmWidthToMeasurementMultiplier();
    }
    const std::array<float, 4> mcpX = CalculateFingerXPositions(imu, calibration, side, palmWidth);

    // 5. Into calibration space (the pointer lists keep pointing at the same
    // elements).
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        palmSensors[i] = Local(palmSensors[i], origin, calibration);
        fistSensors[i] = Local(fistSensors[i], origin, calibration);
        // Each element is overwritten in place; building a new vector here would leave
        // motionPointers dangling.
        for (Transform& sample : motion[i])
        {
            sample = Local(sample, origin, calibration);
        }
    }
    palmThumb = Local(palmThumb, origin, calibration);
    for (Transform& sample : thumbSamples)
    {
        sample = Local(sample, origin, calibration);
    }
    const std::vector<const Transform*> thumbPointers = Pointers(thumbSamples);

    // 6. Reference poses and selected samples per finger.
    std::array<std::unique_ptr<Transform>, s_FingerCount> references;
    std::array<SelectedSamples, s_FingerCount> selected;
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        references[i].reset(
            PickReferenceSensor(&palmSensors[i], &motionPointers[i], glm::s_Vector3UnitX, glm::s_Vector3UnitY));
        glm::vec3 planePoint;
        glm::vec3 axis;
        if (CalculateFingerPlane(&motionPointers[i], planePoint, axis))
        {
            axis = glm::s_Vector3UnitX;
        }
        selected[i].reset(PickDataSamples(references[i].get(), &motionPointers[i], s_DataSegmentCount, side, axis));
    }

    // 7. The thumb's reference and samples.
    glm::vec3 thumbLateral = glm::s_Vector3Zero;
    // The fingers use the fixed X axis as lateral direction, but the thumb's is the average of its
    // own sensor X axes over the motion. The mean is not normalised, so it is shorter than 1 when
    // the axes spread.
    for (const Transform& sample : thumbSamples)
    {
        thumbLateral += sample.GetRotation() * glm::s_Vector3UnitX;
    }
    thumbLateral /= static_cast<float>(thumbSamples.size());
    // The roll angle is mirrored between the hands; any side other than Right takes the negative
    // sign.
    const float sideSign = side == Side::Right ? 1.0f : -1.0f;
    // Keeps the flat-hand thumb's pointing direction but discards its measured roll: up is rebuilt
    // from Y and a fixed roll is added. Multiplying on the right makes that a turn about the
    // thumb's own forward axis.
    const glm::quat thumbLevel =
        glm::LookRotation(palmThumb.GetRotation() * glm::s_Vector3UnitZ, glm::s_Vector3UnitY) *
        glm::AngleAxisDegrees(Constants::GetThumbRollAngle() * sideSign, glm::s_Vector3UnitZ);
    const glm::vec3 thumbUp = thumbLevel * glm::s_Vector3UnitY;
    const std::unique_ptr<Transform> thumbReference(
        PickReferenceSensor(&palmThumb, &thumbPointers, thumbLateral, thumbUp));
    const SelectedSamples thumbSelected(
        PickDataSamples(thumbReference.get(), &thumbPointers, s_DataSegmentCount, side, thumbLateral));

    // 8. The finger fits, one worker thread per finger.
    std::array<std::unique_ptr<FingerGenerationParameters>, s_FingerCount> fits;
    // The workers use fits and this lock by reference and read references, fistSensors and
    // selected through raw pointers. All of these must stay alive and unchanged until the join
    // loop has finished.
    KalvoSDK::Mutex fitsLock;
    std::array<std::thread, s_WorkerThreadCount> workers;
    bool allStarted = true;
    for (unsigned int i = 0; i < s_WorkerThreadCount; ++i)
    {
        SwarmSettings swarm = settings.swarm;
        // Gives each finger its own random sequence while keeping runs repeatable: a seed of 100
        // becomes 102 for finger 2. Without a seed nothing is set.
        if (swarm.seed)
        {
            swarm.seed = *swarm.seed + i;
        }
        const Transform* reference = references[i].get();
        const Transform* fistSensor = &fistSensors[i];
        const std::vector<const Transform*>* samples = selected[i].get();
        const FingerMeasurements* fingerMeasurement = fingerMeasurements[i];
        const float x = mcpX[i];
        // Loop locals are captured by value because they end with each iteration, possibly before
        // the thread reads them.
        auto work = [i, x, reference, fistSensor, samples, fingerMeasurement, swarm, &fits, &fitsLock]() {
            // An exception leaving a thread's function would end the process through
            // std::terminate, so nothing may escape.
            try
            {
                // The fit runs outside the lock so that the fingers are worked on in parallel; the
                // lock covers only the move into the slot.
                std::unique_ptr<FingerGenerationParameters> fit(
                    OptimizeFinger(i, x, reference, fistSensor, samples, fingerMeasurement, swarm));
                const KalvoSDK::LockGuard<KalvoSDK::Mutex> guard(fitsLock);
                fits[i] = std::move(fit);
            }
            catch (...)
            {
                // The slot stays empty; the pipeline reports the failure.
            }
        };
        // A missing start function counts as a failed start. The loop then stops, but workers
        // already running must still be joined below.
        if (settings.startWorker == nullptr || !settings.startWorker(i, std::move(work), workers[i]))
        {
            allStarted = false;
            break;
        }
    }
    // Comes before any return: destroying a joinable std::thread terminates the process, and a
    // running worker still uses this function's locals. Threads that were never started are not
    // joinable and are skipped.
    for (std::thread& worker : workers)
    {
        if (worker.joinable())
        {
            worker.join();
        }
    }
    if (!allStarted)
    {
        KalvoSDK::Log::Error(s_Tag, "Calibration failed: a worker thread could not be started.");
        return nullptr;
    }
    // A slot is empty when its fit threw or returned null. No lock is needed, because all workers
    // have been joined.
    for (const std::unique_ptr<FingerGenerationParameters>& fit : fits)
    {
        if (!fit)
        {
            KalvoSDK::Log::Error(s_Tag, "Calibration failed: a finger fit did not finish.");
            return nullptr;
        }
    }

    // 9. Keep the MCP joints below the casing's curved underside.
    const glm::quat casing = glm::inverse(calibration) * imu;
    const float radius = Constants::GetCasingBottomRadius();
    // The underside is modelled as an arc whose top lies at minus the offset, so the circle's
    // centre is one radius further down. With radius 50 and offset 10 the centre is at -60; at x =
    // 30 the half chord is 40 and the underside is at -20.
    const float circleCentreY = -(Constants::GetSourceToCasingBottomOffset() + radius);
    for (const std::unique_ptr<FingerGenerationParameters>& fit : fits)
    {
        glm::vec3 c = glm::inverse(casing) * fit->GetMcpPosition();
        // Beyond the circle's width there is no underside to compare with and the root would be of
        // a negative number, so such a joint is left alone.
        if (c.x * c.x <= radius * radius)
        {
            const float h = std::sqrt(radius * radius - c.x * c.x);
            // Taking the minimum can only lower a joint; one that is already low enough keeps its
            // height.
            c.y = std::min(c.y, circleCentreY + h - Constants::GetMinAllowedDistanceToCasing());
            const glm::vec3 moved = casing * c;
            // Only the calibration-space y is written back, in millimetres; x and z stay as
            // fitted.
            fit->SetMcpPositionY(s_MillimetresPerMetre * moved.y);
        }
    }

    // 10. Order the MCP joints.
    fits[1]->SetMcpPositionZ(std::max(fits[0]->GetMcpPositionZ(), fits[1]->GetMcpPositionZ()));
    fits[2]->SetMcpPositionZ(
        std::max((fits[1]->GetMcpPositionZ() + fits[3]->GetMcpPositionZ()) / 2.0f, fits[2]->GetMcpPositionZ()));
    fits[1]->SetMcpPositionY(std::max(fits[0]->GetMcpPositionY(), fits[1]->GetMcpPositionY()));
    fits[2]->SetMcpPositionY(
        std::max((fits[1]->GetMcpPositionY() + fits[3]->GetMcpPositionY()) / 2.0f, fits[2]->GetMcpPositionY()));
    // Repeated because steps 9 and 10 moved the joints after the fit; the lengths and sensor
    // offsets are read only after this.
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        fits[i]->UpdateGenerationParameters(references[i].get());
    }

    // 11. The hand frame.
    std::array<glm::vec3, s_FingerCount> mcp{};
    glm::vec3 mcpMean = glm::s_Vector3Zero;
    glm::vec3 directionSum = glm::s_Vector3Zero;
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        mcp[i] = fits[i]->GetMcpPosition();
        mcpMean += mcp[i];
        // The sensor pose is corrected by the fitted mounting offsets first. Normalising the
        // direction lets every finger count equally, whatever its length.
        const Transform centre = CalibrateSensorPose(*references[i], fits[i]->GetSensorOffsetInRotation(),
                                                     fits[i]->GetSensorYOffset() / s_MillimetresPerMetre);
        directionSum += glm::normalize(centre.GetPosition() - mcp[i]);
    }
    mcpMean /= 4.0f;
    glm::vec3 handForward = directionSum / 4.0f;
    // Dropping y makes the forward direction level in calibration space, so it must be normalised
    // again.
    handForward.y = 0.0f;
    handForward = glm::normalize(handForward);
    const glm::vec3 casingUp = casing * glm::s_Vector3UnitY;
    glm::quat hand = glm::LookRotation(handForward, casingUp);
    const glm::vec3 casingPitch = glm::normalize(glm::ProjectOnPlane(casingUp, hand * glm::s_Vector3UnitX));
    hand = hand * glm::AngleAxisDegrees(s_CasingPitchShare * glm::Angle(casingPitch, glm::s_Vector3UnitY),
                                   glm::s_Vector3UnitX);
    const glm::quat handInverse = glm::inverse(hand);

    // 12. The fingers' CMC joints.
    float widthRatio = Constants::GetMcpWidthToCmcWidthMultiplier();
    if (recalculating)
    {
        // Each width is rescaled by its own factor before the ratio is taken. Both were checked to
        // be positive at the start, so the divisor is not zero.
        widthRatio = (measurements->GetWristWidth() / Constants::GetMagicWristWidthToMeasurementMultiplier()) /
                     (measurements->GetHandWidth() / Constants::GetMagicPalmWidthToMeasurementMultiplier());
    }
    const glm::vec3 meanLocal = handInverse * mcpMean;
    std::array<glm::vec3, s_FingerCount> mcpLocal{};
    std::array<float, s_FingerCount> cmcX{};
    double depthSum = 0.0;
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        mcpLocal[i] = handInverse * mcp[i];
        // Scales the sideways distance from the mean knuckle: with a ratio of 0.8, a knuckle 30 mm
        // from the mean gets a CMC joint 24 mm from it.
        cmcX[i] = (mcpLocal[i].x - meanLocal.x) * widthRatio + meanLocal.x;
        const float metacarpal = fits[i]->GetFingerLength() / s_MillimetresPerMetre *
                                 HandConstants::GetFingerCmcProportion(static_cast<int>(i));
        const double dx = static_cast<double>(mcp[i].x - cmcX[i]);
        const double b = static_cast<double>(metacarpal);
        depthSum += static_cast<double>(mcp[i].z) - std::sqrt(dx * dx + b * b);
    }
    const float cmcDepth = static_cast<float>(depthSum / 4.0);
    std::array<glm::vec3, s_FingerCount> cmc{};
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        // All four CMC joints share one depth in the hand frame, and each keeps half of its
        // knuckle's height difference: 4 mm above the mean becomes 2 mm.
        cmc[i] = hand * glm::vec3(cmcX[i], (mcpLocal[i].y - meanLocal.y) * 0.5f + meanLocal.y, cmcDepth);
    }

    // 13. The thumb.
    std::unique_ptr<ThumbGenerationParameters> thumb(
        ThumbGenerationParameters::GuessInitialValues(thumbReference.get(), mcpX[0], thumbMeasurements));
    thumb->UpdateGenerationParameters(thumbReference.get(), side);
    // Points from the pinky's CMC joint to the index's, so adding it moves outwards past the index
    // on either hand.
    const glm::vec3 across = glm::normalize(cmc[0] - cmc[3]);
    const float spacing =
        (glm::distance(cmc[1], cmc[0]) + glm::distance(cmc[2], cmc[1]) + glm::distance(cmc[3], cmc[2])) / 3.0f;
    const glm::vec3 handFront = hand * glm::s_Vector3UnitZ;
    // With a mean gap of 20 mm the thumb's base lies 6 mm outside the index CMC joint and 8 mm
    // behind it. Its height is that of the mean knuckle, not of the CMC joints.
    const glm::vec3 thumbCmc(
        cmc[0].x + across.x * spacing * s_ThumbCmcAcross - handFront.x * spacing * s_ThumbCmcBack, mcpMean.y,
        cmc[0].z + across.z * spacing * s_ThumbCmcAcross - handFront.z * spacing * s_ThumbCmcBack);
    thumb->SetCmcPosition(thumbCmc);
    // The base joint has just moved, so the parameters are updated again before the length search
    // and the profile use them.
    thumb->UpdateGenerationParameters(thumbReference.get(), side);
    // The length is searched for only when the thumb does not rely on measurements.
    if (!thumb->GetUseMeasurements())
    {
        SearchThumbLength(*thumb, thumbReference.get(), thumbSelected.get());
    }

    // 14. The wrist.
    float meanLength = 0.0f;
    glm::vec3 cmcLocalMean = glm::s_Vector3Zero;
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        meanLength += fits[i]->GetFingerLength();
        cmcLocalMean += handInverse * cmc[i];
    }
    meanLength = meanLength / 4.0f / s_MillimetresPerMetre;
    cmcLocalMean /= 4.0f;
    // With a mean finger length of 100 mm the wrist lies 25 mm behind the mean CMC joint. This
    // value stands unless measured lengths give a better one below.
    float wristZ = cmcLocalMean.z - s_WristBehindCmc * meanLength;
    if (recalculating)
    {
        // The plane's normal points straight down, so the circles around the knuckles are
        // intersected in the horizontal plane of the hand frame.
        const glm::quat plane = glm::LookRotation(glm::vec3(0.0f, -1.0f, 0.0f), glm::s_Vector3UnitZ);
        float sum = 0.0f;
        int count = 0;
        for (size_t i = 0; i < s_FingerCount; ++i)
        {
            // Starting at i + 1 visits each pair once, at most six for four fingers.
            for (size_t j = i + 1; j < s_FingerCount; ++j)
            {
                // A pair needs both fingers' measured wrist-to-knuckle lengths.
                if (fingerMeasurements[i] == nullptr || fingerMeasurements[j] == nullptr)
                {
                    continue;
                }
                glm::vec3 first;
                glm::vec3 second;
                if (Math::Geometry::CircleCircleIntersection(
                        mcpLocal[i], fingerMeasurements[i]->GetWristToMCPLength(), mcpLocal[j],
                        fingerMeasurements[j]->GetWristToMCPLength(), plane, first, second))
                {
                    ++count;
                    // Two circles generally meet at two points; the one with the smaller z lies on
                    // the wrist's side of the knuckles.
                    sum += std::min(first.z, second.z);
                }
            }
        }
        // Averages the pairs that did intersect, and keeps the wrist at least a tenth of the mean
        // finger length behind the CMC joints. If no pair intersects, the estimate above remains.
        if (count > 0)
        {
            wristZ = std::min(sum / static_cast<float>(count),
                              cmcLocalMean.z - s_WristMinBehindCmc * meanLength);
        }
    }
    const glm::vec3 wrist = hand * glm::vec3(meanLocal.x, cmcLocalMean.y, wristZ);

    // 15. The wrist frame.
    glm::vec3 towardsFingers = glm::s_Vector3Zero;
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        towardsFingers += glm::normalize(mcp[i] - wrist);
    }
    const glm::vec3 f2 = glm::normalize(towardsFingers / 4.0f);
    // The mean offset from the index knuckle to the other three, which points across the hand
    // towards the pinky.
    const glm::vec3 s2 = glm::normalize(((mcp[1] - mcp[0]) + (mcp[2] - mcp[0]) + (mcp[3] - mcp[0])) / 3.0f);
    glm::vec3 u2 = glm::cross(f2, s2);
    // The index-to-pinky direction is opposite on the two hands, so the cross product may point
    // down; flipping it keeps up on the positive y side.
    if (!(u2.y > 0.0f))
    {
        u2 = -u2;
    }
    const glm::quat wristRotation = glm::LookRotation(f2, u2);
    // The wrist frame's rotation as seen from the IMU: from wrist to calibration space, then to
    // the turned frame, then back through the IMU rotation.
    const glm::quat offset = glm::inverse(imu) * calibration * wristRotation;

    // 16. Profile coordinates.
    const glm::quat offsetInverse = glm::inverse(offset);
    const glm::quat imuInverse = glm::inverse(imu);
    // Undoes the moves in reverse order: out of calibration space, then out of the IMU turn of
    // step 1, then into the wrist frame's axes. The wrist position is not subtracted; it is stored
    // as a point of its own.
    const auto store = [&](const glm::vec3& p) { return offsetInverse * (imuInverse * (calibration * p + origin)); };

    // 17., 18. The digits.
    std::array<FingerProfile*, s_FingerCount> fingers{};
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        const FingerGenerationParameters& fit = *fits[i];
        // Joint placements are fractions along the finger, turned here into bone shares that add
        // up to 1: PIP at 0.5 and DIP at 0.8 give 0.5, 0.3 and 0.2. The sensor rotation is stored
        // as the inverse of the fitted one.
        fingers[i] = new FingerProfile(
            store(mcp[i]), store(cmc[i]), fit.GetFingerLength() / s_MillimetresPerMetre,
            {fit.GetPipJointPlacement(), fit.GetDipJointPlacement() - fit.GetPipJointPlacement(),
             1.0f - fit.GetDipJointPlacement()},
            glm::inverse(fit.GetSensorOffsetInRotation()), fit.GetSensorYOffset() / s_MillimetresPerMetre,
            fit.GetSensorZOffset() / s_MillimetresPerMetre);
    }
    ThumbProfile* thumbProfile = new ThumbProfile(
        store(thumbCmc), thumb->GetFingerLength() / s_MillimetresPerMetre,
        {thumb->GetMcpJointPlacement(), thumb->GetIpJointPlacement() - thumb->GetMcpJointPlacement(),
         1.0f - thumb->GetIpJointPlacement()},
        glm::inverse(thumb->GetSensorOffsetInRotation()), thumb->GetSensorYOffset() / s_MillimetresPerMetre,
        thumb->GetSensorZOffset() / s_MillimetresPerMetre);

    // 19. Measurements.
    const glm::vec3 storedWrist = store(wrist);
    // A recalculation keeps the entered measurements; otherwise they are derived from the stored
    // wrist and digits, which is why the digits are built first.
    Measurements* resultMeasurements = recalculating
                                           ? measurements->Clone()
                                           : CalculateMeasurements(storedWrist, fingers, thumbProfile);

    // 20. The profile.
    CalibrationData* captures = new CalibrationData(palm->Clone(), fist->Clone(), fingerMotion->Clone(),
                                                    thumbMotion->Clone());
    return new Profile(KalvoSDK::PlatformSpecific::Clock::SystemNow(), side, storedWrist, offset, fingers,
                       thumbProfile, resultMeasurements, captures);
}
} // namespace Internal

// Runs the pipeline with default settings; callers that need their own swarm settings or thread
// starter use the Internal overload.
Profile* ProcessCalibrationData(Side side,
                                const Veldra::HandPoseCalibrationData* palm,
                                const Veldra::HandPoseCalibrationData* fist,
                                const Veldra::FingerMotionCalibrationData* fingerMotion,
                                const Veldra::ThumbMotionCalibrationData* thumbMotion,
                                const Measurements* measurements)
{
    return Internal::ProcessCalibrationData(side, palm, fist, fingerMotion, thumbMotion, measurements,
                                            Internal::PipelineSettings{});
}

Profile* ProcessCalibrationData(Side side,
                                const Veldra::HandPoseCalibrationData* palm,
                                const Veldra::HandPoseCalibrationData* fist,
                                const Veldra::FingerMotionCalibrationData* fingerMotion,
                                const Veldra::ThumbMotionCalibrationData* thumbMotion)
{
    // Null measurements switch recalculation off, so all widths and lengths come from the
    // captures.
    return ProcessCalibrationData(side, palm, fist, fingerMotion, thumbMotion, nullptr);
}
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
