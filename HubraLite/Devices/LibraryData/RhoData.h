#pragma once

#include "HubraLite/Devices/LibraryData/ListLibraryData.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
// The finger-scale values that a glove's sensor board reports, one per
// fingertip sensor (five).
//
// Threads: as BaseLibraryData.
class RhoData final : public ListLibraryData<float, LibraryDataType::RhoData, 5>
{
public:
    using ListLibraryData::ListLibraryData;
};
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
