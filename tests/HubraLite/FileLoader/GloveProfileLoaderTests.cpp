/*
 * Checks how glove profiles are turned into file bytes and back, using file images built in
 * memory. A file is a magic text, three version bytes, a compression flag byte, a newline and a
 * JSON body. The helpers build such images either through the real writer (Written), through the
 * shared header and body functions (File) or byte by byte (Raw), so that well-formed, old and
 * damaged files can all be fed to the loader. Results are compared as JSON documents, and a
 * LogCapture that lives around the call shows whether the loader stayed silent or logged its one
 * warning. Failed calls must also leave the caller's output as it was.
 */
#include "HubraLite/FileLoader/GloveProfileLoader.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include "HubraLite/FileDefinitions/FileContainer.h"
#include "tests/HubraLite/FileDefinitions/GloveProfileSamples.h"
#include "tests/support/LogCapture.h"

namespace GloveProfileLoaderTests
{
namespace
{
using namespace GloveProfileSamples;
using HubraLite::FileLoader::GloveProfileLoader;
using KalvoTest::LogCapture;
namespace FileDefinitions = HubraLite::FileDefinitions;
using Bytes = std::vector<unsigned char>;

constexpr int s_WarnSeverity = 2;
// Copied into std::string so that the tests can join, cut and compare the magics.
const std::string s_Veldra = GloveProfileLoader::s_VeldraProfileFileHeader;
const std::string s_VeldraPro = GloveProfileLoader::s_VeldraProProfileFileHeader;

// Takes the length from the string and not from a terminator, so zero bytes inside the text are
// kept.
Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A profile file of any version and body form around the document.
Bytes File(const std::string& magic, const Version& version, bool compressed, const Json::Value& document)
{
    Bytes bytes;
    // The same flag goes into the header and into the writing of the body, so the two always agree
    // here. A file whose flag contradicts its body has to be built with Raw.
    FileDefinitions::WriteToBytes(document, FileDefinitions::CombineHeader(magic, version, compressed), compressed, false,
                                  bytes);
    return bytes;
}

// The magic followed by raw bytes.
Bytes Raw(const std::string& magic, const std::string& tail)
{
    // A tail that holds a zero byte has to be passed as a std::string with an explicit length.
    // From a bare literal, "\x03\x01\x01\x00\n" would arrive as three bytes, because the
    // conversion stops at the zero.
    return ToBytes(magic + tail);
}

// Asks jsoncpp itself for the messages, so the expected text follows the library in use and is not
// a copy of its wording. The text must be one that fails to parse, otherwise the calling test
// fails here.
std::string ReaderMessages(const std::string& text)
{
    Json::Reader reader;
    Json::Value ignored;
    EXPECT_FALSE(reader.parse(text, ignored, true));
    return reader.getFormattedErrorMessages();
}

Bytes Written(const GloveProfile& profile)
{
    Bytes bytes;
    std::string error;
    // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and so can't
    // stand in a function that returns one. After a failure the test goes on with whatever bytes
    // holds.
    EXPECT_TRUE(GloveProfileLoader::ToFile(&profile, bytes, error)) << error;
    return bytes;
}

// A profile kind without a profile class of its own.
class OddProfile : public GloveProfile
{
public:
    // Takes any type value, even one that contradicts the class. That lets the write tests reach
    // the paths where the kind is unknown, or is known but the object is of another class.
    explicit OddProfile(GloveProfileType type) : GloveProfile(type, Clock::now(), Side::Left) {}
    GloveProfile* Clone() const override { return new OddProfile(GetProfileType()); }
};

// Exactly one line was logged: the warning of the loader with the message.
void ExpectOneWarning(const LogCapture& log, const std::string& message)
{
    const auto lines = log.Lines();
    // Fatal, because lines[0] would be read out of range on an empty log. It leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, s_WarnSeverity);
    EXPECT_EQ(lines[0].text, std::string(GloveProfileLoader::s_LogTag) + " - " + message);
}

TEST(GloveProfileLoaderTest, WrittenFilesByKind)
{
    struct Row
    {
        std::string name;
        std::shared_ptr<GloveProfile> profile;
        std::string magic;
        // The byte after the three version bytes: 1 for a gzip body, 0 for plain text.
        unsigned char flag;
        GloveProfileType type;
    };
    const std::vector<Row> rows = {
        {"veldra", MakeVeldraProfile(), s_Veldra, 0x01, GloveProfileType::Veldra},
        {"veldraPro", MakeVeldraProProfile(), s_VeldraPro, 0x00, GloveProfileType::VeldraPro},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Filled beforehand to show that ToFile replaces the content. If it appended, the two
        // nines would stand before the magic and the header comparison would fail.
        Bytes bytes = {9, 9};
        LogCapture log;
        ASSERT_TRUE(GloveProfileLoader::ToFile(row.profile.get(), bytes));
        EXPECT_TRUE(log.Lines().empty());

        Bytes header = ToBytes(row.magic);
        // Version 3.1.1, the compression flag and a newline, which ends the header.
        header.insert(header.end(), {0x03, 0x01, 0x01, row.flag, 0x0A});
        // Guards what follows: the iterators up to header.size() and the reads of body[0] and
        // body[1] need at least that many bytes.
        ASSERT_GT(bytes.size(), header.size() + 2);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + header.size()), header);
        EXPECT_EQ(GloveProfileLoader::IdentifyGloveProfileType(bytes), row.type);

        const std::string body(bytes.begin() + header.size(), bytes.end());
        const Json::Value document = Document(*row.profile);
        if (row.flag != 0)
        {
            // gzip magic, then the compact text of the document.
            EXPECT_EQ(static_cast<unsigned char>(body[0]), 0x1Fu);
            // Two bytes are enough to recognise gzip. The rest is compared after inflating, since
            // the packed bytes depend on the compressor and its settings while the document does
            // not.
            EXPECT_EQ(static_cast<unsigned char>(body[1]), 0x8Bu);
            Json::Value inflated;
            std::string error;
            ASSERT_TRUE(FileDefinitions::FromBytes(body, true, false, inflated, error)) << error;
            EXPECT_EQ(inflated, document);
        }
        else
        {
            // A plain body is compared byte for byte, so indentation and line ends of the styled
            // writer are part of what is checked.
            EXPECT_EQ(body, Json::StyledWriter().write(document));
        }
        // The document has no "type" member at its root. The kind of a profile is told by the
        // magic, so the header can't be dropped or exchanged without losing it.
        EXPECT_FALSE(Parse(Json::FastWriter().write(document)).isMember("type"));
    }
}

// Files of every layout version and body form read back to the profile they
// hold; what is read writes and reads again to the same content. With
// KALVO_GLOVE_PROFILE_SEED_DIR set, the files marked as seeds and the text of
// the packed captures are saved there for the fuzz target's corpus.
TEST(GloveProfileLoaderTest, FilesOfEveryLayoutRoundTripByTable)
{
    const Json::Value veldra = Document(*MakeVeldraProfile());
    const Json::Value pro = Document(*MakeVeldraProProfile());
    // The 3.0.0 layout: the same object without the members 3.1.0 added.
    Json::Value pro300 = pro;
    pro300.removeMember(FD::VeldraProProfileConversion::Keys::V3_1_0::s_Measurements);
    pro300.removeMember(FD::VeldraProProfileConversion::Keys::V3_1_0::s_CalibrationProfile);

    struct Row
    {
        std::string name;
        Bytes bytes;
        GloveProfileType type;
        Json::Value expected;
        // File name in the seed directory; empty for a row that is not saved.
        std::string seed;
    };
    // The version decides which members are read, not their presence in the document. The last row
    // shows it: a 3.0.0 file that holds the 3.1.0 members is expected to read as pro300, without
    // them. A version above the written one, such as 4.0.0, is still accepted.
    const std::vector<Row> rows = {
        {"veldra as written", Written(*MakeVeldraProfile()), GloveProfileType::Veldra, veldra, "veldra.bin"},
        {"veldra 3.0.0 plain", File(s_Veldra, s_Version300, false, veldra), GloveProfileType::Veldra, veldra, ""},
        {"veldra 4.0.0 gzip", File(s_Veldra, Version(4, 0, 0), true, veldra), GloveProfileType::Veldra, veldra, ""},
        {"veldraPro as written", Written(*MakeVeldraProProfile()), GloveProfileType::VeldraPro, pro, "veldraPro.bin"},
        {"veldraPro 3.1.0 gzip", File(s_VeldraPro, s_Version310, true, pro), GloveProfileType::VeldraPro, pro, ""},
        {"veldraPro 3.0.0", File(s_VeldraPro, s_Version300, false, pro300), GloveProfileType::VeldraPro, pro300, ""},
        {"veldraPro 3.0.0 holding newer members", File(s_VeldraPro, s_Version300, false, pro),
         GloveProfileType::VeldraPro, pro300, ""},
    };
    const char* seedDir = std::getenv("KALVO_GLOVE_PROFILE_SEED_DIR");
    const auto saveSeed = [seedDir](const std::string& name, const Bytes& bytes) {
        if (seedDir != nullptr && !name.empty())
        {
            // Binary mode keeps newline bytes from being translated on Windows. The directory must
            // exist already, as the stream doesn't create it, and a failed write goes unreported.
            std::ofstream(std::string(seedDir) + "/" + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    };
    Json::Value captures;
    std::string error;
    // The calibrationProfile member is a string that itself holds a packed JSON document, so it is
    // unpacked here before its text can serve as a seed.
    ASSERT_TRUE(FileDefinitions::FromBytes(pro["calibrationProfile"].asString(), true, true, captures, error)) << error;
    saveSeed("captures.json", ToBytes(Json::FastWriter().write(captures)));

    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        saveSeed(row.seed, row.bytes);
        EXPECT_EQ(GloveProfileLoader::IdentifyGloveProfileType(row.bytes), row.type);

        // Carried from one pass to the next: the first pass reads the bytes of the row, the second
        // reads what Written made of that result. For a 3.0.0 row the second pass therefore reads
        // a file of the current version, and the members that were absent must still be absent.
        Bytes bytes = row.bytes;
        for (int pass = 0; pass < 2; ++pass)
        {
            LogCapture log;
            // The two clock readings enclose the call, which proves that the timestamp of the
            // profile is the moment of reading and not something restored from the file.
            const auto before = Clock::now();
            GloveProfile* read = nullptr;
            std::string error;
            ASSERT_TRUE(GloveProfileLoader::FromFile(bytes, &read, error)) << error;
            const auto after = Clock::now();
            // FromFile hands over a raw pointer that the caller has to delete. It is owned from
            // here on, also when a later check fails.
            const std::unique_ptr<GloveProfile> owned(read);
            EXPECT_TRUE(log.Lines().empty());
            EXPECT_EQ(read->GetProfileType(), row.type);
            EXPECT_GE(read->GetInitTimestamp(), before);
            EXPECT_LE(read->GetInitTimestamp(), after);
            EXPECT_EQ(Document(*read), row.expected) << Styled(Document(*read));
            bytes = Written(*read);
        }
    }
}

TEST(GloveProfileLoaderTest, ReadErrorsByTable)
{
    const std::string prefix = GloveProfileLoader::s_ErrorParseJSON;
    const Json::Value veldra = Document(*MakeVeldraProfile());
    const Json::Value pro = Document(*MakeVeldraProProfile());
    Json::Value badFinger = veldra;
    badFinger["index"] = "text";
    Json::Value hugeNumber = veldra;
    // Finite as a double, but above the largest float of about 3.4e38, so it parses as JSON and
    // fails later, when it is converted.
    hugeNumber["palmWidth"] = 1e39;
    Json::Value badCaptures = pro;
    badCaptures["calibrationProfile"] = "AAAA";

    // Just over the cap: spaces (valid JSON padding), as a plain body and as a
    // text that inflates past the cap.
    const std::size_t overCap = GloveProfileLoader::s_MaxDocumentSize + 1;
    // A JSON string of that many spaces. It packs into a small gzip body, so the limit must act on
    // the inflated size and not on the size of the file.
    const Json::Value oversized(std::string(overCap, ' '));

    struct Row
    {
        std::string name;
        Bytes bytes;
        std::string error;
    };
    // The expected errors follow the order in which a file is taken apart: magic, version, flag,
    // body, JSON, conversion. Two bytes after the magic lack a version, three lack the flag, and
    // four or five lack a body. A complete version that is too old, such as 2.2.0, is not a
    // version error but fails in the conversion to the profile kind.
    const std::vector<Row> rows = {
        {"empty", {}, GloveProfileLoader::s_ErrorNotGloveProfile},
        {"plain body over the cap", Raw(s_VeldraPro, std::string("\x03\x01\x01\x00\n", 5) + std::string(overCap, ' ')),
         prefix + "the document is larger than 16777216 bytes"},
        {"compressed body inflating over the cap", File(s_Veldra, s_CurrentVersion, true, oversized),
         prefix + FileDefinitions::s_ErrorOutputTooLarge},
        {"other magic", ToBytes("~4465766963652053657474696E6773~\x03\x01\x01\x00\n{}"),
         GloveProfileLoader::s_ErrorNotGloveProfile},
        {"magic cut short", ToBytes(s_Veldra.substr(0, s_Veldra.size() - 1)),
         GloveProfileLoader::s_ErrorNotGloveProfile},
        {"two version bytes", Raw(s_Veldra, "\x03\x01"), GloveProfileLoader::s_ErrorFileVersion},
        {"three version bytes", Raw(s_VeldraPro, "\x03\x01\x01"), GloveProfileLoader::s_ErrorFileCompression},
        {"no newline and no body", Raw(s_Veldra, std::string("\x03\x01\x01\x00", 4)),
         prefix + FileDefinitions::s_ErrorNoBody},
        {"no body", Raw(s_VeldraPro, std::string("\x03\x01\x01\x00\n", 5)), prefix + FileDefinitions::s_ErrorNoBody},
        {"compressed flag and no body", Raw(s_Veldra, "\x03\x01\x01\x01\n"), prefix + FileDefinitions::s_ErrorNoBody},
        {"body not JSON", Raw(s_VeldraPro, std::string("\x03\x01\x01\x00\n", 5) + "not json"),
         prefix + ReaderMessages("not json")},
        {"compressed body not gzip", Raw(s_Veldra, "\x03\x01\x01\x01\nnot gzip"), prefix + "incorrect header check"},
        {"veldra 2.2.0", File(s_Veldra, Version(2, 2, 0), true, veldra), GloveProfileLoader::s_ErrorJSONToVeldra},
        {"veldraPro 2.9.9", File(s_VeldraPro, Version(2, 9, 9), false, pro),
         GloveProfileLoader::s_ErrorJSONToVeldraPro},
        {"veldra finger a text", File(s_Veldra, s_CurrentVersion, true, badFinger),
         GloveProfileLoader::s_ErrorJSONToVeldra},
        {"veldra number beyond the float range", File(s_Veldra, s_CurrentVersion, true, hugeNumber),
         GloveProfileLoader::s_ErrorJSONToVeldra},
        {"veldraPro captures no gzip", File(s_VeldraPro, s_CurrentVersion, false, badCaptures),
         GloveProfileLoader::s_ErrorJSONToVeldraPro},
        {"veldraPro document an array", File(s_VeldraPro, s_CurrentVersion, false, Parse("[1]")),
         GloveProfileLoader::s_ErrorJSONToVeldraPro},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A live object on the stack that the output pointer refers to before the call. A failed
        // read must neither replace the pointer nor delete what it points to.
        OddProfile sentinel(GloveProfileType::Invalid);
        GloveProfile* profile = &sentinel;
        std::string error;
        LogCapture log;
        // Starts as true so that a call that throws before the assignment can't pass the next
        // check by chance.
        bool read = true;
        EXPECT_NO_THROW(read = GloveProfileLoader::FromFile(row.bytes, &profile, error));
        EXPECT_FALSE(read);
        EXPECT_EQ(profile, &sentinel);
        EXPECT_EQ(error, row.error);
        ExpectOneWarning(log, row.error);

        // The second overload logs its own warning. Without clearing, two lines would be found and
        // ExpectOneWarning would fail.
        log.Clear();
        EXPECT_FALSE(GloveProfileLoader::FromFile(row.bytes, &profile));
        EXPECT_EQ(profile, &sentinel);
        ExpectOneWarning(log, row.error);
    }
}

TEST(GloveProfileLoaderTest, WriteErrorsByTable)
{
    const Side outOfRange = static_cast<Side>(9);
    // Builds the sample anew through the constructor with one number changed. Fingers and thumb
    // are cloned so that the new profile doesn't hold pointers into the sample, which the lambda
    // releases on return.
    const auto veldraWithPalmWidth = [](float palmWidth) {
        const auto sample = MakeVeldraProfile();
        std::array<Veldra::FingerProfile*, 4> fingers{};
        for (int i = 0; i < 4; ++i)
        {
            fingers[i] = sample->GetFingerPtrs()[i]->Clone();
        }
        return std::make_shared<Veldra::Profile>(Clock::now(), Side::Left, sample->GetWristRotationOffset(), palmWidth,
                                                 fingers, sample->GetThumbPtr()->Clone());
    };
    struct Row
    {
        std::string name;
        std::shared_ptr<GloveProfile> profile;
        std::string error;
    };
    // The header is chosen by the kind before the document is made. A null profile, Invalid and
    // the unknown kind 3 thus fail for want of a header, while an OddProfile that claims a known
    // kind gets past that step and fails in the conversion to JSON.
    const std::vector<Row> rows = {
        {"no profile", nullptr, GloveProfileLoader::s_ErrorNoFileHeader},
        {"kind invalid", std::make_shared<OddProfile>(GloveProfileType::Invalid),
         GloveProfileLoader::s_ErrorNoFileHeader},
        {"kind unknown", std::make_shared<OddProfile>(static_cast<GloveProfileType>(3)),
         GloveProfileLoader::s_ErrorNoFileHeader},
        {"kind veldra of another class", std::make_shared<OddProfile>(GloveProfileType::Veldra),
         GloveProfileLoader::s_ErrorVeldraToJSON},
        {"kind veldraPro of another class", std::make_shared<OddProfile>(GloveProfileType::VeldraPro),
         GloveProfileLoader::s_ErrorVeldraProToJSON},
        {"veldra side out of range", MakeVeldraProfile(outOfRange), GloveProfileLoader::s_ErrorVeldraToJSON},
        {"veldra number not finite", veldraWithPalmWidth(std::numeric_limits<float>::infinity()),
         GloveProfileLoader::s_ErrorVeldraToJSON},
        {"veldraPro side out of range", MakeVeldraProProfile({}, outOfRange),
         GloveProfileLoader::s_ErrorVeldraProToJSON},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Bytes previous = {1, 2, 3};
        // Holds earlier content, which a failed write must leave unchanged, with nothing half
        // written.
        Bytes bytes = previous;
        std::string error;
        LogCapture log;
        EXPECT_FALSE(GloveProfileLoader::ToFile(row.profile.get(), bytes, error));
        EXPECT_EQ(bytes, previous);
        EXPECT_EQ(error, row.error);
        ExpectOneWarning(log, row.error);
    }
}

TEST(GloveProfileLoaderTest, IdentifyGloveProfileTypeByTable)
{
    struct Row
    {
        std::string name;
        Bytes bytes;
        GloveProfileType type;
    };
    // The magic must stand complete at the first byte and in the same letter case. What follows it
    // plays no part, so a bare magic is identified although FromFile would refuse it.
    const std::vector<Row> rows = {
        {"empty", {}, GloveProfileType::Invalid},
        {"veldra magic alone", ToBytes(s_Veldra), GloveProfileType::Veldra},
        {"veldraPro magic alone", ToBytes(s_VeldraPro), GloveProfileType::VeldraPro},
        {"veldra magic and more", Raw(s_Veldra, "anything"), GloveProfileType::Veldra},
        {"veldraPro magic and more", Raw(s_VeldraPro, std::string("\0\0", 2)), GloveProfileType::VeldraPro},
        {"veldra magic cut short", ToBytes(s_Veldra.substr(0, s_Veldra.size() - 1)), GloveProfileType::Invalid},
        {"veldraPro magic cut short", ToBytes(s_VeldraPro.substr(0, 20)), GloveProfileType::Invalid},
        {"lower case magic", ToBytes("~56656c64726120476c6f76652050726f66696c65~"), GloveProfileType::Invalid},
        {"magic after a blank", ToBytes(" " + s_Veldra), GloveProfileType::Invalid},
        {"other kind's magic", ToBytes("~4465766963652053657474696E6773~"), GloveProfileType::Invalid},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(GloveProfileLoader::IdentifyGloveProfileType(row.bytes), row.type) << row.name;
    }
    // Neither magic is a prefix of the other.
    EXPECT_NE(s_VeldraPro.compare(0, s_Veldra.size(), s_Veldra), 0);
    EXPECT_NE(s_Veldra.compare(0, s_VeldraPro.size(), s_VeldraPro), 0);
}
} // namespace
} // namespace GloveProfileLoaderTests
