#pragma once

#include <cstdint>
#include <vector>

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
// A running median over the last samples of one flex channel. Samples are
// written backwards through a ring buffer; until the ring has been filled once
// the median is taken over the samples written so far only. For an even count
// the result is the upper of the two middle values.
//
// No lock: owned by one fusion model and used on the coordinator's thread.
// Both buffers are sized at construction, so processing never allocates.
class OnlineDenoiseFilter
{
public:
    // A window of 0 keeps no samples and passes every sample through.
    explicit OnlineDenoiseFilter(unsigned int window);

    // Stores the sample and returns the median of the window. A sample that is
    // not a number is returned unchanged and not stored.
    double ProcessSample(double x);
    // Starts a fresh window; the stored values are kept but no longer counted.
    void Reset() noexcept;

    unsigned int GetWindow() const noexcept { return static_cast<unsigned int>(m_Buffer.size()); }

private:
    std::vector<double> m_Buffer;
    // Where the window is copied for ordering, sized like the buffer.
    std::vector<double> m_Scratch;
    uint32_t m_Index = 0;
    bool m_Full = false;
};
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
