#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "HubraSdkCalibration.h"
#include "SDKBase/Components/ComponentEngine.h"

namespace KalvoSDK
{
namespace Components
{
// The calibration component's engine as the Calibration_ exports see it: the
// calibration service on its own, fed with the host program's records, its
// calibration and profile requests as commands the caller waits for. The
// int results are SdkResult values, each failure with one log line.
class CalibrationEngine : public ComponentEngine
{
public:
    // The records are converted and copied in; an error when the glove or
    // user landscape cannot be converted (gloves of a device landscape that
    // cannot be are left out).
    virtual int AddGloveData(const Glove& glove) = 0;
    virtual int AddDeviceLandscape(const DeviceLandscape& landscape) = 0;
    virtual int AddUserLandscape(const UserLandscape& landscape) = 0;

    // True when the command succeeded.
    virtual bool Calibrate(CalibrationStep step, uint32_t gloveId) = 0;
    virtual bool StartStep(uint32_t gloveId, uint32_t stepIndex) = 0;
    virtual bool GetNumberOfSteps(uint32_t gloveId, uint32_t& count) = 0;
    virtual bool GetStepData(uint32_t gloveId, uint32_t stepIndex, GloveCalibrationStepData& data) = 0;

    // The bytes of the glove's stored profile, or of the user's for the side
    // and type (InvalidArgument when those have no engine value).
    virtual int GetGloveProfileBytes(uint32_t gloveId, std::vector<unsigned char>& bytes) = 0;
    virtual int GetGloveProfileBytesForUser(uint32_t userId,
                                            Side side,
                                            GloveProfileType type,
                                            std::vector<unsigned char>& bytes) = 0;

    // Loads profile bytes for a glove or a user; code tells why they were
    // refused, and is left as it is when the command failed.
    virtual int LoadGloveProfile(uint32_t gloveId,
                                 const unsigned char* bytes,
                                 uint32_t size,
                                 SetGloveCalibrationReturnCode& code) = 0;
    virtual int LoadGloveProfileForUser(uint32_t userId,
                                        const unsigned char* bytes,
                                        uint32_t size,
                                        SetGloveCalibrationReturnCode& code) = 0;
};

// Makes the calibration component's engine, its service not started, and
// hands the user profiles it stores as public records to the function (on the
// service's thread). Null (with no log line) when the component runs already
// or is still being shut down.
std::unique_ptr<CalibrationEngine> CreateCalibrationEngine(CalibrationUserGloveProfileCallback onUserProfile);

// Glove profiles to and from their bytes, with no component running. To bytes:
// InvalidArgument when the record cannot be converted, an error when it cannot
// be written. From bytes: code and the result tell why they were refused.
int GloveProfileToBytes(const char* tag, const GloveProfile& profile, std::vector<unsigned char>& bytes);
int GloveProfileFromBytes(const unsigned char* bytes,
                          uint32_t size,
                          SetGloveCalibrationReturnCode& code,
                          GloveProfile& profile);
} // namespace Components
} // namespace KalvoSDK
