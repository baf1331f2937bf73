/*
 * Turns a stream of glove frames into averaged poses or motion recordings. The base class drops
 * short and repeated frames, then splits the rest into thumb and fingers and hands them to the
 * step. The two still steps add up sensor travel while they collect, and discard their samples
 * once it passes a limit. The two motion steps gather moved samples in chunks and stop once the
 * bounding boxes hardly grow or a chunk limit is reached. A finished step ignores further frames,
 * so its samples stay fixed until the results are fetched.
 */
#include "HubraLite/Definitions/Calibration/Veldra/CalibrationCommands.h"

#include <cmath>

#include "Math/GlmVec3.h"
#include "Math/Math.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
namespace
{
// Both still steps log their restarts under this tag, so the message text has to tell the cause.
constexpr const char* s_ResetTag = "CheckIfMotionDeltasExceedMax";

bool Differs(const glm::vec3& a, const glm::vec3& b)
{
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// Compares components, not rotations: q and -q describe the same rotation but count as different
// here.
bool Differs(const glm::quat& a, const glm::quat& b)
{
    return a.w != b.w || a.x != b.x || a.y != b.y || a.z != b.z;
}

// Stays squared because the callers compare it with s_MovementThresholdSqr, which saves a square
// root per sample.
float SquaredDistance(const glm::vec3& a, const glm::vec3& b)
{
    const glm::vec3 d = a - b;
    return glm::dot(d, d);
}

// The sum of the absolute changes of the six bounds of a box widened from
// (min, max) to (newMin, newMax).
float BoxGrowth(const glm::vec3& min, const glm::vec3& max, const glm::vec3& newMin, const glm::vec3& newMax)
{
    // Bounds that stay put add nothing. If the lower x bound moves from 0 to -0.01 and the upper y
    // bound from 0.05 to 0.07, the growth is 0.01 + 0.02 = 0.03.
    float growth = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        growth += std::fabs(newMin[axis] - min[axis]);
        growth += std::fabs(newMax[axis] - max[axis]);
    }
    return growth;
}

using FingerSamples = std::array<std::vector<Transform>, BaseCalibrationCommand::s_FingerCount>;

// Stores one frame's thumb sample and finger samples.
void AppendSensorSample(std::vector<Transform>& thumb, FingerSamples& fingers, const Transform& thumbSample,
                        const std::vector<Transform>& fingerSamples)
{
    // Thumb and finger lists grow together, so one index means the same frame in all five. The
    // travel sums and the sample counts rely on that.
    thumb.push_back(thumbSample);
    for (size_t i = 0; i < fingers.size(); ++i)
    {
        fingers[i].push_back(fingerSamples[i]);
    }
}

// Adds how far the thumb and each finger sensor travelled between the last two
// samples to `sum`, thumb first.
void AddSensorTravel(float& sum, const std::vector<Transform>& thumb, const FingerSamples& fingers)
{
    // Needs at least two samples: with fewer, last - 1 would fall outside the lists. Both callers
    // check the size first.
    const size_t last = thumb.size() - 1;
    sum += glm::distance(thumb[last].GetPosition(), thumb[last - 1].GetPosition());
    for (const std::vector<Transform>& finger : fingers)
    {
        sum += glm::distance(finger[last].GetPosition(), finger[last - 1].GetPosition());
    }
}

void ClearSensorSamples(std::vector<Transform>& thumb, FingerSamples& fingers)
{
    thumb.clear();
    for (std::vector<Transform>& finger : fingers)
    {
        finger.clear();
    }
}

// A new pose record of the averaged samples, which the caller owns.
HandPoseCalibrationData* AveragePose(const glm::quat& imuRotation, const std::vector<Transform>& thumb,
                                     const FingerSamples& fingers)
{
    // The defaults are placeholders; the loop below overwrites all four.
    std::array<Transform, BaseCalibrationCommand::s_FingerCount> averages{
        Transform::Default(), Transform::Default(), Transform::Default(), Transform::Default()};
    for (size_t i = 0; i < averages.size(); ++i)
    {
        averages[i] = Transform::Average(fingers[i]);
    }
    return new HandPoseCalibrationData(imuRotation, Transform::Average(thumb), averages);
}

// Hands a new record, which the caller owns, over through `out` once the step
// has finished; null and false before that, false for a null `out`.
template <typename Record, typename MakeRecord>
bool HandOverResults(Record** out, bool finished, MakeRecord makeRecord)
{
    // Checked before a record is made, so a call without a place to store the pointer allocates
    // nothing.
    if (out == nullptr)
    {
        return false;
    }
    *out = nullptr;
    if (!finished)
    {
        return false;
    }
    *out = makeRecord();
    // Repeated calls after the finish each create another record, and the caller owns all of them.
    return true;
}

// True when a motion step has gathered enough chunks.
bool IsMotionStepDone(int chunkCount, int minChunks, int maxChunks, float improvement)
{
    // Below minChunks the step goes on whatever the improvement. With 11 and 15, chunk 11 ends the
    // step at an improvement of 0.00005 but not at 0.0002, and chunk 15 ends it in either case.
    // The negated comparison makes a NaN improvement count as no improvement.
    return chunkCount > minChunks - 1 &&
           (chunkCount > maxChunks - 1 || !(improvement >= MotionStep::s_ImprovementThreshold));
}
} // namespace

// ---------------------------------------------------------------- base

BaseCalibrationCommand::BaseCalibrationCommand()
    : m_LastImuRotation(glm::s_IdentityQuaternion), m_LastSensorTransforms(s_SensorCount, Transform::Default())
{
}

// Pure virtual in the header, yet a body is required because the destructors of the derived steps
// call it.
BaseCalibrationCommand::~BaseCalibrationCommand() = default;

// Before the first accepted frame the comparison is against the identity rotation and default
// transforms, so a first frame equal to those is not new.
bool BaseCalibrationCommand::IsGloveDataNew(const glm::quat& imuRotation,
                                            const std::vector<Transform>& sensorTransforms) const
{
    if (sensorTransforms.size() < s_SensorCount)
    {
        return false;
    }
    if (Differs(imuRotation, m_LastImuRotation))
    {
        return true;
    }
    // Runs over the five stored transforms; further entries in a longer frame are neither compared
    // nor stored.
    for (size_t i = 0; i < m_LastSensorTransforms.size(); ++i)
    {
        if (Differs(sensorTransforms[i].GetPosition(), m_LastSensorTransforms[i].GetPosition()) ||
            Differs(sensorTransforms[i].GetRotation(), m_LastSensorTransforms[i].GetRotation()))
        {
            return true;
        }
    }
    return false;
}

// Shares its memory of the last frame with Update: a frame stored here first is no longer new when
// the same data is passed to Update, and the step does not see it.
bool BaseCalibrationCommand::UpdateGloveData(const glm::quat& imuRotation,
                                             const std::vector<Transform>& sensorTransforms)
{
    if (!IsGloveDataNew(imuRotation, sensorTransforms))
    {
        return false;
    }
    m_LastImuRotation = imuRotation;
    for (size_t i = 0; i < m_LastSensorTransforms.size(); ++i)
    {
        m_LastSensorTransforms[i].SetPosition(sensorTransforms[i].GetPosition());
        m_LastSensorTransforms[i].SetRotation(sensorTransforms[i].GetRotation());
    }
    return true;
}

void BaseCalibrationCommand::Update(const glm::quat& imuRotation, const std::vector<Transform>& sensorTransforms)
{
    // UpdateGloveData also returns false for a short frame, but that looks the same as a repeated
    // one. Testing here first lets the short frame be reported.
    if (sensorTransforms.size() < s_SensorCount)
    {
        if (!m_ShortFrameReported)
        {
            // Not cleared again, not even when a step restarts, so a glove that keeps sending
            // short frames does not flood the log.
            m_ShortFrameReported = true;
            KalvoSDK::Log::Warn("Update", "Frame with {} sensor transforms skipped, 5 needed.",
                                sensorTransforms.size());
        }
        return;
    }
    if (!UpdateGloveData(imuRotation, sensorTransforms))
    {
        return;
    }
    // Dropping the thumb at 0 shifts the numbering: in the steps, finger 0 is sensor 1 (index) and
    // finger 3 is sensor 4 (pinky).
    const std::vector<Transform> fingers(m_LastSensorTransforms.begin() + 1, m_LastSensorTransforms.end());
    UpdateInternally(m_LastImuRotation, fingers, m_LastSensorTransforms[0]);
}

// ---------------------------------------------------------------- flat hand

PalmCalibrationCommand::~PalmCalibrationCommand()
{
    ResetData();
}

bool PalmCalibrationCommand::IsFinished() const
{
    return m_ImuRotations.size() >= s_RequiredSamples;
}

// The order matters: the new sample is stored first, then its distance to the previous one is
// added, then the limits are tested. A 50th sample that breaks a limit therefore clears the step
// instead of finishing it.
void PalmCalibrationCommand::UpdateInternally(const glm::quat& imuRotation,
                                              const std::vector<Transform>& fingerSensorTransforms,
                                              const Transform& thumbSensorTransform)
{
    if (IsFinished())
    {
        return;
    }
    CollectData(imuRotation, fingerSensorTransforms, thumbSensorTransform);
    // The first sample after a start or restart has no predecessor, so it adds no movement.
    if (m_ImuRotations.size() >= 2)
    {
        CalculateAndAddMotionDeltas();
    }
    if (CheckIfMotionDeltasExceedMax())
    {
        ResetData();
    }
}

void PalmCalibrationCommand::CollectData(const glm::quat& imuRotation,
                                         const std::vector<Transform>& fingerSensorTransforms,
                                         const Transform& thumbSensorTransform)
{
    m_ImuRotations.push_back(imuRotation);
    AppendSensorSample(m_ThumbSensorTransforms, m_FingerSensorTransforms, thumbSensorTransform, fingerSensorTransforms);
}

// Sums the path between neighbouring samples, not the distance from the start, so trembling around
// one spot also uses up the limit. 50 samples have 49 gaps and five sensors, 245 distances in all,
// which leaves about 0.00008 m for each on average.
void PalmCalibrationCommand::CalculateAndAddMotionDeltas()
{
    const size_t last = m_ImuRotations.size() - 1;
    const glm::quat& previous = m_ImuRotations[last - 1];
    const glm::quat& current = m_ImuRotations[last];
    // Two axes are followed because a turn about one axis leaves that axis unmoved. A 1 degree
    // turn about the IMU's z axis shows only in y and adds 1, while a 1 degree turn about x moves
    // both and adds 2.
    m_RotationDeltaSum += glm::Angle(current * glm::s_Vector3UnitZ, previous * glm::s_Vector3UnitZ) +
                          glm::Angle(current * glm::s_Vector3UnitY, previous * glm::s_Vector3UnitY);

    AddSensorTravel(m_PositionDeltaSum, m_ThumbSensorTransforms, m_FingerSensorTransforms);
}

bool PalmCalibrationCommand::CheckIfMotionDeltasExceedMax()
{
    if (m_RotationDeltaSum >= s_MaxRotationDeltaSum)
    {
        KalvoSDK::Log::Warn(s_ResetTag, "IMU rotated too much, resetting calibration step");
        return true;
    }
    if (m_PositionDeltaSum > s_MaxPositionDeltaSum)
    {
        KalvoSDK::Log::Warn(s_ResetTag, "Fingers moved too much, resetting calibration step");
        return true;
    }
    return false;
}

// Sums and samples must be cleared together: a sum left over its limit would trigger a restart on
// the next frame again. The base class keeps its last accepted frame, so repeating the frame that
// caused the restart does not start the new run.
void PalmCalibrationCommand::ResetData()
{
    m_RotationDeltaSum = 0.0f;
    m_PositionDeltaSum = 0.0f;
    m_ImuRotations.clear();
    ClearSensorSamples(m_ThumbSensorTransforms, m_FingerSensorTransforms);
}

bool PalmCalibrationCommand::GetResults(HandPoseCalibrationData** out) const
{
    return HandOverResults(out, IsFinished(), [this] {
        return AveragePose(glm::Average(m_ImuRotations), m_ThumbSensorTransforms, m_FingerSensorTransforms);
    });
}

// ---------------------------------------------------------------- fist

FistCalibrationCommand::~FistCalibrationCommand()
{
    ResetData();
}

// Counts thumb samples because this step stores no IMU rotations; the finger lists have the same
// length.
bool FistCalibrationCommand::IsFinished() const
{
    return m_ThumbSensorTransforms.size() >= s_RequiredSamples;
}

// Same order as in the flat-hand step: store, measure, then test, so the last needed sample can
// still cause a restart. Wrist rotation is ignored.
void FistCalibrationCommand::UpdateInternally(const glm::quat& /*imuRotation*/,
                                              const std::vector<Transform>& fingerSensorTransforms,
                                              const Transform& thumbSensorTransform)
{
    if (IsFinished())
    {
        return;
    }
    CollectData(fingerSensorTransforms, thumbSensorTransform);
    if (m_ThumbSensorTransforms.size() >= 2)
    {
        CalculateAndAddMotionDeltas();
    }
    if (CheckIfMotionDeltasExceedMax())
    {
        ResetData();
    }
}

void FistCalibrationCommand::CollectData(const std::vector<Transform>& fingerSensorTransforms,
                                         const Transform& thumbSensorTransform)
{
    AppendSensorSample(m_ThumbSensorTransforms, m_FingerSensorTransforms, thumbSensorTransform, fingerSensorTransforms);
}

void FistCalibrationCommand::CalculateAndAddMotionDeltas()
{
    AddSensorTravel(m_PositionDeltaSum, m_ThumbSensorTransforms, m_FingerSensorTransforms);
}

bool FistCalibrationCommand::CheckIfMotionDeltasExceedMax()
{
    if (m_PositionDeltaSum > s_MaxPositionDeltaSum)
    {
        KalvoSDK::Log::Warn(s_ResetTag, "Fingers moved too much, resetting calibration step");
        return true;
    }
    return false;
}

void FistCalibrationCommand::ResetData()
{
    m_PositionDeltaSum = 0.0f;
    ClearSensorSamples(m_ThumbSensorTransforms, m_FingerSensorTransforms);
}

bool FistCalibrationCommand::GetResults(HandPoseCalibrationData** out) const
{
    return HandOverResults(out, IsFinished(), [this] {
        // The identity fills the record's IMU field, since this step measured no wrist rotation.
        return AveragePose(glm::s_IdentityQuaternion, m_ThumbSensorTransforms, m_FingerSensorTransforms);
    });
}

// ---------------------------------------------------------------- finger motion

FingerMotionCalibrationCommand::FingerMotionCalibrationCommand()
{
    // The extents have no initial values in the class, so both resets are needed before the first
    // chunk is processed. ResetData leaves the chunk buffers alone and ResetChunkData leaves the
    // totals alone.
    ResetData();
    ResetChunkData();
}

FingerMotionCalibrationCommand::~FingerMotionCalibrationCommand()
{
    ResetData();
}

// One finger that stayed still is enough to reject the whole frame, which keeps the four lists
// equally long.
bool FingerMotionCalibrationCommand::CheckIfMovementIsAboveThreshold(
    const std::vector<Transform>& fingerSensorTransforms) const
{
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        const std::vector<Transform>& chunk = m_ChunkFingerSensorTransforms[i];
        // An empty chunk accepts its first frame without a comparison, even if it lies close to
        // the last sample of the previous chunk.
        if (chunk.empty())
        {
            continue;
        }
        // Measured from the last sample kept, not the last frame seen, so slow movement adds up.
        // At 0.000004 m per frame in a straight line, the third frame is 0.000012 m away, past the
        // limit of about 0.00001 m, and is kept.
        if (SquaredDistance(fingerSensorTransforms[i].GetPosition(), chunk.back().GetPosition()) <
            MotionStep::s_MovementThresholdSqr)
        {
            return false;
        }
    }
    return true;
}

void FingerMotionCalibrationCommand::CollectData(const std::vector<Transform>& fingerSensorTransforms)
{
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        m_ChunkFingerSensorTransforms[i].push_back(fingerSensorTransforms[i]);
    }
}

void FingerMotionCalibrationCommand::UpdateInternally(const glm::quat& /*imuRotation*/,
                                                      const std::vector<Transform>& fingerSensorTransforms,
                                                      const Transform& /*thumbSensorTransform*/)
{
    if (m_IsFinished)
    {
        return;
    }
    if (!CheckIfMovementIsAboveThreshold(fingerSensorTransforms))
    {
        return;
    }
    CollectData(fingerSensorTransforms);
    // Looking at finger 0 is enough, because CollectData adds one sample to each finger.
    if (m_ChunkFingerSensorTransforms[0].size() >= MotionStep::s_ChunkSize)
    {
        float improvement = 0.0f;
        ProcessChunk(improvement);
        // Must follow ProcessChunk, which supplies the improvement and has already counted this
        // chunk.
        if (!ShouldContinueCalibrating(improvement))
        {
            m_IsFinished = true;
        }
    }
}

// Merges the full chunk into the totals and reports how much it widened the boxes. The improvement
// is summed over all four fingers, so their combined growth, not that of a single finger, is held
// against the threshold.
void FingerMotionCalibrationCommand::ProcessChunk(float& improvement)
{
    improvement = 0.0f;
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        for (const Transform& sample : m_ChunkFingerSensorTransforms[i])
        {
            m_ChunkMinExtents[i] = glm::min(m_ChunkMinExtents[i], sample.GetPosition());
            m_ChunkMaxExtents[i] = glm::max(m_ChunkMaxExtents[i], sample.GetPosition());
        }
        const glm::vec3 widenedMin = glm::min(m_ChunkMinExtents[i], m_MinExtents[i]);
        const glm::vec3 widenedMax = glm::max(m_ChunkMaxExtents[i], m_MaxExtents[i]);
        // Has to run before the two assignments below; afterwards old and new bounds would be
        // equal and the growth would be 0.
        improvement += BoxGrowth(m_MinExtents[i], m_MaxExtents[i], widenedMin, widenedMax);
        m_MinExtents[i] = widenedMin;
        m_MaxExtents[i] = widenedMax;
        // Samples reach the result here alone, so frames of a chunk still being filled are not
        // part of it.
        m_FingerSensorTransforms[i].insert(m_FingerSensorTransforms[i].end(),
                                           m_ChunkFingerSensorTransforms[i].begin(),
                                           m_ChunkFingerSensorTransforms[i].end());
    }
    ++m_ChunkCount;
    // Empties the buffers; otherwise the next frame would make the chunk count as full again and
    // its samples would be added twice.
    ResetChunkData();
}

bool FingerMotionCalibrationCommand::ShouldContinueCalibrating(float improvement) const
{
    return !IsMotionStepDone(m_ChunkCount, s_MinChunks, s_MaxChunks, improvement);
}

void FingerMotionCalibrationCommand::ResetChunkData()
{
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        // An inverted box, minimum at the top of the range and maximum at the bottom, so the first
        // sample sets both bounds.
        m_ChunkMinExtents[i] = glm::s_Vector3Max;
        m_ChunkMaxExtents[i] = -glm::s_Vector3Max;
        m_ChunkFingerSensorTransforms[i].clear();
    }
}

// Leaves m_IsFinished as it is, so on its own it does not make a finished step collect again.
void FingerMotionCalibrationCommand::ResetData()
{
    m_ChunkCount = 0;
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        m_MinExtents[i] = glm::s_Vector3Max;
        m_MaxExtents[i] = -glm::s_Vector3Max;
        m_FingerSensorTransforms[i].clear();
    }
}

bool FingerMotionCalibrationCommand::GetResults(FingerMotionCalibrationData** out) const
{
    return HandOverResults(out, m_IsFinished,
                           [this] { return new FingerMotionCalibrationData(m_FingerSensorTransforms); });
}

// ---------------------------------------------------------------- thumb motion

ThumbMotionCalibrationCommand::ThumbMotionCalibrationCommand()
{
    ResetData();
    ResetChunkData();
}

ThumbMotionCalibrationCommand::~ThumbMotionCalibrationCommand()
{
    ResetData();
}

// The finger test for a single sensor: the first sample of a chunk is accepted, later ones must
// lie far enough from the last one kept.
bool ThumbMotionCalibrationCommand::CheckIfMovementIsAboveThreshold(const Transform& thumbSensorTransform) const
{
    if (m_ChunkThumbSensorTransforms.empty())
    {
        return true;
    }
    return !(SquaredDistance(thumbSensorTransform.GetPosition(), m_ChunkThumbSensorTransforms.back().GetPosition()) <
             MotionStep::s_MovementThresholdSqr);
}

void ThumbMotionCalibrationCommand::CollectData(const Transform& thumbSensorTransform)
{
    m_ChunkThumbSensorTransforms.push_back(thumbSensorTransform);
}

// Finger movement plays no part: a frame in which only the fingers moved passes the base class but
// is dropped by the distance test, unless the chunk is empty.
void ThumbMotionCalibrationCommand::UpdateInternally(const glm::quat& /*imuRotation*/,
                                                     const std::vector<Transform>& /*fingerSensorTransforms*/,
                                                     const Transform& thumbSensorTransform)
{
    if (m_IsFinished)
    {
        return;
    }
    if (!CheckIfMovementIsAboveThreshold(thumbSensorTransform))
    {
        return;
    }
    CollectData(thumbSensorTransform);
    if (m_ChunkThumbSensorTransforms.size() >= MotionStep::s_ChunkSize)
    {
        float improvement = 0.0f;
        ProcessChunk(improvement);
        if (!ShouldContinueCalibrating(improvement))
        {
            m_IsFinished = true;
        }
    }
}

// Works like the finger version with one box, so the improvement covers six bounds instead of 24
// against the same threshold.
void ThumbMotionCalibrationCommand::ProcessChunk(float& improvement)
{
    for (const Transform& sample : m_ChunkThumbSensorTransforms)
    {
        m_ChunkMinExtent = glm::min(m_ChunkMinExtent, sample.GetPosition());
        m_ChunkMaxExtent = glm::max(m_ChunkMaxExtent, sample.GetPosition());
    }
    const glm::vec3 widenedMin = glm::min(m_ChunkMinExtent, m_MinExtent);
    const glm::vec3 widenedMax = glm::max(m_ChunkMaxExtent, m_MaxExtent);
    // Compares with the old bounds, so it must stay ahead of the assignments that replace them.
    improvement = BoxGrowth(m_MinExtent, m_MaxExtent, widenedMin, widenedMax);
    m_MinExtent = widenedMin;
    m_MaxExtent = widenedMax;
    m_ThumbSensorTransforms.insert(m_ThumbSensorTransforms.end(), m_ChunkThumbSensorTransforms.begin(),
                                   m_ChunkThumbSensorTransforms.end());
    ++m_ChunkCount;
    ResetChunkData();
}

// Uses this class's own limits of 6 and 10: chunk 5 never ends the step, chunk 6 does if the box
// grew by less than 0.0001, and chunk 10 does regardless.
bool ThumbMotionCalibrationCommand::ShouldContinueCalibrating(float improvement) const
{
    return !IsMotionStepDone(m_ChunkCount, s_MinChunks, s_MaxChunks, improvement);
}

// The inverted box lets the first sample of the next chunk set all bounds.
void ThumbMotionCalibrationCommand::ResetChunkData()
{
    m_ChunkMinExtent = glm::s_Vector3Max;
    m_ChunkMaxExtent = -glm::s_Vector3Max;
    m_ChunkThumbSensorTransforms.clear();
}

void ThumbMotionCalibrationCommand::ResetData()
{
    m_ChunkCount = 0;
    m_MinExtent = glm::s_Vector3Max;
    m_MaxExtent = -glm::s_Vector3Max;
    m_ThumbSensorTransforms.clear();
}

bool ThumbMotionCalibrationCommand::GetResults(ThumbMotionCalibrationData** out) const
{
    // The record is built from the merged list, which holds whole chunks: 6 to 10 of them, or 720
    // to 1200 samples.
    return HandOverResults(out, m_IsFinished,
                           [this] { return new ThumbMotionCalibrationData(m_ThumbSensorTransforms); });
}
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
