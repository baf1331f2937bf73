#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Calibration/HandConstants.h"
#include "HubraLite/Definitions/Calibration/Veldra/CalibrationData.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Constants.h"
#include "HubraLite/Definitions/Transform.h"

// Captures generated from a known hand, for the calibration tests and
// benchmarks: each finger a planar chain of three bones bending about +X, the
// hand pointing +Z with +Y up, the wrist IMU at the identity (so the glove's
// sensor space is the hand frame and the calibration space).
namespace SyntheticHand
{
using HubraLite::Definitions::Transform;
namespace Veldra = HubraLite::Definitions::Calibration::Veldra;

constexpr float s_DegToRad = 0.017453292f;

// A small deterministic noise source (xorshift), values in [-1, 1).
class Noise
{
public:
    explicit Noise(uint32_t seed) : m_State(seed != 0 ? seed : 1u) {}
    float Next()
    {
        m_State ^= m_State << 13;
        m_State ^= m_State >> 17;
        m_State ^= m_State << 5;
        return static_cast<float>(m_State) / 2147483648.0f - 1.0f;
    }

private:
    uint32_t m_State;
};

inline glm::quat Bend(float degrees)
{
    return glm::angleAxis(degrees * s_DegToRad, glm::vec3(1.0f, 0.0f, 0.0f));
}

// One finger: knuckle, length from the knuckle to the tip and the three bone
// shares (proximal, intermediate, distal).
struct Finger
{
    glm::vec3 mcp;
    float length;
    std::array<float, 3> shares;
};

struct Pose
{
    glm::vec3 tip;
    glm::quat distal; // the distal bone's frame
};

inline Pose PoseOf(const Finger& finger, float mcp, float pip, float dip)
{
    const glm::vec3 z(0.0f, 0.0f, 1.0f);
    const glm::vec3 pipJoint = finger.mcp + (Bend(mcp) * z) * (finger.length * finger.shares[0]);
    const glm::vec3 dipJoint = pipJoint + (Bend(mcp + pip) * z) * (finger.length * finger.shares[1]);
    const glm::quat distal = Bend(mcp + pip + dip);
    return {dipJoint + (distal * z) * (finger.length * finger.shares[2]), distal};
}

// ---------------------------------------------------------------- Veldra

// A Veldra hand: the coil sits at tip − rotation · (0, −0.01, 0.012).
struct VeldraHand
{
    std::array<Finger, 4> fingers;
};

inline VeldraHand MakeVeldraHand()
{
    namespace HC = HubraLite::Definitions::Calibration::HandConstants;
    VeldraHand hand;
    const std::array<glm::vec3, 4> mcps{glm::vec3(-0.03f, -0.035f, 0.02f), glm::vec3(-0.01f, -0.033f, 0.022f),
                                        glm::vec3(0.01f, -0.034f, 0.018f), glm::vec3(0.03f, -0.037f, 0.01f)};
    const std::array<float, 4> lengths{0.08f, 0.09f, 0.085f, 0.065f};
    for (int i = 0; i < 4; ++i)
    {
        const std::vector<float> p = HC::GetFingerProportions(i, false);
        hand.fingers[i] = Finger{mcps[i], lengths[i], {p[0], p[1], p[2]}};
    }
    return hand;
}

inline Transform VeldraCoil(const Pose& pose)
{
    const glm::vec3 coilToTip(0.0f, -0.01f, 0.012f);
    return Transform(pose.tip - pose.distal * coilToTip, pose.distal, glm::vec3(1.0f));
}

// The sweep of the finger motion step: t runs 0 → 1 → 0 over and over, the
// joints bending to 90, 50 and 20 degrees.
inline Pose VeldraSweep(const Finger& finger, float t)
{
    return PoseOf(finger, 90.0f * t, 50.0f * t, 20.0f * t);
}

inline float Triangle(size_t index, size_t period)
{
    const float phase = static_cast<float>(index % period) / static_cast<float>(period);
    return phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase;
}

// The thumb sensor of the flat hand and of the fist.
inline Transform VeldraThumb(bool fist)
{
    return Transform(fist ? glm::vec3(-0.02f, -0.06f, 0.04f) : glm::vec3(-0.05f, -0.05f, 0.03f),
                     glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::vec3(1.0f));
}

inline Veldra::HandPoseCalibrationData VeldraPalm(const VeldraHand& hand)
{
    std::array<Transform, 4> fingers{Transform::Default(), Transform::Default(), Transform::Default(),
                                     Transform::Default()};
    for (size_t i = 0; i < 4; ++i)
    {
        fingers[i] = VeldraCoil(PoseOf(hand.fingers[i], 0.0f, 0.0f, 0.0f));
    }
    return Veldra::HandPoseCalibrationData(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), VeldraThumb(false), fingers);
}

inline Veldra::HandPoseCalibrationData VeldraFist(const VeldraHand& hand)
{
    std::array<Transform, 4> fingers{Transform::Default(), Transform::Default(), Transform::Default(),
                                     Transform::Default()};
    for (size_t i = 0; i < 4; ++i)
    {
        fingers[i] = VeldraCoil(VeldraSweep(hand.fingers[i], 1.0f));
    }
    return Veldra::HandPoseCalibrationData(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), VeldraThumb(true), fingers);
}

// samplesPerFinger samples of sweeps of 120 samples each, with noise of
// ±noise metres across the finger plane.
inline Veldra::FingerMotionCalibrationData VeldraMotion(const VeldraHand& hand, size_t samplesPerFinger,
                                                        float noise = 0.0f)
{
    Noise random(7u);
    std::array<std::vector<Transform>, 4> fingers;
    for (size_t i = 0; i < 4; ++i)
    {
        fingers[i].reserve(samplesPerFinger);
        for (size_t s = 0; s < samplesPerFinger; ++s)
        {
            Transform coil = VeldraCoil(VeldraSweep(hand.fingers[i], Triangle(s, 120)));
            coil.SetPosition(coil.GetPosition() + glm::vec3(noise * random.Next(), 0.0f, 0.0f));
            fingers[i].push_back(coil);
        }
    }
    return Veldra::FingerMotionCalibrationData(fingers);
}

// ---------------------------------------------------------------- VeldraPro

// A right VeldraPro hand whose MCP row matches the pipeline's X positions for
// a palm width of 0.08 m, with the default sensor offsets of the glove.
struct ProHand
{
    std::array<Finger, 4> fingers;
    std::array<float, 4> sensorYOffsets;
    std::array<float, 4> sensorZOffsets;
};

inline ProHand MakeProHand()
{
    namespace HC = HubraLite::Definitions::Calibration::HandConstants;
    namespace PC = HubraLite::Definitions::Calibration::VeldraPro::Constants;
    ProHand hand;
    const std::array<float, 4> x{-0.04f, -0.008f, 0.0176f, 0.04f};
    const std::array<float, 4> y{-0.040f, -0.038f, -0.039f, -0.042f};
    const std::array<float, 4> z{0.025f, 0.027f, 0.020f, 0.010f};
    const std::array<float, 4> lengths{0.080f, 0.090f, 0.085f, 0.066f};
    for (int i = 0; i < 4; ++i)
    {
        const std::vector<float> p = HC::GetFingerProportions(i, false);
        hand.fingers[i] = Finger{glm::vec3(x[i], y[i], z[i]), lengths[i], {p[0], p[1], p[2]}};
        hand.sensorYOffsets[i] = PC::GetFingerDefaultSensorYOffset(static_cast<unsigned int>(i));
        hand.sensorZOffsets[i] = PC::GetFingerDefaultSensorZOffset(static_cast<unsigned int>(i));
    }
    return hand;
}

// The sensor above the distal bone: the sensor centre lies the Z offset
// behind the tip, and the sensor the Y offset above its centre.
inline Transform ProSensor(const ProHand& hand, size_t finger, const Pose& pose)
{
    const glm::vec3 z(0.0f, 0.0f, 1.0f);
    const glm::vec3 y(0.0f, 1.0f, 0.0f);
    const glm::vec3 centre = pose.tip - (pose.distal * z) * hand.sensorZOffsets[finger];
    return Transform(centre + (pose.distal * y) * hand.sensorYOffsets[finger], pose.distal, glm::vec3(1.0f));
}

// The bend of the finger motion: every joint to 5 degrees short of its
// largest plausible angle, where the fit's joint limits begin to cost.
inline Pose ProSweep(const Finger& finger, size_t index, float t)
{
    namespace PC = HubraLite::Definitions::Calibration::VeldraPro::Constants;
    const unsigned int i = static_cast<unsigned int>(index);
    return PoseOf(finger, (PC::GetMaxFingerMcpAngle(i) - 5.0f) * t, (PC::GetMaxFingerPipAngle(i) - 5.0f) * t,
                  (PC::GetMaxFingerDipAngle(i) - 5.0f) * t);
}

// The thumb sweeping across the palm below the index finger: 0 at rest, 1
// fully bent.
inline Transform ProThumb(float t)
{
    const glm::vec3 thumbBase(-0.045f, -0.055f, -0.03f);
    const glm::quat thumbRest = glm::angleAxis(-30.0f * s_DegToRad, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::quat rotation = thumbRest * glm::angleAxis(70.0f * t * s_DegToRad, glm::vec3(1.0f, 0.0f, 0.0f));
    return Transform(thumbBase + rotation * glm::vec3(0.0f, 0.012f, 0.09f), rotation, glm::vec3(1.0f));
}

// A finger's sensor in the fist; the spread of the outer fingers' sensors
// gives the palm width: 1.25 × 0.064 = 0.08.
inline Transform ProFistSensor(const ProHand& hand, size_t finger)
{
    Transform sensor = ProSensor(hand, finger, ProSweep(hand.fingers[finger], finger, 1.0f));
    glm::vec3 position = sensor.GetPosition();
    if (finger == 0 || finger == 3)
    {
        position.x = finger == 0 ? -0.032f : 0.032f;
    }
    sensor.SetPosition(position);
    return sensor;
}

struct ProCaptures
{
    Veldra::HandPoseCalibrationData palm;
    Veldra::HandPoseCalibrationData fist;
    Veldra::FingerMotionCalibrationData fingerMotion;
    Veldra::ThumbMotionCalibrationData thumbMotion;
};

inline ProCaptures MakeProCaptures(const ProHand& hand, size_t samplesPerFinger, float offPlaneNoise)
{
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    std::array<Transform, 4> palm{Transform::Default(), Transform::Default(), Transform::Default(),
                                  Transform::Default()};
    std::array<Transform, 4> fist{Transform::Default(), Transform::Default(), Transform::Default(),
                                  Transform::Default()};
    std::array<std::vector<Transform>, 4> motion;
    Noise random(11u);
    for (size_t i = 0; i < 4; ++i)
    {
        palm[i] = ProSensor(hand, i, ProSweep(hand.fingers[i], i, 0.0f));
        fist[i] = ProFistSensor(hand, i);
        motion[i].reserve(samplesPerFinger);
        for (size_t s = 0; s < samplesPerFinger; ++s)
        {
            Transform sensor = ProSensor(hand, i, ProSweep(hand.fingers[i], i, Triangle(s, 120)));
            sensor.SetPosition(sensor.GetPosition() + glm::vec3(offPlaneNoise * random.Next(), 0.0f, 0.0f));
            motion[i].push_back(sensor);
        }
    }

    std::vector<Transform> thumb;
    thumb.reserve(samplesPerFinger);
    for (size_t s = 0; s < samplesPerFinger; ++s)
    {
        thumb.push_back(ProThumb(Triangle(s, 120)));
    }
    return ProCaptures{Veldra::HandPoseCalibrationData(identity, ProThumb(0.0f), palm),
                       Veldra::HandPoseCalibrationData(identity, ProThumb(1.0f), fist),
                       Veldra::FingerMotionCalibrationData(motion), Veldra::ThumbMotionCalibrationData(thumb)};
}

// ---------------------------------------------------------------- frames

// The sensors of one glove frame, thumb first, then the four fingers; the
// wrist IMU stays at the identity.
using FrameSensors = std::array<Transform, 5>;

inline FrameSensors NoSensors()
{
    return FrameSensors{Transform::Default(), Transform::Default(), Transform::Default(), Transform::Default(),
                        Transform::Default()};
}

// A still pose moves by 1e-7 m every other frame, so that every frame is new
// to the capture steps (which skip a frame equal to the one before) while the
// hand counts as still.
inline glm::vec3 Wobble(size_t frame)
{
    return glm::vec3(frame % 2 == 0 ? 0.0f : 1e-7f, 0.0f, 0.0f);
}

inline Transform Moved(Transform sensor, const glm::vec3& offset)
{
    sensor.SetPosition(sensor.GetPosition() + offset);
    return sensor;
}

// Frame `frame` of a Veldra glove on the known hand while the wearer performs
// capture step `step` (0 flat hand, 1 fist, 2 finger motion).
inline FrameSensors VeldraFrame(const VeldraHand& hand, size_t step, size_t frame)
{
    FrameSensors sensors = NoSensors();
    sensors[0] = step == 2 ? VeldraThumb(false) : Moved(VeldraThumb(step == 1), Wobble(frame));
    const float t = step == 0 ? 0.0f : step == 1 ? 1.0f : Triangle(frame, 120);
    for (size_t i = 0; i < 4; ++i)
    {
        sensors[i + 1] = VeldraCoil(VeldraSweep(hand.fingers[i], t));
    }
    return sensors;
}

// Frame `frame` of a VeldraPro glove on the known hand while the wearer
// performs capture step `step` (0 flat hand, 1 fist, 2 finger motion with
// ±0.5 mm of noise across the finger planes, 3 thumb motion).
inline FrameSensors ProFrame(const ProHand& hand, size_t step, size_t frame)
{
    FrameSensors sensors = NoSensors();
    switch (step)
    {
    case 0:
    case 1:
        sensors[0] = Moved(ProThumb(step == 1 ? 1.0f : 0.0f), Wobble(frame));
        break;
    case 2:
        sensors[0] = ProThumb(0.0f);
        break;
    default:
        sensors[0] = ProThumb(Triangle(frame, 120));
        break;
    }
    for (size_t i = 0; i < 4; ++i)
    {
        if (step == 1)
        {
            sensors[i + 1] = ProFistSensor(hand, i);
        }
        else if (step == 2)
        {
            // A seed scattered over the whole range per frame and finger.
            Noise random(static_cast<uint32_t>((frame * 4u + i + 1u) * 2654435761u));
            sensors[i + 1] = Moved(ProSensor(hand, i, ProSweep(hand.fingers[i], i, Triangle(frame, 120))),
                                   glm::vec3(0.0005f * random.Next(), 0.0f, 0.0f));
        }
        else
        {
            sensors[i + 1] = ProSensor(hand, i, ProSweep(hand.fingers[i], i, 0.0f));
        }
    }
    return sensors;
}
// The frames of a whole capture calibration of one magnetic-sensor line
// (three steps for Veldra, four for VeldraPro) on its known hand.
class KnownHandCalibration
{
public:
    static KnownHandCalibration Veldra() { return KnownHandCalibration(false); }
    static KnownHandCalibration Pro() { return KnownHandCalibration(true); }

    uint32_t GetStepCount() const { return m_Pro ? 4u : 3u; }
    FrameSensors Frame(size_t step, size_t frame) const
    {
        return m_Pro ? ProFrame(m_ProHand, step, frame) : VeldraFrame(m_VeldraHand, step, frame);
    }

private:
    explicit KnownHandCalibration(bool pro) : m_Pro(pro), m_VeldraHand(MakeVeldraHand()), m_ProHand(MakeProHand()) {}

    bool m_Pro;
    VeldraHand m_VeldraHand;
    ProHand m_ProHand;
};
} // namespace SyntheticHand
