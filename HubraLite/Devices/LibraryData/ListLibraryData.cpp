/*
 * Holds the logging for the CreateListRecord template, which keeps the log include out of the
 * header.
 */
#include "HubraLite/Devices/LibraryData/ListLibraryData.h"

#include "HubraLite/Definitions/Utils.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
void LogTooFewValues(LibraryDataType type, uint32_t deviceId, std::size_t count, std::size_t needed)
{
    // CreateListRecord passes a null array as count 0, so for FlexData this reads "0 values given,
    // 10 needed".
    KalvoSDK::Log::Error("CreateListRecord", "{} record of {} refused: {} values given, {} needed.", type,
                         Definitions::Utils::IDToHexString(deviceId), count, needed);
}
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
