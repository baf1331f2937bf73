#pragma once

#include <json/value.h>

#include "HubraLite/Definitions/Version.h"
#include "HubraLite/FileDefinitions/ConversionSupport.h"

// JSON layouts of the three captures recorded while a glove with magnetic
// fingertip sensors is calibrated. Both magnetic lines share them (VeldraPro
// packs them into its profile, see VeldraProProfileConversion.h). The
// convention of ConversionSupport.h and GloveProfileConversions.h applies.
//
// The capture writers accept a null record: they then write nothing and
// return true. Arrays longer than the record holds (the four finger entries)
// have their extra elements ignored.
//
// No mutable state: any thread may convert at any time.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
class HandPoseCalibrationData;
class FingerMotionCalibrationData;
class ThumbMotionCalibrationData;
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions

namespace FileDefinitions
{
// A held pose.
class HandPoseCalibrationDataConversion
{
public:
    struct Keys
    {
        struct V3_1_0
        {
            static constexpr const char* s_ImuRotation = "imuRotation";
            static constexpr const char* s_ThumbSensorTransform = "thumbSensorTransform";
            // Index, middle, ring, pinky.
            static constexpr const char* s_FingerSensorTransforms = "fingerSensorTransforms";
        };
    };

    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::Veldra::HandPoseCalibrationData* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::Veldra::HandPoseCalibrationData** record);
    // "fingerSensorTransforms" must be an array. Missing elements leave
    // identity transforms; elements beyond the fourth are ignored.
    static bool ReadData_3_1_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::Veldra::HandPoseCalibrationData** record);
};

// The fingers opening and closing: one array of transforms per finger.
class FingerMotionCalibrationDataConversion
{
public:
    struct Keys
    {
        struct V3_1_0
        {
            static constexpr const char* s_FingerSensorTransforms = "fingerSensorTransforms";
        };
    };

    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::Veldra::FingerMotionCalibrationData* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::Veldra::FingerMotionCalibrationData** record);
    // "fingerSensorTransforms" must be an array of arrays. Fingers without an
    // element get an empty path; elements beyond the fourth are ignored.
    static bool ReadData_3_1_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::Veldra::FingerMotionCalibrationData** record);
};

// The thumb sweeps: one array of transforms.
class ThumbMotionCalibrationDataConversion
{
public:
    struct Keys
    {
        struct V3_1_0
        {
            static constexpr const char* s_ThumbSensorTransforms = "thumbSensorTransforms";
        };
    };

    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::Veldra::ThumbMotionCalibrationData* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::Veldra::ThumbMotionCalibrationData** record);
    static bool ReadData_3_1_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::Veldra::ThumbMotionCalibrationData** record);
};
} // namespace FileDefinitions
} // namespace HubraLite
