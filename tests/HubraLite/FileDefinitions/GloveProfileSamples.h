/*
 * Builds sample profiles of both kinds from fixed numbers and turns profiles into JSON and text
 * for comparison. The two profile makers assemble fingers, thumb and, for VeldraPro, measurements
 * and captures, the last from the pose and motion makers that draw on SampleTransform.
 * VeldraProParts chooses which optional parts exist. Document then writes a profile with the
 * conversion of its kind, and Styled gives the text that golden texts are compared with. Numbers
 * vary by finger and by sample, so values that end up in the wrong place show in the text.
 * Changing one of them changes the documents that tests compare.
 */
#pragma once

// Sample glove profiles and JSON helpers shared by the profile conversion and
// profile loader tests. Numbers are multiples of powers of two, so that they
// pass through float, double and text unchanged.

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/Veldra/CalibrationData.h"
#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/CalibrationData.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Measurements.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Transform.h"
#include "HubraLite/Definitions/Version.h"
#include "HubraLite/FileDefinitions/CalibrationCaptureConversions.h"
#include "HubraLite/FileDefinitions/GloveProfileConversions.h"
#include "HubraLite/FileDefinitions/VeldraProProfileConversion.h"
#include "HubraLite/FileDefinitions/VeldraProfileConversion.h"

namespace GloveProfileSamples
{
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::Version;
using HubraLite::Definitions::Calibration::GloveProfile;
using HubraLite::Definitions::Calibration::GloveProfileType;
namespace Veldra = HubraLite::Definitions::Calibration::Veldra;
namespace VeldraPro = HubraLite::Definitions::Calibration::VeldraPro;
namespace FD = HubraLite::FileDefinitions;
using Clock = std::chrono::system_clock;

// The version Document writes in, whatever version a profile was read from.
inline const Version s_CurrentVersion(3, 1, 1);
inline const Version s_Version310(3, 1, 0);
inline const Version s_Version300(3, 0, 0);

// Reports text that does not parse as a test failure and still returns a value, since a function
// with a result cannot use a fatal assertion. The false argument tells the reader not to keep
// comments.
inline Json::Value Parse(const std::string& text)
{
    Json::Value value;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text, value, false)) << text << reader.getFormattedErrorMessages();
    return value;
}

// Indentation and line ends come from StyledWriter, so a text compared with this result must have
// its exact layout.
inline std::string Styled(const Json::Value& value)
{
    return Json::StyledWriter().write(value);
}

// The profile's document as the conversion of its kind writes it.
inline Json::Value Document(const GloveProfile& profile)
{
    Json::Value document;
    bool written = false;
    if (profile.GetProfileType() == GloveProfileType::Veldra)
    {
        // The cast gives null if the object is not of the class its profile type announces.
        written = FD::VeldraProfileConversion::Write(document, s_CurrentVersion,
                                                     dynamic_cast<const Veldra::Profile*>(&profile));
    }
    else
    {
        written = FD::VeldraProProfileConversion::Write(document, s_CurrentVersion,
                                                        dynamic_cast<const VeldraPro::Profile*>(&profile));
    }
    EXPECT_TRUE(written);
    return document;
}

inline Transform SampleTransform(float base)
{
    return Transform(glm::vec3(base, base + 0.25f, -base), glm::quat(0.5f, 0.5f, -0.5f, base),
                     glm::vec3(1.0f, 2.0f, base + 0.5f));
}

// Finger i: distinct knuckle x = i + 1. The ring finger has no proportions,
// the pinky's curve no points and no normals.
inline std::unique_ptr<Veldra::Profile> MakeVeldraProfile(Side side = Side::Left)
{
    // The parts are made with new and handed to the constructors below as raw pointers. Nothing
    // here deletes them.
    std::array<Veldra::FingerProfile*, 4> fingers{};
    for (int i = 0; i < 4; ++i)
    {
        const float f = static_cast<float>(i);
        auto* curve = i == 3 ? new Veldra::FingerCurve(glm::vec3(0.25f, f, 0.0f), {}, {})
                             : new Veldra::FingerCurve(glm::vec3(0.25f, f, 0.0f),
                                                       {glm::vec3(0.0f, 1.0f, f), glm::vec3(0.0f, 0.5f, 0.5f)},
                                                       {glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.5f, 0.5f, 0.0f)});
        // Only the second proportion varies: 0.25 for the index finger, 0.3125 for the middle
        // finger and 0.4375 for the pinky.
        const std::vector<float> proportions =
            i == 2 ? std::vector<float>{} : std::vector<float>{0.5f, 0.25f + f / 16.0f, 0.125f};
        // For the pinky, f is 3: the rotation's z is 0.375, the second vec2 component 3.125 and
        // the value after the proportions 0.84375.
        fingers[i] =
            new Veldra::FingerProfile(glm::quat(0.5f, -0.5f, 0.5f, f / 8.0f), curve, glm::vec2(0.015625f, 0.125f + f),
                                      glm::vec3(f + 1.0f, -0.03125f, 0.0078125f), proportions, 0.75f + f / 32.0f,
                                      glm::vec3(0.0f, -0.0078125f, 0.01171875f));
    }
    auto* thumb = new Veldra::ThumbProfile(glm::vec3(0.03125f, -0.0390625f, -0.046875f),
                                           glm::vec3(0.0625f, -0.0703125f, 0.025390625f), {0.4375f, 0.3125f, 0.25f},
                                           glm::vec3(0.0f, -0.0078125f, 0.01171875f));
    return std::make_unique<Veldra::Profile>(Clock::now(), side, glm::quat(0.5f, -0.5f, 0.25f, 0.125f), 0.0625f,
                                             fingers, thumb);
}

// The hand takes the base itself and the fingers base + 1 to base + 4. With 0.25 the fingers get
// 1.25 to 4.25, with -0.75 they get 0.25 to 3.25, so poses made from the two bases differ for
// every finger.
inline Veldra::HandPoseCalibrationData* MakeHandPose(float base)
{
    return new Veldra::HandPoseCalibrationData(glm::quat(0.5f, base, 0.5f, -0.5f), SampleTransform(base),
                                               {SampleTransform(base + 1.0f), SampleTransform(base + 2.0f),
                                                SampleTransform(base + 3.0f), SampleTransform(base + 4.0f)});
}

// Finger i moves through i + 1 samples; the pinky's path is empty.
inline Veldra::FingerMotionCalibrationData* MakeFingerMotion()
{
    std::array<std::vector<Transform>, 4> paths;
    // Stops before the pinky, whose vector stays empty as it was created.
    for (int i = 0; i < 3; ++i)
    {
        for (int s = 0; s <= i; ++s)
        {
            // The tens give the finger and the units the sample: 0 for the first finger, 10 and 11
            // for the second, 20, 21 and 22 for the third. A sample in the wrong path or order is
            // thus easy to recognise.
            paths[i].push_back(SampleTransform(static_cast<float>(10 * i + s)));
        }
    }
    return new Veldra::FingerMotionCalibrationData(paths);
}

// Negative bases keep the thumb's samples apart from those of the finger paths, which start at 0.
inline Veldra::ThumbMotionCalibrationData* MakeThumbMotion()
{
    return new Veldra::ThumbMotionCalibrationData({SampleTransform(-1.0f), SampleTransform(-2.0f)});
}

// Selects the optional parts of a VeldraPro sample; by default it has them all. The finger and
// thumb flags count only while measurements is true, and palmCapture only while captures is true.
struct VeldraProParts
{
    bool measurements = true;
    // Which finger measurements exist (index to pinky) and whether the thumb's do.
    std::array<bool, 4> fingerMeasurements = {true, true, true, true};
    bool thumbMeasurements = true;
    bool captures = true;
    bool palmCapture = true;
};

// Builds a right hand unless told otherwise, while MakeVeldraProfile builds a left one.
inline std::unique_ptr<VeldraPro::Profile> MakeVeldraProProfile(const VeldraProParts& parts = {},
                                                                Side side = Side::Right)
{
    std::array<VeldraPro::FingerProfile*, 4> fingers{};
    for (int i = 0; i < 4; ++i)
    {
        const float f = static_cast<float>(i);
        // Here the middle finger is the one without proportions. For the others the third value
        // grows by 1/64 per finger, up to 0.296875 for the pinky.
        const std::vector<float> proportions =
            i == 1 ? std::vector<float>{} : std::vector<float>{0.5f, 0.25f, 0.25f + f / 64.0f};
        // The first x runs -1.5, -0.5, 0.5, 1.5 from index to pinky, and the last argument from
        // 0.00390625 to 0.015625.
        fingers[i] = new VeldraPro::FingerProfile(
            glm::vec3(f - 1.5f, -0.03125f, 0.0234375f), glm::vec3(-0.03125f, -0.0390625f, -0.046875f - f / 128.0f),
            0.078125f + f / 256.0f, proportions, glm::quat(1.0f, 0.0f, f / 8.0f, 0.0f), -0.0078125f,
            0.00390625f * (f + 1.0f));
    }
    auto* thumb =
        new VeldraPro::ThumbProfile(glm::vec3(0.03125f, -0.046875f, -0.05078125f), 0.09375f, {0.4375f, 0.3125f, 0.25f},
                                    glm::quat(0.75f, 0.0f, 0.0f, -0.25f), -0.005859375f, 0.001953125f);

    // Stays null when the part is switched off, and the profile is then built without
    // measurements.
    VeldraPro::Measurements* measurements = nullptr;
    if (parts.measurements)
    {
        // The braces set the four pointers to null. A finger whose flag is false is skipped below
        // and must not keep an undefined pointer.
        std::array<VeldraPro::FingerMeasurements*, 4> fingerMeasurements{};
        for (int i = 0; i < 4; ++i)
        {
            const float f = static_cast<float>(i);
            if (parts.fingerMeasurements[i])
            {
                // Only the first and last numbers depend on the finger; for the pinky they are
                // 0.1171875 and 0.0068359375.
                fingerMeasurements[i] =
                    new VeldraPro::FingerMeasurements(0.09375f + f / 128.0f, 0.0625f, 0.046875f, 0.03125f, 0.0234375f,
                                                      0.015625f, 0.00390625f + f / 1024.0f);
            }
        }
        auto* thumbMeasurements =
            parts.thumbMeasurements
                ? new VeldraPro::ThumbMeasurements(0.046875f, 0.03125f, 0.02734375f, 0.01953125f, 0.005859375f)
                : nullptr;
        measurements =
            new VeldraPro::Measurements(true, 0.1875f, 0.0859375f, 0.0625f, fingerMeasurements, thumbMeasurements);
    }
    VeldraPro::CalibrationData* captures = nullptr;
    if (parts.captures)
    {
        // Only the first pose can be left out. The second pose and both motions exist whenever
        // there are captures.
        captures = new VeldraPro::CalibrationData(parts.palmCapture ? MakeHandPose(0.25f) : nullptr,
                                                  MakeHandPose(-0.75f), MakeFingerMotion(), MakeThumbMotion());
    }
    return std::make_unique<VeldraPro::Profile>(
        Clock::now(), side, glm::vec3(-0.0234375f, -0.041015625f, -0.072265625f),
        glm::quat(0.75f, 0.0f, -0.0625f, 0.0625f), fingers, thumb, measurements, captures);
}
} // namespace GloveProfileSamples
