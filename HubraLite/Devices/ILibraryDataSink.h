#pragma once

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
class BaseLibraryData;
}

// Where a bridge hands the library data records it makes: the device
// service's inbox. A bridge knows its sink only through this port.
//
// Threads: AddIncomingLibraryData may be called from any thread (the bridges'
// own threads); each implementation guards its inbox with its own lock. The
// port itself holds no state.
class ILibraryDataSink
{
public:
    virtual ~ILibraryDataSink() = default;

    // Any thread. True: the sink took the record and owns it now. False (the
    // sink does not run, or the record is null): the caller keeps the record
    // and deletes it.
    virtual bool AddIncomingLibraryData(LibraryData::BaseLibraryData* data) = 0;

protected:
    ILibraryDataSink() = default;
    ILibraryDataSink(const ILibraryDataSink&) = default;
    ILibraryDataSink& operator=(const ILibraryDataSink&) = default;
};
} // namespace Devices
} // namespace HubraLite
