#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HubraLite
{
namespace RetargetingSystem
{
// Where each node of a finger chain sits along the joints of its proxy: the
// two proxy joints that enclose it and the fraction between them, the
// chain's nodes spread evenly from the proxy's first joint to its last. It
// depends only on the chain's and the proxy's node counts, so it is worked
// out again only when they change.
//
// No lock: owned by one finger retargeter and used on the coordinator's
// thread with it.
class JointSpans
{
public:
    struct Span
    {
        uint32_t j;
        uint32_t k;
        float fraction;
    };

    void Reserve(size_t count) { m_Spans.reserve(count); }

    // The spans of `count` chain nodes along `proxyCount` (at least 1) proxy
    // joints; the last ones when the counts are the same.
    const std::vector<Span>& For(size_t count, uint32_t proxyCount)
    {
        if (m_Spans.size() != count || m_ProxyCount != proxyCount)
        {
            Rebuild(count, proxyCount);
        }
        return m_Spans;
    }

private:
    void Rebuild(size_t count, uint32_t proxyCount);

    std::vector<Span> m_Spans;
    // The proxy joint count the spans are for; 0 (no proxy joints) before the
    // first.
    uint32_t m_ProxyCount = 0;
};
} // namespace RetargetingSystem
} // namespace HubraLite
