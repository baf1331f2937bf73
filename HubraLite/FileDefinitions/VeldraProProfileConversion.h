#pragma once

#include <cstddef>

#include <json/value.h>

#include "HubraLite/Definitions/Version.h"
#include "HubraLite/FileDefinitions/ConversionSupport.h"

// JSON layouts of the VeldraPro glove profile: the profile with its four
// fingers and thumb, the optional hand measurements and the optional raw
// calibration captures. Layout 3.0.0 holds the geometry only; 3.1.0 adds
// "measurements" and "calibrationProfile". Write always writes 3.1.0.
//
// The captures are not stored as objects of the profile: they form a JSON
// document of their own, whose compact text is gzip-compressed, base64-encoded
// and stored as the one text member "calibrationProfile". That text carries no
// header and no version; the captures inside are read with the version of the
// file that holds the profile.
//
// The convention of ConversionSupport.h and GloveProfileConversions.h applies.
// Nothing here raises: members of the wrong JSON kind, and packed captures that
// cannot be decompressed, fail the read; arrays longer than the record holds
// (the four finger measurements) have their extra elements ignored.
//
// No mutable state: any thread may convert at any time.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
class Profile;
class FingerProfile;
class ThumbProfile;
class Measurements;
class FingerMeasurements;
class ThumbMeasurements;
class CalibrationData;
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions

namespace FileDefinitions
{
class VeldraProProfileConversion
{
public:
    struct Keys
    {
        struct V3_0_0
        {
            static constexpr const char* s_Side = "side";
            static constexpr const char* s_WristPosition = "wristPosition";
            static constexpr const char* s_WristRotationOffset = "wristRotationOffset";
            // Finger i of the profile is stored under entry i.
            static constexpr const char* s_Fingers[4] = {"index", "middle", "ring", "pinky"};
            static constexpr const char* s_Thumb = "thumb";
        };
        struct V3_1_0
        {
            // Absent when the profile has no measurements.
            static constexpr const char* s_Measurements = "measurements";
            // The packed captures; absent when the profile has none.
            static constexpr const char* s_CalibrationProfile = "calibrationProfile";
        };
    };

    // Writes layout 3.1.0. False, with nothing written, for a side outside 0
    // to 3; false when a finger or the thumb is missing, when the captures
    // cannot be packed, or when a number is not finite.
    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::VeldraPro::Profile* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::VeldraPro::Profile** record);
    // Geometry, measurements (when the member is present) and captures.
    static bool ReadData_3_1_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::VeldraPro::Profile** record);
    // Geometry only: "measurements" and "calibrationProfile" are not looked at.
    static bool ReadData_3_0_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::VeldraPro::Profile** record);
};

class VeldraProFingerProfileConversion
{
public:
    struct Keys
    {
        struct V3_0_0
        {
            static constexpr const char* s_McpPosition = "mcpPosition";
            static constexpr const char* s_CmcPosition = "cmcPosition";
            static constexpr const char* s_FingerLength = "fingerLength";
            // An array of numbers, null when the finger has none.
            static constexpr const char* s_Proportions = "proportions";
            static constexpr const char* s_SensorRotationOffset = "sensorRotationOffset";
            static constexpr const char* s_SensorYOffset = "sensorYOffset";
            static constexpr const char* s_SensorZOffset = "sensorZOffset";
        };
    };

    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::VeldraPro::FingerProfile* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::VeldraPro::FingerProfile** record);
    static bool ReadData_3_0_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::VeldraPro::FingerProfile** record);
};

class VeldraProThumbProfileConversion
{
public:
    struct Keys
    {
        struct V3_0_0
        {
            static constexpr const char* s_CmcPosition = "cmcPosition";
            static constexpr const char* s_FingerLength = "fingerLength";
            static constexpr const char* s_Proportions = "proportions";
            static constexpr const char* s_SensorRotationOffset = "sensorRotationOffset";
            static constexpr const char* s_SensorYOffset = "sensorYOffset";
            static constexpr const char* s_SensorZOffset = "sensorZOffset";
        };
    };

    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::VeldraPro::ThumbProfile* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::VeldraPro::ThumbProfile** record);
    static bool ReadData_3_0_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::VeldraPro::ThumbProfile** record);
};

// Hand measurements. The four finger entries and the thumb entry may be
// absent; an absent entry is written as null.
class VeldraProMeasurementsConversion
{
public:
    struct Keys
    {
        struct V3_1_0
        {
            static constexpr const char* s_Recalculate = "recalculate";
            static constexpr const char* s_HandLength = "handLength";
            static constexpr const char* s_HandWidth = "handWidth";
            static constexpr const char* s_WristWidth = "wristWidth";
            // Index, middle, ring, pinky: an object or null each.
            static constexpr const char* s_FingerMeasurements = "fingerMeasurements";
            static constexpr const char* s_ThumbMeasurements = "thumbMeasurements";
        };
    };

    // Replaces `json` by the measurements object.
    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::VeldraPro::Measurements* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::VeldraPro::Measurements** record);
    // A missing or shorter "fingerMeasurements" leaves the remaining entries
    // absent; elements beyond the fourth are ignored.
    static bool ReadData_3_1_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::VeldraPro::Measurements** record);
};

class VeldraProFingerMeasurementsConversion
{
public:
    struct Keys
    {
        struct V3_1_0
        {
            static constexpr const char* s_WristToMCPLength = "wristToMCPLength";
            static constexpr const char* s_MetacarpalLength = "metacarpalLength";
            static constexpr const char* s_ProximalLength = "proximalLength";
            static constexpr const char* s_IntermediateLength = "intermediateLength";
            static constexpr const char* s_DistalLength = "distalLength";
            static constexpr const char* s_TipThickness = "tipThickness";
            static constexpr const char* s_TipToCasing = "tipToCasing";
        };
    };

    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::VeldraPro::FingerMeasurements* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::VeldraPro::FingerMeasurements** record);
    // Each member as a number; missing members read as 0.
    static bool ReadData_3_1_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::VeldraPro::FingerMeasurements** record);
};

class VeldraProThumbMeasurementsConversion
{
public:
    struct Keys
    {
        struct V3_1_0
        {
            static constexpr const char* s_MetacarpalLength = "metacarpalLength";
            static constexpr const char* s_ProximalLength = "proximalLength";
            static constexpr const char* s_DistalLength = "distalLength";
            static constexpr const char* s_TipThickness = "tipThickness";
            static constexpr const char* s_TipToCasing = "tipToCasing";
        };
    };

    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::VeldraPro::ThumbMeasurements* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::VeldraPro::ThumbMeasurements** record);
    static bool ReadData_3_1_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::VeldraPro::ThumbMeasurements** record);
};

// The raw captures, packed into one text (see above). Each capture is null in
// the packed document when the record lacks it.
class VeldraProCalibrationDataConversion
{
public:
    // Cap on the inflated text of the packed captures. A finished calibration
    // keeps at most 4 x 1800 finger and 1200 thumb samples, about 2 MiB of
    // compact JSON text.
    static constexpr std::size_t s_MaxPackedTextSize = 16u * 1024u * 1024u;

    struct Keys
    {
        struct V3_1_0
        {
            static constexpr const char* s_PalmPose = "palmPose";
            static constexpr const char* s_FistPose = "fistPose";
            static constexpr const char* s_FingerMotion = "fingerMotion";
            static constexpr const char* s_ThumbMotion = "thumbMotion";
        };
    };

    // Replaces `json` by the packed text. False, with `json` unchanged, for a
    // null record, a capture holding a number that is not finite, or when
    // compression fails.
    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::VeldraPro::CalibrationData* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::VeldraPro::CalibrationData** record);
    // An empty text (also null) gives no record (`*record` null) and true.
    // Otherwise the text is base64-decoded and inflated; a text that decodes
    // to no bytes, whose data cannot be inflated, or that inflates to more
    // than s_MaxPackedTextSize bytes fails. The inflated text
    // is parsed, and the captures are taken from what the parser produced,
    // whether or not it parsed to the end (text that is no JSON at all gives a
    // record without captures). A number beyond the float range fails.
    static bool ReadData_3_1_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::VeldraPro::CalibrationData** record);
};
} // namespace FileDefinitions
} // namespace HubraLite
