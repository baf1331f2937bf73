/*
 * Hands the id to the base class and clones through the defaulted copy; the caller owns the clone.
 */
#include "HubraLite/Definitions/Landscape/TimeLandscape.h"

#include <utility>

namespace HubraLite
{
namespace Definitions
{
TimeLandscape::TimeLandscape(std::string id) : GenericLandscape(std::move(id)) {}

TimeLandscape* TimeLandscape::Clone() const
{
    return new TimeLandscape(*this);
}
} // namespace Definitions
} // namespace HubraLite
