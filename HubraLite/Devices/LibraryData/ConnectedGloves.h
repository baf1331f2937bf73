#pragma once

#include <cstdint>

#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
// The left and right glove that a dongle reports as connected; the record's
// device id is the dongle's. 0 means no glove on that side.
//
// Threads: as BaseLibraryData.
class ConnectedGloves final : public TypedLibraryData<LibraryDataType::ConnectedGloves>
{
public:
    ConnectedGloves(uint32_t dongleId, uint32_t leftGloveId, uint32_t rightGloveId)
        : TypedLibraryData(dongleId), m_LeftID(leftGloveId), m_RightID(rightGloveId)
    {
    }

    uint32_t GetLeftID() const { return m_LeftID; }
    uint32_t GetRightID() const { return m_RightID; }

private:
    const uint32_t m_LeftID;
    const uint32_t m_RightID;
};
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
