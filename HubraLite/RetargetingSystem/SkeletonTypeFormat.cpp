/*
 * Maps each named skeleton type to a string literal, whose storage outlives a caller's view, and
 * other values to an empty view that selects the formatter's number path.
 */
#include "HubraLite/RetargetingSystem/SkeletonTypeFormat.h"

namespace HubraLite
{
namespace RetargetingSystem
{
std::string_view SkeletonTypeName(Definitions::SkeletonType type) noexcept
{
    switch (type)
    {
    case Definitions::SkeletonType::Invalid:
        return "Invalid";
    case Definitions::SkeletonType::Hand:
        return "Hand";
    case Definitions::SkeletonType::Body:
        return "Body";
    case Definitions::SkeletonType::Both:
        return "Both";
    }
    return {};
}
} // namespace RetargetingSystem
} // namespace HubraLite
