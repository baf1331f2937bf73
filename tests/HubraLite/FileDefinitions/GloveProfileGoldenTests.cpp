// The glove profile writers against the texts they produced when these tests
// were written (GloveProfileGolden.h), and the readers against those texts in
// every layout and file version they are read from.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>
#include <zlib.h>

#include "HubraLite/FileDefinitions/FileContainer.h"
#include "HubraLite/FileLoader/GloveProfileLoader.h"
#include "tests/HubraLite/FileDefinitions/GloveProfileGolden.h"
#include "tests/HubraLite/FileDefinitions/GloveProfileSamples.h"

namespace GloveProfileGoldenTests
{
namespace
{
using namespace GloveProfileSamples;
using namespace GloveProfileGolden;
using namespace HubraLite::FileDefinitions;
using HubraLite::FileLoader::GloveProfileLoader;
namespace FileDefinitions = HubraLite::FileDefinitions;
using Bytes = std::vector<unsigned char>;

// Member of a VeldraPro document that holds the captures as one string. GoldenForm, WithPacked and
// the byte test reach the captures through it.
constexpr const char* s_PackedKey = "calibrationProfile";
// Deflate does not fix its output byte for byte, so two zlib builds may pack the same captures
// differently. The golden texts therefore hold this marker, and the captures are compared after
// inflating.
constexpr const char* s_PackedStandIn = "<packed>";

// Gives the document on one line, closed by the line feed that FastWriter adds. That line feed is
// part of the comparison wherever the result is held against inflated text.
std::string Compact(const Json::Value& value)
{
    return Json::FastWriter().write(value);
}

// The bytes a gzip stream inflates to.
std::string Gunzip(const std::string& compressed)
{
    z_stream stream{};
    // 15 is the largest window size, and adding 16 makes zlib expect a gzip wrapper. A stream with
    // a plain zlib header is refused.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    // zlib declares the input pointer without const, but inflate only reads through it, so the
    // caller's string stays unchanged.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string text;
    int status = Z_OK;
    // Any status other than Z_OK ends the loop. Input that is cut short ends it too: once inflate
    // can make no progress it returns Z_BUF_ERROR, which the check after the loop reports.
    while (status == Z_OK)
    {
        char chunk[4096];
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof(chunk);
        status = inflate(&stream, Z_NO_FLUSH);
        // Only the part of the chunk that inflate filled is kept. A text of 5000 bytes, for
        // example, arrives as 4096 bytes and then 904.
        text.append(chunk, sizeof(chunk) - stream.avail_out);
    }
    // A fatal assertion needs a void function, so this only records the failure. inflateEnd still
    // runs and the caller gets whatever text was inflated.
    EXPECT_EQ(status, Z_STREAM_END);
    inflateEnd(&stream);
    return text;
}

// The text of the packed captures: base64 of a gzip stream.
std::string Inflate(const std::string& packed)
{
    return Gunzip(FileDefinitions::DecodeBase64(packed));
}

// Makes a packed string for captures that have no ready one in the golden header. The fourth
// argument is true here, for a string inside JSON, and false where the reading test builds a whole
// file.
std::string Pack(const std::string& compactCaptures)
{
    Bytes bytes;
    FileDefinitions::WriteToBytes(Parse(compactCaptures), "", true, true, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// The golden text with the packed captures put in place of their stand-in.
Json::Value WithPacked(const char* golden, const std::string& packed)
{
    Json::Value document = Parse(golden);
    // Overwrites the marker that the golden text has under this key, which is the reverse of what
    // GoldenForm does.
    document[s_PackedKey] = packed;
    return document;
}

// The compact captures of the partial sample: those of the full sample without
// the flat hand.
std::string PartialCaptures()
{
    Json::Value captures = Parse(s_VeldraProSampleCaptures);
    // Sets the member to null and does not remove it. The writer is expected to keep the key when
    // the pose is absent, so removing it here would make the partial rows fail.
    captures["palmPose"] = Json::Value();
    return Compact(captures);
}

// The written document in its golden form: the packed captures (when present)
// inflated into `captures` and replaced by the stand-in.
std::string GoldenForm(Json::Value document, std::string& captures)
{
    // Callers pass the same string again for a second document. Without clearing it, captures left
    // from the first would be taken for those of a document that has none.
    captures.clear();
    // The document is a copy, so replacing the packed string leaves the caller's value as it was.
    if (document.isMember(s_PackedKey))
    {
        captures = Inflate(document[s_PackedKey].asString());
        document[s_PackedKey] = s_PackedStandIn;
    }
    return Styled(document);
}

// Spells out the expected file header by hand, apart from CombineHeader: the magic without its
// terminating zero, three version bytes, the flag and a line feed. The flag is 1 when the body
// behind it is gzip and 0 when it is plain text.
Bytes Header(const char* magic, unsigned char major, unsigned char minor, unsigned char patch, unsigned char flag)
{
    const std::string text(magic);
    Bytes bytes(text.begin(), text.end());
    bytes.insert(bytes.end(), {major, minor, patch, flag, 0x0A});
    return bytes;
}

// The header comes in by value, so the caller's copy is not extended.
Bytes Concat(Bytes bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Writes each sample twice, once with the conversion of its kind and once through the dispatcher,
// and holds both results against the same golden text.
TEST(GloveProfileGoldenTest, WrittenDocumentsMatchTheGoldenTexts)
{
    // A profile with neither measurements nor captures. Its text also serves as the 3.0.0 layout
    // in the reading test.
    VeldraProParts bare;
    bare.measurements = false;
    bare.captures = false;
    VeldraProParts partial;
    // Keeps the measurements of index and middle finger only, and drops the thumb's and the flat
    // hand. The writer thus meets null parts inside objects that do exist.
    partial.fingerMeasurements = {true, true, false, false};
    partial.thumbMeasurements = false;
    partial.palmCapture = false;

    struct Row
    {
        std::string name;
        // A factory and not a profile: the initializer list copies its rows into the vector, and a
        // row holding a unique_ptr could not be copied.
        std::function<std::unique_ptr<GloveProfile>()> make;
        const char* golden;
        std::string captures; // compact, empty when none are stored
        const char* type;
    };
    // Profile::Default returns a raw pointer, so the default rows wrap it in a unique_ptr, which
    // frees it at the end of the row's turn.
    const std::vector<Row> rows = {
        {"veldra sample", [] { return MakeVeldraProfile(); }, s_VeldraSample, "", "veldra"},
        {"veldra default right",
         [] { return std::unique_ptr<GloveProfile>(Veldra::Profile::Default(Side::Right)); },
         s_VeldraDefaultRight, "", "veldra"},
        {"veldraPro sample", [] { return MakeVeldraProProfile(); }, s_VeldraProSample, s_VeldraProSampleCaptures,
         "veldraPro"},
        {"veldraPro bare", [&] { return MakeVeldraProProfile(bare, Side::Left); }, s_VeldraProBareLeft, "",
         "veldraPro"},
        {"veldraPro partial", [&] { return MakeVeldraProProfile(partial); }, s_VeldraProPartial, PartialCaptures(),
         "veldraPro"},
        {"veldraPro default left",
         [] { return std::unique_ptr<GloveProfile>(VeldraPro::Profile::Default(Side::Left)); },
         s_VeldraProDefaultLeft, "", "veldraPro"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<GloveProfile> profile = row.make();
        std::string captures;
        // The samples are stamped with the current time, so a fixed text can match only while that
        // time stays out of the document.
        EXPECT_EQ(GoldenForm(Document(*profile), captures), row.golden);
        EXPECT_EQ(captures, row.captures);

        // The kind dispatcher adds "type" and nothing else.
        Json::Value typed;
        ASSERT_TRUE(GloveProfileConversion::Write(typed, s_CurrentVersion, profile.get()));
        EXPECT_EQ(typed[GloveProfileConversion::Keys::V3_0_0::s_GloveProfileType], Json::Value(row.type));
        typed.removeMember(GloveProfileConversion::Keys::V3_0_0::s_GloveProfileType);
        EXPECT_EQ(GoldenForm(typed, captures), row.golden);
        EXPECT_EQ(captures, row.captures);
    }
}

// Checks complete files. Text that is stored plainly is compared byte for byte, while gzip data is
// compared by what it inflates to.
TEST(GloveProfileGoldenTest, WrittenFilesMatchTheGoldenBytes)
{
    VeldraProParts bare;
    bare.measurements = false;
    bare.captures = false;
    Bytes bytes;

    // VeldraPro: the styled text behind the header, byte for byte.
    ASSERT_TRUE(GloveProfileLoader::ToFile(MakeVeldraProProfile(bare, Side::Left).get(), bytes));
    EXPECT_EQ(bytes, Concat(Header(GloveProfileLoader::s_VeldraProProfileFileHeader, 3, 1, 1, 0), s_VeldraProBareLeft));

    ASSERT_TRUE(GloveProfileLoader::ToFile(MakeVeldraProProfile().get(), bytes));
    // The flag is 0 although this document holds packed captures: it describes the file body,
    // which is plain text here, and not the string inside it.
    const Bytes header = Header(GloveProfileLoader::s_VeldraProProfileFileHeader, 3, 1, 1, 0);
    // Has to stop the test on failure, because the iterators below step header.size() bytes into
    // the vector.
    ASSERT_GT(bytes.size(), header.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + header.size()), header);
    std::string body(bytes.begin() + header.size(), bytes.end());
    const std::string packed = Parse(body)[s_PackedKey].asString();
    EXPECT_EQ(Inflate(packed), s_VeldraProSampleCaptures);
    // The exchange is made in the raw text, so indentation and line ends are still compared.
    // Finding the string works because the JSON writer escapes no base64 character; if it were not
    // found, replace would throw.
    body.replace(body.find(packed), packed.size(), s_PackedStandIn);
    EXPECT_EQ(body, s_VeldraProSample);

    // Veldra: the compact text behind the header, gzip-compressed.
    ASSERT_TRUE(GloveProfileLoader::ToFile(MakeVeldraProfile().get(), bytes));
    const Bytes veldraHeader = Header(GloveProfileLoader::s_VeldraProfileFileHeader, 3, 1, 1, 1);
    ASSERT_GT(bytes.size(), veldraHeader.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + veldraHeader.size()), veldraHeader);
    // The golden text is styled, so it is parsed and written on one line to match the layout
    // inside the file.
    EXPECT_EQ(Gunzip(std::string(bytes.begin() + veldraHeader.size(), bytes.end())), Compact(Parse(s_VeldraSample)));
}

// Every layout read in the file versions that hold it, directly, through the
// kind dispatcher and as files, then written again: what comes out is the
// golden text of the layout the writers produce today.
TEST(GloveProfileGoldenTest, GoldenLayoutsReadInEveryVersion)
{
    const Version v310(3, 1, 0);
    const Version v300(3, 0, 0);
    const std::string partialPacked = Pack(PartialCaptures());
    // The 3.1.x sample read as 3.0.0 keeps the geometry only.
    Json::Value sampleGeometry = Parse(s_VeldraProSample);
    sampleGeometry.removeMember("measurements");
    sampleGeometry.removeMember(s_PackedKey);
    const std::string sampleGeometryText = Styled(sampleGeometry);

    // The way a row is read. Line calls the conversion of the row's kind, Type adds the type
    // member and lets the dispatcher choose, and File builds the file bytes and hands them to the
    // loader.
    enum class Through
    {
        Line,
        Type,
        File
    };
    struct Row
    {
        std::string name;
        Json::Value document;
        GloveProfileType type;
        Version version;
        Through through;
        // What the profile gives when written again in the current version. It differs from the
        // row's document where the version read leaves parts out, as in the 3.1.x sample read as
        // 3.0.0.
        std::string expected;
        std::string captures;
    };
    const std::vector<Row> rows = {
        {"veldra 3.0.0", Parse(s_VeldraSample), GloveProfileType::Veldra, v300, Through::Line, s_VeldraSample, ""},
        {"veldra 3.1.1", Parse(s_VeldraSample), GloveProfileType::Veldra, s_CurrentVersion, Through::Line,
         s_VeldraSample, ""},
        {"veldra default", Parse(s_VeldraDefaultRight), GloveProfileType::Veldra, s_CurrentVersion, Through::Line,
         s_VeldraDefaultRight, ""},
        {"veldra typed", Parse(s_VeldraSample), GloveProfileType::Veldra, s_CurrentVersion, Through::Type,
         s_VeldraSample, ""},
        {"veldra file 3.0.0 plain", Parse(s_VeldraSample), GloveProfileType::Veldra, v300, Through::File,
         s_VeldraSample, ""},
        {"veldraPro 3.1.1", WithPacked(s_VeldraProSample, s_VeldraProSamplePacked), GloveProfileType::VeldraPro,
         s_CurrentVersion, Through::Line, s_VeldraProSample, s_VeldraProSampleCaptures},
        {"veldraPro 3.1.0", WithPacked(s_VeldraProSample, s_VeldraProSamplePacked), GloveProfileType::VeldraPro, v310,
         Through::Line, s_VeldraProSample, s_VeldraProSampleCaptures},
        {"veldraPro 3.1.x read as 3.0.0", WithPacked(s_VeldraProSample, s_VeldraProSamplePacked),
         GloveProfileType::VeldraPro, v300, Through::Line, sampleGeometryText, ""},
        {"veldraPro 3.0.0 layout", Parse(s_VeldraProBareLeft), GloveProfileType::VeldraPro, v300, Through::Line,
         s_VeldraProBareLeft, ""},
        {"veldraPro 3.0.0 layout in a 3.1.1 file", Parse(s_VeldraProBareLeft), GloveProfileType::VeldraPro,
         s_CurrentVersion, Through::Line, s_VeldraProBareLeft, ""},
        {"veldraPro partial", WithPacked(s_VeldraProPartial, partialPacked), GloveProfileType::VeldraPro,
         s_CurrentVersion, Through::Line, s_VeldraProPartial, PartialCaptures()},
        {"veldraPro default", Parse(s_VeldraProDefaultLeft), GloveProfileType::VeldraPro, s_CurrentVersion,
         Through::Line, s_VeldraProDefaultLeft, ""},
        {"veldraPro typed", WithPacked(s_VeldraProSample, s_VeldraProSamplePacked), GloveProfileType::VeldraPro,
         s_CurrentVersion, Through::Type, s_VeldraProSample, s_VeldraProSampleCaptures},
        {"veldraPro file 3.0.0", Parse(s_VeldraProBareLeft), GloveProfileType::VeldraPro, v300, Through::File,
         s_VeldraProBareLeft, ""},
        {"veldraPro file 3.1.0 gzip", WithPacked(s_VeldraProSample, s_VeldraProSamplePacked),
         GloveProfileType::VeldraPro, v310, Through::File, s_VeldraProSample, s_VeldraProSampleCaptures},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        GloveProfile* read = nullptr;
        switch (row.through)
        {
        case Through::Line:
            if (row.type == GloveProfileType::Veldra)
            {
                // Read fills a pointer of the exact profile type. The address of a GloveProfile
                // pointer would not convert, so the result goes through a local first.
                Veldra::Profile* veldra = nullptr;
                ASSERT_TRUE(VeldraProfileConversion::Read(row.document, row.version, &veldra));
                read = veldra;
            }
            else
            {
                VeldraPro::Profile* pro = nullptr;
                ASSERT_TRUE(VeldraProProfileConversion::Read(row.document, row.version, &pro));
                read = pro;
            }
            break;
        case Through::Type:
        {
            // Works on a copy, since the rows are const and the type member belongs to this route
            // only.
            Json::Value typed = row.document;
            typed[GloveProfileConversion::Keys::V3_0_0::s_GloveProfileType] =
                row.type == GloveProfileType::Veldra ? "veldra" : "veldraPro";
            ASSERT_TRUE(GloveProfileConversion::Read(typed, row.version, &read));
            break;
        }
        case Through::File:
        {
            const bool veldra = row.type == GloveProfileType::Veldra;
            const char* magic =
                veldra ? GloveProfileLoader::s_VeldraProfileFileHeader : GloveProfileLoader::s_VeldraProProfileFileHeader;
            // Version 3.0.0 has minor 0 and gives a plain body, 3.1.0 has minor 1 and gives a gzip
            // body. The same value goes into the header and to the writer, because the flag must
            // agree with the body. ToFile writes VeldraPro files plain, so the 3.1.0 row covers a
            // compressed one.
            const bool compressed = row.version.GetMinor() != 0;
            Bytes bytes;
            FileDefinitions::WriteToBytes(row.document, FileDefinitions::CombineHeader(magic, row.version, compressed),
                                     compressed, false, bytes);
            std::string error;
            // The loader is not told the kind. It has to find it from the bytes, and the profile
            // type check below confirms the choice.
            ASSERT_TRUE(GloveProfileLoader::FromFile(bytes, &read, error)) << error;
            break;
        }
        }
        // The caller owns what the readers return, so it is taken over before the assertion below
        // can leave the test.
        const std::unique_ptr<GloveProfile> owned(read);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetProfileType(), row.type);
        std::string captures;
        // Document writes in the current version whatever version was read, so older layouts are
        // checked for their upgraded form.
        EXPECT_EQ(GoldenForm(Document(*read), captures), row.expected);
        EXPECT_EQ(captures, row.captures);
    }

    // A file as the loader wrote it when the golden texts were made.
    GloveProfile* read = nullptr;
    std::string error;
    // Bytes stored as a constant keep the reader tied to an existing file even if reader and
    // writer change together. std::begin and std::end need a real array here, as a pointer would
    // not compile.
    ASSERT_TRUE(GloveProfileLoader::FromFile(Bytes(std::begin(s_VeldraSampleFile), std::end(s_VeldraSampleFile)),
                                             &read, error))
        << error;
    const std::unique_ptr<GloveProfile> owned(read);
    EXPECT_EQ(read->GetProfileType(), GloveProfileType::Veldra);
    EXPECT_EQ(Styled(Document(*read)), s_VeldraSample);
}
} // namespace
} // namespace GloveProfileGoldenTests
