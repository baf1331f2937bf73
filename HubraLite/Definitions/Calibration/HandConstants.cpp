/*
 * Derives ready-to-use bone proportions from the constant tables. A table is copied, gets its tip
 * tissue and is rescaled to sum to 1; for fingers the metacarpal may then be taken out, with a
 * second rescale.
 */
#include "HubraLite/Definitions/Calibration/HandConstants.h"

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace HandConstants
{
void AddTipTissue(std::vector<float>& proportions, const float& tissue)
{
    if (proportions.empty())
    {
        KalvoSDK::Log::Error("AddTipTissue", "No proportions to add tip tissue to");
        return;
    }

    // For the thumb, the last value grows from 0.2174 to 0.2744 and the sum becomes 1.057; after
    // scaling the values are about 0.4319, 0.3085 and 0.2596.
    proportions.back() += tissue;
    float sum = 0.0f;
    for (const float proportion : proportions)
    {
        sum += proportion;
    }
    const float scale = 1.0f / sum;
    for (float& proportion : proportions)
    {
        proportion *= scale;
    }
}

void RemoveMetacarpal(std::vector<float>& proportions)
{
    if (proportions.empty())
    {
        KalvoSDK::Log::Error("RemoveMetacarpal", "No proportions to remove the metacarpal from");
        return;
    }

    // The scale must be computed before the erase, while the first element is still there. It
    // relies on the elements summing to 1, which is why the tissue is added first.
    const float scale = 1.0f / (1.0f - proportions.front());
    proportions.erase(proportions.begin());
    for (float& proportion : proportions)
    {
        proportion *= scale;
    }
}

std::vector<float> GetThumbProportions()
{
    std::vector<float> proportions(s_ThumbProportions.begin(), s_ThumbProportions.end());
    AddTipTissue(proportions, s_ThumbTipTissueLength);
    return proportions;
}

std::vector<float> GetFingerProportions(const int& fingerIndex, const bool& includeMetacarpal)
{
    std::vector<float> proportions;
    switch (fingerIndex)
    {
    case 0:
        proportions.assign(s_IndexProportions.begin(), s_IndexProportions.end());
        break;
    case 1:
        proportions.assign(s_MiddleProportions.begin(), s_MiddleProportions.end());
        break;
    case 2:
        proportions.assign(s_RingProportions.begin(), s_RingProportions.end());
        break;
    case 3:
        proportions.assign(s_PinkyProportions.begin(), s_PinkyProportions.end());
        break;
    default:
        KalvoSDK::Log::Error("GetFingerProportions", "No proportions for finger with index {}", fingerIndex);
        return proportions;
    }

    AddTipTissue(proportions, s_FingerTipTissueLength);
    if (!includeMetacarpal)
    {
        RemoveMetacarpal(proportions);
    }
    return proportions;
}

float GetFingerCmcProportion(const int& fingerIndex)
{
    const std::vector<float> proportions = GetFingerProportions(fingerIndex, true);
    // A finger without proportions has already logged its error.
    if (proportions.size() < 4)
    {
        return 0.0f;
    }
    // For the index finger this is 0.4674 / (0.2717 + 0.1522 + 0.1336), about 0.838. The common
    // scale cancels out, and the tissue counts as part of the distal bone.
    return proportions[0] / (proportions[1] + proportions[2] + proportions[3]);
}
} // namespace HandConstants
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
