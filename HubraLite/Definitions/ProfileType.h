#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Definitions
{
// The two kinds of user profile the user system keeps.
enum class ProfileType : int32_t
{
    Hands = 0,
    FullBody = 1,
};
} // namespace Definitions
} // namespace HubraLite
