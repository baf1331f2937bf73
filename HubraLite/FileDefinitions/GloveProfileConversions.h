#pragma once

#include <json/value.h>

#include "HubraLite/Definitions/Calibration/GloveProfileType.h"
#include "HubraLite/Definitions/Version.h"
#include "HubraLite/FileDefinitions/ConversionSupport.h"

// JSON layouts of the glove profiles. Each glove line with a profile has the
// conversions of its records in a file of its own (VeldraProfileConversion.h,
// VeldraProProfileConversion.h; the calibration captures both magnetic lines
// share in CalibrationCaptureConversions.h), each record driven by one member
// table (ProfileMemberTable.h). This file holds what they share: the profile
// of any kind stored with its "type", and the list of the lines by kind.
//
// The convention of ConversionSupport.h applies to all of them:
//   static bool Write(Json::Value& json, const Version& version, const T* record);
//   static bool Read(const Json::Value& json, const Version& fileVersion, T** record);
//   static bool ReadData_a_b_c(const Json::Value& json, const Version& fileVersion, T** record);
//
// Writing sets the members of the layout in `json`, an object (or null) that
// may already hold other members. A successful read stores a new record in
// `*record` that the caller owns. A failed read returns false and leaves no
// object behind; every ReadData sets `*record` to null before it starts, except
// GloveProfileConversion, which leaves `*record` as it was.
//
// Members of the wrong JSON kind (a text where an object or a number belongs,
// an object where an array belongs) fail the read; nothing here raises on the
// content of a document.
//
// JSON has no text for infinite numbers and NaN, and a float cannot hold a
// number beyond its range. The profile writers return false for a profile that
// holds a number that is not finite, after writing the members; the profile
// readers refuse an object that holds a number beyond the float range.
//
// No mutable state: any thread may convert at any time.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
class GloveProfile;
} // namespace Calibration
} // namespace Definitions

namespace FileDefinitions
{
// A profile of any kind as the object of its kind plus the member "type"
// ("invalid", "veldra" or "veldraPro").
class GloveProfileConversion
{
public:
    struct Keys
    {
        struct V3_0_0
        {
            static constexpr const char* s_GloveProfileType = "type";
        };
    };

    // Writes "type", then the layout of the kind. A kind outside the known
    // kinds returns false with nothing set; kind Invalid leaves "type" =
    // "invalid" and returns false. A null profile returns false.
    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::GloveProfile* record);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::GloveProfile** record);
    // Reads "type" and then the object with the reader of that kind. An
    // unknown or missing type, and "invalid", fail. On failure `*record` is
    // left as it was.
    static bool ReadData_3_0_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::GloveProfile** record);

    // The object of the kind alone, without "type", with the conversion of
    // the glove line of that kind. False for a kind without a line (Invalid
    // among them) and for a profile whose class is not that of its kind.
    static bool WriteOfKind(Definitions::Calibration::GloveProfileType type,
                            Json::Value& json,
                            const Definitions::Version& version,
                            const Definitions::Calibration::GloveProfile* record);
    // On failure `*record` is left as it was.
    static bool ReadOfKind(Definitions::Calibration::GloveProfileType type,
                           const Json::Value& json,
                           const Definitions::Version& fileVersion,
                           Definitions::Calibration::GloveProfile** record);
};
} // namespace FileDefinitions
} // namespace HubraLite
