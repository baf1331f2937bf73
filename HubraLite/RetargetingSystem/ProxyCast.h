#pragma once

#include <typeinfo>

#include "HubraLite/Definitions/ProxyData.h"

namespace HubraLite
{
namespace RetargetingSystem
{
// The view of a proxy as one of its derived or sibling classes (what
// dynamic_cast gives), kept for the proxy object it was taken from. A chain
// retargeter is handed the same proxy object tick after tick, so the cast is
// made when the object (its address or its dynamic type) changes, not on
// every tick: the same address with the same dynamic type has the same
// layout, so the kept view is what the cast would give.
//
// No lock: owned by one chain retargeter and used on the coordinator's
// thread only.
template <typename Target>
class ProxyCast
{
public:
    const Target* Of(const Definitions::ProxyDataBase* proxy)
    {
        if (proxy == nullptr)
        {
            return nullptr;
        }
        const std::type_info& type = typeid(*proxy);
        if (proxy != m_Proxy || m_Type == nullptr || type != *m_Type)
        {
            m_Proxy = proxy;
            m_Type = &type;
            m_View = dynamic_cast<const Target*>(proxy);
        }
        return m_View;
    }

private:
    const Definitions::ProxyDataBase* m_Proxy = nullptr;
    const std::type_info* m_Type = nullptr;
    const Target* m_View = nullptr;
};
} // namespace RetargetingSystem
} // namespace HubraLite
