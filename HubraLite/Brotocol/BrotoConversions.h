#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "HubraLite/Brotocol/BrotocolVersion.h"
#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Definitions/Version.h"
#include "HubraLite/Transport/BitStream.h"

// The engine records as they travel inside protocol messages. Each conversion
// keeps a table of layouts, one per protocol version that changed the record;
// Write and Read take the newest layout not newer than the negotiated version
// (none below 2.4.0.0: nothing is written or read and the result is false).
//
// Reading a composite record stops at the first field that fails and hands
// nothing out. Enumeration bytes are taken as the layout says; values outside
// an enumeration stay as they came and their consumers treat them as invalid.
//
// All conversions are stateless functions over immutable tables: any thread
// may use them on its own stream. The small records' tables are in
// BrotoConversions.cpp, the samples' in BrotoSampleConversions.cpp, the
// landscape's in BrotoLandscapeConversions.cpp.
namespace HubraLite
{
namespace Brotocol
{
using Transport::BitStream;

// One layout of a record kind: the first version it applies to, its writer
// and its reader (named after that version in the conversion's table).
template <typename WriteArg, typename ReadArg>
struct BrotoRecordLayout
{
    BrotocolVersion from;
    bool (*write)(BitStream&, const BrotocolVersion&, WriteArg);
    bool (*read)(BitStream&, const BrotocolVersion&, ReadArg);
};

// The layouts of a record passed by value, and of one handed out owned.
template <typename Record>
using BrotoValueLayout = BrotoRecordLayout<const Record&, Record&>;
template <typename Record>
using BrotoOwnedLayout = BrotoRecordLayout<const Record*, std::unique_ptr<Record>&>;

// The layouts of a record kind, in ascending version order.
template <typename WriteArg, typename ReadArg>
struct BrotoLayoutTable
{
    using Layout = BrotoRecordLayout<WriteArg, ReadArg>;

    const Layout* layouts;
    size_t count;

    template <size_t Count>
    constexpr BrotoLayoutTable(const Layout (&all)[Count]) : layouts(all), count(Count)
    {
    }

    // The newest layout not newer than the negotiated version, or null.
    const Layout* Choose(const BrotocolVersion& negotiated) const
    {
        for (size_t i = count; i > 0; --i)
        {
            if (layouts[i - 1].from <= negotiated)
            {
                return &layouts[i - 1];
            }
        }
        return nullptr;
    }
};

// Write and Read of a record kind: the layout the conversion's table
// (Self::Layouts, defined beside the layouts) gives for the negotiated
// version writes or reads it; false when no layout applies.
template <typename Self, typename WriteArg, typename ReadArg>
struct BrotoVersionedConversion
{
    using Table = BrotoLayoutTable<WriteArg, ReadArg>;

    static bool Write(BitStream& stream, const BrotocolVersion& negotiated, WriteArg value)
    {
        const auto* layout = Self::Layouts().Choose(negotiated);
        return layout != nullptr && layout->write(stream, negotiated, value);
    }

    static bool Read(BitStream& stream, const BrotocolVersion& negotiated, ReadArg out)
    {
        const auto* layout = Self::Layouts().Choose(negotiated);
        return layout != nullptr && layout->read(stream, negotiated, out);
    }
};

// Side, DeviceClassType and PairedState: one byte. The writer sends 1, 2 and
// 3 as they are and anything else as 0; the reader keeps the byte as it is.
struct SideConversion : BrotoVersionedConversion<SideConversion, const Definitions::Side&, Definitions::Side&>
{
    static Table Layouts();
};

struct DeviceClassConversion : BrotoVersionedConversion<DeviceClassConversion, const Definitions::DeviceClassType&, Definitions::DeviceClassType&>
{
    static Table Layouts();
};

struct PairedStateConversion : BrotoVersionedConversion<PairedStateConversion, const Definitions::PairedState&, Definitions::PairedState&>
{
    static Table Layouts();
};

// The glove family byte. 2.4.0.0 knows 0 to 6 (every professional line sent
// as 6), 2.5.0.0 adds 7 for the precision lines, 3.1.1.0 sends all ten. A
// byte above the layout's range reads as Unknown and the read fails.
struct DeviceFamilyConversion : BrotoVersionedConversion<DeviceFamilyConversion, const Definitions::DeviceFamilyType&, Definitions::DeviceFamilyType&>
{
    static Table Layouts();
};

// The update-status byte. 2.4.0.0 sends 4 to 8 as 4 and reads 4 back as
// FirmwareUpload (a byte above 4 reads as None and fails); 3.1.0.0 sends all
// nine and reads a byte above 8 as None without failing.
struct DeviceUpdateStatusConversion : BrotoVersionedConversion<DeviceUpdateStatusConversion, const Definitions::DeviceUpdateStatus&, Definitions::DeviceUpdateStatus&>
{
    static Table Layouts();
};

// Major, minor, patch (32 bits each), then the label, SHA and tag texts. The
// valid flag is not sent; the reader builds the version from the six values.
// The reader takes texts of at most s_MaxTextBytes and fails a version with a
// longer one (so the landscape entry and the landscape around it): a version
// text needs no more, and a peer must not make every receiver hold up to
// 64 KB per text. The writer sends the texts as they are; a net device cuts
// its landscapes' texts to this length before it sends them
// (FitVersionTexts).
struct VersionConversion : BrotoVersionedConversion<VersionConversion, const Definitions::Version&, Definitions::Version&>
{
    static Table Layouts();

    // Enough for a tag, a label or a SHA-256 written in hex.
    static constexpr size_t s_MaxTextBytes = 64;

    // Whether each text of the version is within s_MaxTextBytes.
    static bool TextsFit(const Definitions::Version& version);
    // The version with each text cut to s_MaxTextBytes (at the start of a
    // UTF-8 character); the numbers as they are.
    static Definitions::Version WithTextsFitted(const Definitions::Version& version);
};

// The packed 64-bit word.
struct TimestampConversion : BrotoVersionedConversion<TimestampConversion, const Definitions::Timestamp&, Definitions::Timestamp&>
{
    static Table Layouts();
};

// Device id (32 bits), side byte, family byte.
struct GloveInfoConversion : BrotoVersionedConversion<GloveInfoConversion, const Definitions::GloveInfo&, Definitions::GloveInfo&>
{
    static Table Layouts();
};

// The bodies of the three raw-sample kinds. Quaternions go as z, y, x, w and
// transforms as scale z, y, x, rotation z, y, x, w, position z, y, x, every
// float big-endian.
struct TarviGloveRawConversion : BrotoVersionedConversion<TarviGloveRawConversion, const Definitions::TarviGloveRaw*, std::unique_ptr<Definitions::TarviGloveRaw>&>
{
    static Table Layouts();
};

struct Tarvi3GloveRawConversion : BrotoVersionedConversion<Tarvi3GloveRawConversion, const Definitions::Tarvi3GloveRaw*, std::unique_ptr<Definitions::Tarvi3GloveRaw>&>
{
    static Table Layouts();
};

struct LumarGloveRawConversion : BrotoVersionedConversion<LumarGloveRawConversion, const Definitions::LumarGloveRaw*, std::unique_ptr<Definitions::LumarGloveRaw>&>
{
    static Table Layouts();
};

// A kind byte (0 Tarvi, 1 Tarvi3, 2 Lumar), then that kind's body. Another
// kind byte fails the read. A null sample writes nothing and fails.
struct GloveRawConversion : BrotoVersionedConversion<GloveRawConversion, const Definitions::GloveRaw*, std::unique_ptr<Definitions::GloveRaw>&>
{
    static Table Layouts();
};

// GloveInfo and GloveRaw; from 3.1.0.0 also the generation time as a
// timestamp (millisecond resolution). Below 3.1.0.0 the reader stamps the glove
// with this machine's clock.
struct GloveConversion : private BrotoVersionedConversion<GloveConversion, const Definitions::Glove*,
                                                             std::unique_ptr<Definitions::Glove>&>
{
    using Base = BrotoVersionedConversion<GloveConversion, const Definitions::Glove*, std::unique_ptr<Definitions::Glove>&>;
    static Table Layouts();

    // Whether the glove can be written at that version: it holds a sample of
    // a kind the protocol carries, and a layout exists.
    static bool CanWrite(const BrotocolVersion& negotiated, const Definitions::Glove* value);
    static void Write(BitStream& stream, const BrotocolVersion& negotiated, const Definitions::Glove* value);
    static bool Read(BitStream& stream, const BrotocolVersion& negotiated, std::unique_ptr<Definitions::Glove>& out);
};

// A landscape entry; the IMU calibration list, the excluded flag and the net
// device id are not sent (the reader leaves them empty, false and 0).
struct GloveLandscapeDataConversion : BrotoVersionedConversion<GloveLandscapeDataConversion, const Definitions::GloveLandscapeData*, std::unique_ptr<Definitions::GloveLandscapeData>&>
{
    static Table Layouts();
};

struct DongleLandscapeDataConversion : BrotoVersionedConversion<DongleLandscapeDataConversion, const Definitions::DongleLandscapeData*, std::unique_ptr<Definitions::DongleLandscapeData>&>
{
    static Table Layouts();
};

// The id text, the glove count byte and the gloves in ascending id order, the
// dongle count byte and the dongles likewise. At most 255 of each are sent
// (the lowest ids); the count always matches the entries that follow.
struct DeviceLandscapeConversion
    : private BrotoVersionedConversion<DeviceLandscapeConversion, const Definitions::DeviceLandscape*,
                                       std::unique_ptr<Definitions::DeviceLandscape>&>
{
    using Base = BrotoVersionedConversion<DeviceLandscapeConversion, const Definitions::DeviceLandscape*,
                                          std::unique_ptr<Definitions::DeviceLandscape>&>;
    static Table Layouts();

    static constexpr size_t s_MaxEntries = 255;

    static void Write(BitStream& stream, const BrotocolVersion& negotiated, const Definitions::DeviceLandscape* value);
    // Cuts every version text of the landscape's entries to what a reader
    // takes (VersionConversion::s_MaxTextBytes); the number of entries
    // changed (0: all fitted already, nothing was copied).
    static size_t FitVersionTexts(Definitions::DeviceLandscape& landscape);
    // out is empty when the landscape could not be read.
    static void Read(BitStream& stream,
                     const BrotocolVersion& negotiated,
                     std::unique_ptr<Definitions::DeviceLandscape>& out);
};
} // namespace Brotocol
} // namespace HubraLite
