#pragma once

#include <typeinfo>

namespace HubraLite
{
namespace EstimationSystem
{
// The proxy as the given class, or null when it is not one. The per-frame
// paths look their proxies up every frame and nearly always find exactly
// the class they ask for: that case is a type comparison, and only any
// other class pays for the full dynamic cast.
//
// Stateless; any thread.
template <typename Wanted, typename Proxy>
Wanted* ProxyCast(Proxy* proxy) noexcept
{
    if (proxy == nullptr)
    {
        return nullptr;
    }
    if (typeid(*proxy) == typeid(Wanted))
    {
        return static_cast<Wanted*>(proxy);
    }
    return dynamic_cast<Wanted*>(proxy);
}
} // namespace EstimationSystem
} // namespace HubraLite
