#pragma once

#include <array>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Calibration/Veldra/CalibrationData.h"
#include "HubraLite/Definitions/Transform.h"

// The capture steps of a magnetic-fingertip glove calibration. Each step
// watches the glove's frames while the user holds a pose or moves, decides
// when it has enough good data, starts over when the user moves while they
// should hold still, and finally hands over a capture record.
//
// A frame is the wrist IMU rotation and at least five sensor transforms:
// 0 thumb, 1 index, 2 middle, 3 ring, 4 pinky (positions in metres).
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
// The frame intake every step shares: a frame is passed on only when it
// differs from the last one accepted.
//
// Owned and driven by the calibration service's thread alone; no lock.
class BaseCalibrationCommand
{
public:
    static constexpr size_t s_SensorCount = 5;
    static constexpr size_t s_FingerCount = 4;

    BaseCalibrationCommand();
    virtual ~BaseCalibrationCommand() = 0;

    BaseCalibrationCommand(const BaseCalibrationCommand&) = delete;
    BaseCalibrationCommand& operator=(const BaseCalibrationCommand&) = delete;

    virtual bool IsFinished() const { return false; }

    // Takes one frame: a frame that is not new is ignored; a new one is
    // stored and handed to the step. A frame with fewer than five sensor
    // transforms is skipped (one warning per step).
    void Update(const glm::quat& imuRotation, const std::vector<Transform>& sensorTransforms);

    // True when the frame differs from the last accepted one (exact float
    // comparison of the IMU rotation and of the five sensors' positions and
    // rotations; a NaN always differs). False for a frame with fewer than
    // five sensor transforms.
    bool IsGloveDataNew(const glm::quat& imuRotation, const std::vector<Transform>& sensorTransforms) const;

    // Stores the frame as the last accepted one when it is new, without
    // passing it on; returns whether it was new.
    bool UpdateGloveData(const glm::quat& imuRotation, const std::vector<Transform>& sensorTransforms);

protected:
    virtual void UpdateInternally(const glm::quat& imuRotation,
                                  const std::vector<Transform>& fingerSensorTransforms,
                                  const Transform& thumbSensorTransform) = 0;

private:
    glm::quat m_LastImuRotation;
    std::vector<Transform> m_LastSensorTransforms;
    bool m_ShortFrameReported = false;
};

// Step 0: the hand held flat and still. Finished at 50 samples; starts over
// when the wrist turns 5 degrees or more in total, or the five sensors travel
// more than 0.02 m in total, since the step (re)started.
//
// Owned and driven by the calibration service's thread alone; no lock.
class PalmCalibrationCommand : public BaseCalibrationCommand
{
public:
    static constexpr size_t s_RequiredSamples = 50;
    static constexpr float s_MaxRotationDeltaSum = 5.0f;   // degrees, restart at or above
    static constexpr float s_MaxPositionDeltaSum = 0.02f;  // metres, restart above

    PalmCalibrationCommand() = default;
    ~PalmCalibrationCommand() override;

    bool IsFinished() const override;
    // Null and false until finished; then a new record the caller owns.
    bool GetResults(HandPoseCalibrationData** out) const;

    size_t GetSampleCount() const noexcept { return m_ImuRotations.size(); }

protected:
    void UpdateInternally(const glm::quat& imuRotation,
                          const std::vector<Transform>& fingerSensorTransforms,
                          const Transform& thumbSensorTransform) override;

private:
    void CollectData(const glm::quat& imuRotation,
                     const std::vector<Transform>& fingerSensorTransforms,
                     const Transform& thumbSensorTransform);
    void CalculateAndAddMotionDeltas();
    bool CheckIfMotionDeltasExceedMax();
    void ResetData();

    float m_RotationDeltaSum = 0.0f;
    float m_PositionDeltaSum = 0.0f;
    std::vector<glm::quat> m_ImuRotations;
    std::vector<Transform> m_ThumbSensorTransforms;
    std::array<std::vector<Transform>, s_FingerCount> m_FingerSensorTransforms;
};

// Step 1: a fist held still. As the flat-hand step without the IMU: finished
// at 50 samples, starts over when the sensors travel more than 0.02 m in total.
//
// Owned and driven by the calibration service's thread alone; no lock.
class FistCalibrationCommand : public BaseCalibrationCommand
{
public:
    static constexpr size_t s_RequiredSamples = 50;
    static constexpr float s_MaxPositionDeltaSum = 0.02f;

    FistCalibrationCommand() = default;
    ~FistCalibrationCommand() override;

    bool IsFinished() const override;
    // Null and false until finished; then a new record (identity IMU
    // rotation) the caller owns.
    bool GetResults(HandPoseCalibrationData** out) const;

    size_t GetSampleCount() const noexcept { return m_ThumbSensorTransforms.size(); }

protected:
    void UpdateInternally(const glm::quat& imuRotation,
                          const std::vector<Transform>& fingerSensorTransforms,
                          const Transform& thumbSensorTransform) override;

private:
    void CollectData(const std::vector<Transform>& fingerSensorTransforms, const Transform& thumbSensorTransform);
    void CalculateAndAddMotionDeltas();
    bool CheckIfMotionDeltasExceedMax();
    void ResetData();

    float m_PositionDeltaSum = 0.0f;
    std::vector<Transform> m_ThumbSensorTransforms;
    std::array<std::vector<Transform>, s_FingerCount> m_FingerSensorTransforms;
};

// Thresholds of the two motion steps.
namespace MotionStep
{
// A sample counts as moved when its squared distance to the previous one is
// not below this (1e-5 squared in single precision).
inline constexpr float s_MovementThresholdSqr = 9.9999994e-11f;
inline constexpr size_t s_ChunkSize = 120;
inline constexpr float s_ImprovementThreshold = 1e-4f;
} // namespace MotionStep

// Step 2: the fingers opening and closing. Frames in which every finger moved
// are gathered in chunks of 120; after each chunk the growth of the fingers'
// bounding boxes is measured, and the step ends after 11 to 15 chunks once a
// chunk no longer grows them by 1e-4 m.
//
// Owned and driven by the calibration service's thread alone; no lock.
class FingerMotionCalibrationCommand : public BaseCalibrationCommand
{
public:
    static constexpr int s_MinChunks = 11;
    static constexpr int s_MaxChunks = 15;

    FingerMotionCalibrationCommand();
    ~FingerMotionCalibrationCommand() override;

    bool IsFinished() const override { return m_IsFinished; }
    // Null and false until finished; then a new record with the samples of
    // the completed chunks, which the caller owns.
    bool GetResults(FingerMotionCalibrationData** out) const;

    // False once more than 10 chunks are done and either more than 14 are
    // done or the last chunk improved the boxes by less than 1e-4.
    bool ShouldContinueCalibrating(float improvement) const;
    int GetChunkCount() const noexcept { return m_ChunkCount; }
    size_t GetChunkSampleCount() const noexcept { return m_ChunkFingerSensorTransforms[0].size(); }

protected:
    void UpdateInternally(const glm::quat& imuRotation,
                          const std::vector<Transform>& fingerSensorTransforms,
                          const Transform& thumbSensorTransform) override;

private:
    bool CheckIfMovementIsAboveThreshold(const std::vector<Transform>& fingerSensorTransforms) const;
    void CollectData(const std::vector<Transform>& fingerSensorTransforms);
    void ProcessChunk(float& improvement);
    void ResetChunkData();
    void ResetData();

    bool m_IsFinished = false;
    int m_ChunkCount = 0;
    std::array<glm::vec3, s_FingerCount> m_MinExtents;
    std::array<glm::vec3, s_FingerCount> m_MaxExtents;
    std::array<std::vector<Transform>, s_FingerCount> m_FingerSensorTransforms;
    std::array<glm::vec3, s_FingerCount> m_ChunkMinExtents;
    std::array<glm::vec3, s_FingerCount> m_ChunkMaxExtents;
    std::array<std::vector<Transform>, s_FingerCount> m_ChunkFingerSensorTransforms;
};

// Step 3: the thumb sweeping. As the finger motion step for the thumb alone,
// ending after 6 to 10 chunks.
//
// Owned and driven by the calibration service's thread alone; no lock.
class ThumbMotionCalibrationCommand : public BaseCalibrationCommand
{
public:
    static constexpr int s_MinChunks = 6;
    static constexpr int s_MaxChunks = 10;

    ThumbMotionCalibrationCommand();
    ~ThumbMotionCalibrationCommand() override;

    bool IsFinished() const override { return m_IsFinished; }
    // Null and false until finished; then a new record with the samples of
    // the completed chunks, which the caller owns.
    bool GetResults(ThumbMotionCalibrationData** out) const;

    // False once more than 5 chunks are done and either more than 9 are done
    // or the last chunk improved the box by less than 1e-4.
    bool ShouldContinueCalibrating(float improvement) const;
    int GetChunkCount() const noexcept { return m_ChunkCount; }
    size_t GetChunkSampleCount() const noexcept { return m_ChunkThumbSensorTransforms.size(); }

protected:
    void UpdateInternally(const glm::quat& imuRotation,
                          const std::vector<Transform>& fingerSensorTransforms,
                          const Transform& thumbSensorTransform) override;

private:
    bool CheckIfMovementIsAboveThreshold(const Transform& thumbSensorTransform) const;
    void CollectData(const Transform& thumbSensorTransform);
    void ProcessChunk(float& improvement);
    void ResetChunkData();
    void ResetData();

    bool m_IsFinished = false;
    int m_ChunkCount = 0;
    glm::vec3 m_MinExtent;
    glm::vec3 m_MaxExtent;
    std::vector<Transform> m_ThumbSensorTransforms;
    glm::vec3 m_ChunkMinExtent;
    glm::vec3 m_ChunkMaxExtent;
    std::vector<Transform> m_ChunkThumbSensorTransforms;
};
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
