// The poses of the magnetic-sensor lines pinned by value. A small table of
// frames is posed by a fresh hand target per case (left and right hand, the
// default and a calibrated profile, and pinch compensation off and on for
// Veldra, casing compensation off and on for VeldraPro), and after every
// frame the wrist, the local wrist transform and the bones of the hand model
// (positions, and the rotations of each digit's first and last bone) are
// compared with the values stored in MagneticHandPoses.<line>.golden beside
// this file, computed once from the pose formulas. A change of any constant
// of the finger pose, the thumb pose, the wrist offset or the pinch blend
// moves some of them by far more than the tolerance, which only absorbs
// rounding differences between compilers and flags.
//
// After a deliberate change of the poses, regenerate the files by running
// this test with KALVO_REGENERATE_GOLDEN=1 in the environment (for example
// `KALVO_REGENERATE_GOLDEN=1 build/test/tests/HubraEstimationTests
// --gtest_filter='MagneticHandPoses.*'`): it writes them into the source
// tree instead of comparing; review the difference before committing it.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/Transform.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/VeldraHandTargetData.h"
#include "HubraLite/EstimationSystem/Hands/VeldraPro/VeldraProHandTargetData.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "tests/HubraLite/EstimationSystem/Hands/Veldra/VeldraTestGlove.h"
#include "tests/HubraLite/EstimationSystem/Hands/VeldraPro/VeldraProTestGlove.h"
#include "tests/support/GoldenPoses.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace Defs = HubraLite::Definitions;
namespace VeldraCalibration = HubraLite::Definitions::Calibration::Veldra;
namespace VeldraProCalibration = HubraLite::Definitions::Calibration::VeldraPro;
using Defs::DeviceFamilyType;
using Defs::Glove;
using Defs::GloveInfo;
using Defs::LumarGloveRaw;
using Defs::Node;
using Defs::Side;
using Defs::Transform;
using HubraLite::EstimationSystem::Hands::VeldraHandTargetData;
using HubraLite::EstimationSystem::Hands::VeldraProHandTargetData;
using HubraLite::EstimationSystem::Models::Hand;
using HubraLite::Settings::EstimationSystemSettings;
using TimePoint = std::chrono::steady_clock::time_point;

// Metres and quaternion components.
constexpr float s_Tolerance = 1e-4f;
constexpr int s_Frames = 3;
const TimePoint s_Start(std::chrono::seconds(100));
const glm::vec3 s_X(1.0f, 0.0f, 0.0f);
const glm::vec3 s_Y(0.0f, 1.0f, 0.0f);
const glm::vec3 s_Z(0.0f, 0.0f, 1.0f);

TimePoint Tick(int frame)
{
    return s_Start + std::chrono::milliseconds(frame);
}

glm::quat Turn(float degrees, const glm::vec3& axis)
{
    return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

float SideSign(Side side)
{
    return side == Side::Right ? -1.0f : 1.0f;
}

// Named values, "<case>|<node>": a position x, y, z, followed for some nodes
// by a rotation w, x, y, z.
using Poses = std::map<std::string, std::vector<float>>;

void Put(Poses& poses, const std::string& name, const glm::vec3& position)
{
    poses[name] = {position.x, position.y, position.z};
}

void Put(Poses& poses, const std::string& name, const glm::vec3& position, const glm::quat& rotation)
{
    poses[name] = {position.x, position.y, position.z, rotation.w, rotation.x, rotation.y, rotation.z};
}

// The wrist and the local wrist transform, the position of every node of
// every digit, and the world rotation of each digit's first and last bone
// (spread and bend at the base, and everything that turns the tip, rolls
// included, which positions alone would miss).
void RecordHand(const Hand& hand, const std::string& prefix, Poses& poses)
{
    const Node* wrist = hand.GetWristNode();
    Put(poses, prefix + "wrist", wrist->GetWorldPosition(), wrist->GetWorldRotation());
    if (const Transform* local = hand.GetLocalWristTransformPtr())
    {
        Put(poses, prefix + "localWrist", local->GetPosition(), local->GetRotation());
    }
    for (size_t finger = 0; finger < hand.GetFingersSize(); ++finger)
    {
        const auto* bones = hand.GetFinger(static_cast<unsigned int>(finger));
        const std::string name = prefix + "f" + std::to_string(finger);
        if (const auto* metacarpal = bones->GetMetacarpalBonePtr())
        {
            Put(poses, name + ".m", metacarpal->GetNode()->GetWorldPosition());
        }
        for (size_t bone = 0; bone < bones->GetBonesSize(); ++bone)
        {
            const Node* node = bones->GetBonePtrAt(static_cast<unsigned int>(bone))->GetNode();
            const std::string boneName = name + ".b" + std::to_string(bone);
            if (bone == 0 || bone + 1 == bones->GetBonesSize())
            {
                Put(poses, boneName, node->GetWorldPosition(), node->GetWorldRotation());
            }
            else
            {
                Put(poses, boneName, node->GetWorldPosition());
            }
        }
    }
}

// Every case of one line, each a fresh target fed the frames and recorded
// after each: left and right hand, the default and the calibrated profile,
// and a setting (pinch compensation for Veldra, casing compensation for
// VeldraPro, whose pose pinch compensation does not touch) off and on.
template <typename Target, typename Profile>
Poses LinePoses(DeviceFamilyType family, const std::string& setting, void (*apply)(EstimationSystemSettings&, bool),
                Profile* (*calibrated)(Side), LumarGloveRaw* (*makeFrame)(const Target&, int))
{
    Poses poses;
    for (const bool isCalibrated : {false, true})
    {
        for (const Side side : {Side::Left, Side::Right})
        {
            for (const bool on : {false, true})
            {
                const std::string name = std::string(side == Side::Left ? "left" : "right") + "." + setting +
                                         (on ? "On" : "Off") + (isCalibrated ? ".calibrated" : ".default");
                EstimationSystemSettings settings;
                apply(settings, on);
                const Glove noFrame(GloveInfo(0x5EEDu, side, family), nullptr);
                Target target(1, s_Start, &settings, nullptr, &noFrame,
                              isCalibrated ? calibrated(side) : Profile::Default(side));
                if (target.GetHand() == nullptr)
                {
                    ADD_FAILURE() << name << " has no hand model";
                    continue;
                }
                for (int frame = 0; frame < s_Frames; ++frame)
                {
                    Glove glove(GloveInfo(0x5EEDu, side, family), makeFrame(target, frame));
                    glove.SetFrameTime(Tick(frame));
                    // Taken when the frame time moves on (the VeldraPro line
                    // answers false for every frame).
                    target.Update(Tick(frame), &glove, nullptr, nullptr);
                    EXPECT_EQ(target.GetLastFrameTime(), Tick(frame)) << name << " frame " << frame;
                    RecordHand(*target.GetHand(), name + ".frame" + std::to_string(frame) + "|", poses);
                }
            }
        }
    }
    return poses;
}

// ------------------------------------------------------------------ Veldra

// A profile as a calibration could leave it: finger curves of many points
// with their own plane, moved knuckles, other ranges and proportions, sensor
// and wrist rotation offsets, a coil-to-tip offset of its own.
VeldraCalibration::Profile* CalibratedVeldraProfile(Side side)
{
    using VeldraCalibration::FingerCurve;
    using VeldraCalibration::FingerProfile;
    using VeldraCalibration::ThumbProfile;
    const std::unique_ptr<VeldraCalibration::Profile> base(VeldraCalibration::Profile::Default(side));
    const float s = SideSign(side);
    std::array<FingerProfile*, VeldraCalibration::Profile::s_FingerCount> fingers{};
    const std::array<std::vector<float>, 4> proportions = {
        std::vector<float>{0.47f, 0.30f, 0.23f}, std::vector<float>{0.45f, 0.32f, 0.23f},
        std::vector<float>{0.46f, 0.31f, 0.23f}, std::vector<float>{0.44f, 0.31f, 0.25f}};
    for (size_t k = 0; k < fingers.size(); ++k)
    {
        const FingerProfile* source = base->GetFingerPtrs()[k];
        const float f = static_cast<float>(k);
        const glm::vec3 knuckle = source->GetMcpPosition() + glm::vec3(0.002f * f * s, 0.001f, -0.002f);
        const glm::vec3 stretched =
            (source->GetFingerCurvePtr()->GetPoints().front() - source->GetMcpPosition()) * (1.04f - 0.02f * f);
        const glm::vec3 axis = glm::normalize(glm::vec3(1.0f, 0.05f * f, 0.1f * s));
        std::vector<glm::vec3> points;
        std::vector<glm::vec3> normals;
        constexpr int s_Points = 40;
        for (int i = 0; i < s_Points; ++i)
        {
            const float share = static_cast<float>(i) / static_cast<float>(s_Points - 1);
            points.push_back(knuckle + glm::angleAxis(glm::radians(155.0f * share), axis) * stretched *
                                           (1.0f - 0.45f * share));
            normals.push_back(axis);
        }
        const glm::vec2 range(glm::length(points.back() - knuckle), glm::length(stretched));
        fingers[k] = new FingerProfile(Turn(4.0f + 2.0f * f, glm::vec3(0.3f, 1.0f, 0.2f * s)),
                                       new FingerCurve(knuckle, points, normals), range, knuckle, proportions[k],
                                       0.9f, glm::vec3(0.0f, -0.004f, 0.008f));
    }
    const ThumbProfile* thumb = base->GetThumbPtr();
    auto* calibratedThumb = new ThumbProfile(thumb->GetCmcPosition() + glm::vec3(0.003f * s, 0.002f, 0.001f),
                                             thumb->GetDefaultPosition() + glm::vec3(0.004f * s, -0.003f, 0.006f),
                                             {0.36f, 0.34f, 0.30f}, glm::vec3(0.0f, -0.003f, 0.007f));
    return new VeldraCalibration::Profile(base->GetInitTimestamp(), side,
                                          Turn(8.0f, glm::vec3(0.2f, 0.9f, -0.3f * s)) * base->GetWristRotationOffset(),
                                          0.085f, fingers, calibratedThumb);
}

// The frames, in the profile's hand frame: a nearly open hand with the index
// and pinky off their planes, a pinch of thumb and index with the other
// fingers bent, and fingers bent unevenly with the pinky swung the other way.
LumarGloveRaw* VeldraFrame(const VeldraHandTargetData& target, int frame)
{
    const VeldraCalibration::Profile& profile = *target.GetProfile();
    const float s = SideSign(target.GetSide());
    struct Shape
    {
        std::array<float, 4> bends;
        std::array<float, 4> sideways;
    };
    const std::array<Shape, s_Frames> shapes = {{
        {{0.05f, 0.1f, 0.15f, 0.2f}, {-0.01f, 0.0f, 0.005f, 0.02f}},
        {{0.8f, 0.7f, 0.75f, 0.6f}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {{0.4f, 0.6f, 0.9f, 0.3f}, {0.008f, -0.004f, 0.0f, -0.02f}},
    }};
    const Shape& shape = shapes[static_cast<size_t>(frame)];
    std::array<Transform, 5> sensors{Transform::Default(), Transform::Default(), Transform::Default(),
                                     Transform::Default(), Transform::Default()};
    for (size_t k = 0; k < 4; ++k)
    {
        const float bend = shape.bends[k];
        const glm::vec3 tip = KalvoTest::Veldra::FingerTip(profile, k, bend) + glm::vec3(shape.sideways[k] * s, 0, 0);
        const glm::quat pointing = Turn(200.0f * bend, s_X) * Turn((10.0f * static_cast<float>(k) - 15.0f) * s, s_Z);
        sensors[k + 1] =
            KalvoTest::Veldra::RawSensor(profile, tip, pointing, profile.GetFingerPtrs()[k]->GetCoilToTipOffset());
    }
    const auto* thumb = profile.GetThumbPtr();
    glm::vec3 thumbTip = thumb->GetDefaultPosition() + glm::vec3(0.01f * s, 0.02f, 0.03f);
    glm::quat thumbPointing = Turn(20.0f * s, s_Y);
    if (frame == 1)
    {
        // Thumb bent and spread, the index fingertip's sensor 1 cm from it.
        thumbTip = thumb->GetCmcPosition() + glm::vec3(0.0f, -0.06f, 0.05f);
        thumbPointing = glm::angleAxis(-1.5f, s_X);
        sensors[1] = KalvoTest::Veldra::RawSensor(profile, thumbTip + glm::vec3(0.005f * s, 0.01f, 0.0f),
                                                  Turn(160.0f, s_X), profile.GetFingerPtrs()[0]->GetCoilToTipOffset());
    }
    else if (frame == 2)
    {
        thumbTip = thumb->GetDefaultPosition() + glm::vec3(-0.005f * s, 0.01f, 0.015f);
        thumbPointing = Turn(-30.0f, s_X) * Turn(10.0f * s, s_Z);
    }
    sensors[0] = KalvoTest::Veldra::RawSensor(profile, thumbTip, thumbPointing, thumb->GetCoilToTipOffset());
    return new LumarGloveRaw(sensors, Turn(5.0f * static_cast<float>(frame), s_Y));
}

Poses VeldraPoses()
{
    return LinePoses<VeldraHandTargetData, VeldraCalibration::Profile>(
        DeviceFamilyType::Veldra, "pinch", [](EstimationSystemSettings& settings, bool on) {
            settings.m_PinchCompensation = on;
        },
        &CalibratedVeldraProfile, &VeldraFrame);
}

// --------------------------------------------------------------- VeldraPro

// The default profile with what a calibration changes: knuckles, lengths and
// proportions, sensor rotation and offsets, the wrist offset.
VeldraProCalibration::Profile* CalibratedVeldraProProfile(Side side)
{
    using VeldraProCalibration::FingerProfile;
    using VeldraProCalibration::ThumbProfile;
    const std::unique_ptr<VeldraProCalibration::Profile> base(VeldraProCalibration::Profile::Default(side));
    const float s = SideSign(side);
    std::array<FingerProfile*, VeldraProCalibration::Profile::s_FingerCount> fingers{};
    const auto source = base->GetFingerPtrs();
    for (size_t k = 0; k < fingers.size(); ++k)
    {
        const FingerProfile* f = source[k];
        const float n = static_cast<float>(k);
        std::vector<float> proportions = f->GetProportions();
        proportions[0] += 0.02f;
        proportions[2] -= 0.02f;
        fingers[k] = new FingerProfile(f->GetMcpPosition() + glm::vec3(0.002f * n * s, -0.001f, 0.003f),
                                       f->GetCmcPosition() + glm::vec3(0.001f * s, 0.0f, 0.002f),
                                       f->GetFingerLength() * (1.05f - 0.01f * n), proportions,
                                       Turn(6.0f + 3.0f * n, glm::vec3(0.2f, 1.0f, -0.4f * s)) *
                                           f->GetSensorRotationOffset(),
                                       f->GetSensorYOffset() + 0.001f, f->GetSensorZOffset() + 0.002f);
    }
    const ThumbProfile* t = base->GetThumbPtr();
    std::vector<float> thumbProportions = t->GetProportions();
    thumbProportions[1] += 0.03f;
    thumbProportions[2] -= 0.03f;
    auto* thumb = new ThumbProfile(t->GetCmcPosition() + glm::vec3(0.004f * s, 0.002f, -0.003f),
                                   t->GetFingerLength() * 1.04f, thumbProportions,
                                   Turn(9.0f, glm::vec3(1.0f, 0.3f * s, 0.2f)) * t->GetSensorRotationOffset(),
                                   t->GetSensorYOffset() + 0.0015f, t->GetSensorZOffset() + 0.001f);
    return new VeldraProCalibration::Profile(base->GetInitTimestamp(), side,
                                             base->GetWristPosition() + glm::vec3(0.0f, 0.002f, -0.004f),
                                             Turn(7.0f, glm::vec3(0.4f, 1.0f, 0.1f * s)) *
                                                 base->GetWristRotationOffset(),
                                             fingers, thumb);
}

// The frames: nearly flat, half bent, a fist with the thumb and the pinky
// reaching across the palm (which flexes the metacarpals); the thumb bends
// less than the fingers and the wrist IMU turns a little each frame.
LumarGloveRaw* VeldraProFrame(const VeldraProHandTargetData& target, int frame)
{
    const VeldraProCalibration::Profile& profile = *target.GetProfile();
    const std::array<std::array<float, 2>, s_Frames> curls = {{{5.0f, 0.0f}, {40.0f, 20.0f}, {75.0f, 45.0f}}};
    const auto& curl = curls[static_cast<size_t>(frame)];
    const std::unique_ptr<LumarGloveRaw> sample = VeldraProTest::MakeCurledSample(profile, curl[0], curl[1]);
    std::array<Transform, LumarGloveRaw::s_DefaultSensorCount> sensors = VeldraProTest::DefaultSensors();
    for (size_t i = 0; i < sensors.size() && i < sample->GetSensorData().size(); ++i)
    {
        sensors[i] = sample->GetSensorData()[i];
    }
    if (frame == 2)
    {
        const auto fingers = profile.GetFingerPtrs();
        const float span = fingers[3]->GetMcpPosition().x - fingers[0]->GetMcpPosition().x;
        const glm::quat wrist = profile.GetWristRotationOffset();
        for (const auto& [sensor, across] : {std::pair<size_t, float>{0, 0.6f * span}, {4, -0.4f * span}})
        {
            sensors[sensor] = Transform(sensors[sensor].GetPosition() + wrist * glm::vec3(across, 0.0f, 0.0f),
                                        sensors[sensor].GetRotation(), glm::vec3(1.0f));
        }
    }
    return new LumarGloveRaw(sensors, Turn(5.0f * static_cast<float>(frame), s_Y));
}

Poses VeldraProPoses()
{
    return LinePoses<VeldraProHandTargetData, VeldraProCalibration::Profile>(
        DeviceFamilyType::VeldraPro, "casing", [](EstimationSystemSettings& settings, bool on) {
            settings.m_CasingCompensation = on ? 1.0f : 0.0f;
        },
        &CalibratedVeldraProProfile, &VeldraProFrame);
}

// ------------------------------------------------------------ golden files

std::string GoldenPath(const std::string& line)
{
    return KalvoTest::SourcePath("HubraLite/EstimationSystem/Hands/MagneticHandPoses." + line + ".golden");
}

void ExpectGolden(const std::string& line, const Poses& poses)
{
    KalvoTest::GoldenFileFormat format;
    format.header = "# Golden poses of the " + line + " hand target, written by MagneticHandPosesTests.cpp.\n" +
                    "# Per case and frame, per node: position x y z [rotation w x y z].\n";
    format.decimals = 6;
    KalvoTest::ExpectGoldenPoses(GoldenPath(line), format, poses, s_Tolerance);
}
} // namespace

TEST(MagneticHandPoses, VeldraPosesMatchTheGoldenValues)
{
    ExpectGolden("Veldra", VeldraPoses());
}

TEST(MagneticHandPoses, VeldraProPosesMatchTheGoldenValues)
{
    ExpectGolden("VeldraPro", VeldraProPoses());
}
