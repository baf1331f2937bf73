// Fuzzes the record readers of the protocol one by one: the first byte picks
// the record kind, the second the negotiated version, the rest is the record.
//
// A record that reads must write again and read back. Anything else (a crash,
// a read out of bounds, unbounded memory) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "HubraLite/Brotocol/BrotoConversions.h"
#include "SDKBase/Log.h"

namespace
{
namespace B = HubraLite::Brotocol;
namespace D = HubraLite::Definitions;

// The second input byte modulo the array length picks an entry, so 8 picks index 2 of the six.
// Adding or reordering entries changes which version a saved input runs with.
const B::BrotocolVersion s_Versions[] = {B::Versions::s_2_4_0, B::Versions::s_2_5_0, B::Versions::s_3_1_0,
                                         B::Versions::s_3_1_1, B::BrotocolVersion(2, 3, 0, 0),
                                         B::BrotocolVersion(7, 7, 7, 7)};

// Discards each log line it is given. It is registered through a void pointer, so the compiler
// cannot check its parameters against what the logger calls.
void Quiet(int, const char*, uint32_t) {}

// Read, write, read again, for a record held by value.
template <typename Conversion, typename Record>
void ValueRoundTrip(B::BitStream& stream, const B::BrotocolVersion& version, Record record)
{
    // Input that the reader refuses is a normal outcome, so only a record that was accepted goes
    // on to the round trip.
    if (!Conversion::Read(stream, version, record))
    {
        return;
    }
    B::BitStream written;
    // The second read takes its bytes from the stream just filled, and runs only if the write
    // succeeded. It reuses the record, so the values are not compared.
    if (!Conversion::Write(written, version, record) || !Conversion::Read(written, version, record))
    {
        std::abort();
    }
}

// The same for a record held by pointer.
template <typename Conversion, typename Record>
void OwnedRoundTrip(B::BitStream& stream, const B::BrotocolVersion& version)
{
    std::unique_ptr<Record> record;
    if (!Conversion::Read(stream, version, record))
    {
        return;
    }
    // A successful read must also hand over an object. This is checked before the pointer goes to
    // the writer.
    if (record == nullptr)
    {
        std::abort();
    }
    B::BitStream written;
    std::unique_ptr<Record> again;
    if (!Conversion::Write(written, version, record.get()) || !Conversion::Read(written, version, again))
    {
        std::abort();
    }
}

void GloveRoundTrip(B::BitStream& stream, const B::BrotocolVersion& version)
{
    std::unique_ptr<D::Glove> glove;
    if (!B::GloveConversion::Read(stream, version, glove))
    {
        return;
    }
    B::BitStream written;
    // No result is tested here, so a failed write shows only when the read below refuses the
    // bytes.
    B::GloveConversion::Write(written, version, glove.get());
    std::unique_ptr<D::Glove> again;
    if (!B::GloveConversion::Read(written, version, again))
    {
        std::abort();
    }
}

void LandscapeRoundTrip(B::BitStream& stream, const B::BrotocolVersion& version)
{
    std::unique_ptr<D::DeviceLandscape> landscape;
    B::DeviceLandscapeConversion::Read(stream, version, landscape);
    // The pointer alone tells whether the read succeeded, both here and after the second read.
    if (landscape == nullptr)
    {
        return;
    }
    B::BitStream written;
    B::DeviceLandscapeConversion::Write(written, version, landscape.get());
    std::unique_ptr<D::DeviceLandscape> again;
    B::DeviceLandscapeConversion::Read(written, version, again);
    // Only the counts are compared: two gloves and one dongle must come back as two and one,
    // whatever their contents.
    if (again == nullptr || again->GetGloves().size() != landscape->GetGloves().size() ||
        again->GetDongles().size() != landscape->GetDongles().size())
    {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // The static initializer registers the callback on the first call only. The comma expression
    // then yields true as the value to store.
    static const bool s_Quiet = (KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&Quiet)), true);
    (void)s_Quiet;
    // Both selector bytes must exist, and a smaller size would make size - 2 wrap around. Exactly
    // two bytes are accepted and give the reader an empty record.
    if (size < 2)
    {
        return 0;
    }
    const B::BrotocolVersion& version = s_Versions[data[1] % (sizeof s_Versions / sizeof s_Versions[0])];
    B::BitStream stream(data + 2, size - 2);
    // The remainder keeps every byte value usable: 28 gives 12, the glove. Only 15 reaches the
    // default, as with byte 31.
    switch (data[0] % 16)
    {
    case 0: ValueRoundTrip<B::SideConversion>(stream, version, D::Side::Invalid); break;
    case 1: ValueRoundTrip<B::DeviceClassConversion>(stream, version, D::DeviceClassType::Unknown); break;
    case 2: ValueRoundTrip<B::DeviceFamilyConversion>(stream, version, D::DeviceFamilyType::Unknown); break;
    case 3: ValueRoundTrip<B::PairedStateConversion>(stream, version, D::PairedState::Unknown); break;
    case 4: ValueRoundTrip<B::DeviceUpdateStatusConversion>(stream, version, D::DeviceUpdateStatus::None); break;
    case 5: ValueRoundTrip<B::VersionConversion>(stream, version, D::Version()); break;
    case 6: ValueRoundTrip<B::TimestampConversion>(stream, version, D::Timestamp()); break;
    case 7: ValueRoundTrip<B::GloveInfoConversion>(stream, version, D::GloveInfo()); break;
    case 8: OwnedRoundTrip<B::TarviGloveRawConversion, D::TarviGloveRaw>(stream, version); break;
    case 9: OwnedRoundTrip<B::Tarvi3GloveRawConversion, D::Tarvi3GloveRaw>(stream, version); break;
    case 10: OwnedRoundTrip<B::LumarGloveRawConversion, D::LumarGloveRaw>(stream, version); break;
    case 11: OwnedRoundTrip<B::GloveRawConversion, D::GloveRaw>(stream, version); break;
    case 12: GloveRoundTrip(stream, version); break;
    case 13: OwnedRoundTrip<B::GloveLandscapeDataConversion, D::GloveLandscapeData>(stream, version); break;
    case 14: OwnedRoundTrip<B::DongleLandscapeDataConversion, D::DongleLandscapeData>(stream, version); break;
    default: LandscapeRoundTrip(stream, version); break;
    }
    return 0;
}
