#include "HubraLite/Brotocol/BrotoMessage.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/Brotocol/BrotoNamedCalls.h"
#include "tests/HubraLite/Brotocol/BrotoTestSupport.h"
#include "tests/support/LogCapture.h"

namespace
{
using namespace HubraLite::Brotocol;
using namespace BrotoTest;
using HubraLite::Definitions::DeviceLandscape;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::TarviGloveRaw;
using HubraLite::Definitions::Timestamp;

// Returns the bytes even after a refused write, when the stream may still hold the header.
Bytes Written(const BrotoMessage& message, const BrotocolVersion& version, bool expectOk = true)
{
    BitStream stream;
    EXPECT_EQ(message.Write(stream, version), expectOk);
    return stream.GetBytes();
}

// The body alone: what follows the header of that version.
Bytes Body(const BrotoMessage& message, const BrotocolVersion& version)
{
    const Bytes all = Written(message, version);
    // Marker byte and type make 3; the four-byte call id brings it to 7.
    const size_t header = version >= v3_1_0 ? 7 : 3;
    return Bytes(all.begin() + static_cast<long>(header), all.end());
}

template <typename T>
std::unique_ptr<T> ReadAs(const Bytes& bytes, const BrotocolVersion& version)
{
    std::unique_ptr<BrotoMessage> message = BrotoMessage::ReadPacket(bytes.data(), bytes.size(), version);
    // The type must be compared before the cast below, which checks nothing itself. A packet of
    // another type gives null, just as an unreadable one does.
    if (message == nullptr || message->GetType() != T::s_Type)
    {
        return nullptr;
    }
    return std::unique_ptr<T>(static_cast<T*>(message.release()));
}

TEST(BrotoMessage, HeaderVectors)
{
    RPCBool yes(true);
    yes.SetRPCCallID(7);
    // 0x03EA is type 1002. A bool takes one bit, the highest of its byte, and the rest of the byte
    // is zero padding, so true ends in 0x80.
    EXPECT_EQ(Written(yes, v3_1_1), (Bytes{0x87, 0x00, 0x00, 0x00, 0x07, 0x03, 0xEA, 0x80}));

    RPCBool no(false);
    no.SetRPCCallID(1);
    EXPECT_EQ(Written(no, v3_1_1), (Bytes{0x87, 0x00, 0x00, 0x00, 0x01, 0x03, 0xEA, 0x00}));

    // No call id below 3.1.0.0: three header bytes.
    RPCVoid empty;
    empty.SetRPCCallID(9);
    EXPECT_EQ(Written(empty, v2_4), (Bytes{0x87, 0x03, 0xE8}));
    EXPECT_EQ(Written(empty, v2_5), (Bytes{0x87, 0x03, 0xE8}));
    EXPECT_EQ(Written(empty, v3_1_0).size(), 7u);
}

TEST(BrotoMessage, BodyVectors)
{
    // The flag takes the first bit, which shifts the 16-bit length 2 by one: the bits 1 and
    // 0000000000000010, padded to 24, give 80 01 00. The text itself starts on a whole byte. An
    // empty text ends after the padding.
    EXPECT_EQ(Body(CommandResponse(true, "ok"), v3_1_1), (Bytes{0x80, 0x01, 0x00, 0x6F, 0x6B}));
    EXPECT_EQ(Body(CommandResponse(true, ""), v3_1_1), (Bytes{0x80, 0x00, 0x00}));
    EXPECT_EQ(Body(CommandResponse(false, ""), v3_1_1), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(Body(FirmwareUpdateArgs(0x12345678, true), v3_1_1), (Bytes{0x12, 0x34, 0x56, 0x78, 0x80}));
    // Four bytes of glove id and five floats: 4 + 5 * 4 = 24.
    EXPECT_EQ(Body(SetGloveHaptics(1, {1.0f, 0, 0, 0, 0}), v2_4).size(), 24u);
    // The wrapped message brings its type and body, but no marker byte and no call id of its own.
    EXPECT_EQ(Body(RPCResponse(std::make_unique<RPCBool>(true)), v3_1_0), (Bytes{0x03, 0xEA, 0x80}));
    EXPECT_EQ(Body(RPCInt(-1), v2_4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    // The texts are a 16-bit length and their characters, so the empty one is just 0, 0.
    // 0x3F000000 is 0.5.
    EXPECT_EQ(Body(GloveCalibrationStepData(1, "a", "", 0.5f), v2_4),
              (Bytes{0, 0, 0, 1, 0, 1, 'a', 0, 0, 0x3F, 0x00, 0x00, 0x00}));
}

TEST(BrotoMessage, EmptyStreamFrameIs21Bytes)
{
    const InterHubraStreamMessage frame(5, Timestamp(uint64_t{0x0102030405060708}));
    const Bytes bytes = Written(frame, v3_1_1);
    // Header 7, frame id 4, time 8, and two bytes that say there are no gloves and no landscape.
    ASSERT_EQ(bytes.size(), 21u);
    EXPECT_EQ(Bytes(bytes.begin() + 7, bytes.end()),
              (Bytes{0, 0, 0, 5, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0x00}));
    auto read = ReadAs<InterHubraStreamMessage>(bytes, v3_1_1);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_FrameID, 5u);
    EXPECT_TRUE(read->m_Gloves.empty());
    EXPECT_EQ(read->m_DeviceLandscape, nullptr);
}

TEST(BrotoMessage, RegistryHoldsTheEighteenTypesFromTheirVersions)
{
    struct Case
    {
        uint16_t type;
        BrotocolVersion from;
    };
    const Case cases[] = {{69, v2_4},   {70, v3_1_0},   {71, v3_1_0},   {1000, v2_4}, {1001, v2_4}, {1002, v2_4},
                          {1003, v2_4}, {1004, v2_4},   {1010, v3_1_0}, {2000, v2_4}, {2001, v2_4}, {2002, v2_4},
                          {2005, v2_4}, {2010, v2_4},   {2011, v2_4},   {2012, v2_4}, {2020, v2_5},
                          {2041, v3_1_0}};
    const BrotocolVersion versions[] = {v2_3_9, v2_4, v2_5, v3_0_9_9, v3_1_0, v3_1_1, {9, 0, 0, 0}};
    for (const Case& c : cases)
    {
        for (const BrotocolVersion& version : versions)
        {
            const BrotoVersionedFunctionPtrs* entry = GetMsgFuncPtrs(c.type, version);
            EXPECT_EQ(entry != nullptr, c.from <= version) << c.type;
            // The same version gives the same entry, none included.
            EXPECT_EQ(GetMsgFuncPtrs(c.type, version), entry);
        }
    }
    EXPECT_EQ(GetMsgFuncPtrs(0, v3_1_1), nullptr);
    // 1005 lies in the gap between the known types 1004 and 1010.
    EXPECT_EQ(GetMsgFuncPtrs(1005, v3_1_1), nullptr);
    EXPECT_EQ(RPCBool().GetRegisteredType(), BrotoMessageType::RPCBool);
    // Asking the class and looking up the type number must lead to the same entry.
    EXPECT_EQ(RPCBool::GetFunctionPtrs(v3_1_1), GetMsgFuncPtrs(1002, v3_1_1));
}

TEST(BrotoMessage, TypesAbsentBelowTheirVersionCannotBeWrittenOrRead)
{
    BitStream stream;
    EXPECT_FALSE(CommandResponse(true, "x").Write(stream, v2_5));
    // A refused write leaves its header in the stream, so the stream must be reset before it is
    // used again.
    stream.Reset();
    EXPECT_FALSE(RPCAcknowledgement(3).Write(stream, v2_5));
    stream.Reset();
    EXPECT_FALSE(PairArgs(1, 2).Write(stream, v2_4));
    EXPECT_EQ(stream.GetBytes(), (Bytes{0x87, 0x07, 0xE4})); // the header stays, unsent

    // A PairArgs written at 2.5.0.0 does not read at 2.4.0.0.
    const Bytes pair = Written(PairArgs(1, 2), v2_5);
    // Shows that the bytes are good, so the null below comes from the version alone.
    EXPECT_NE(ReadAs<PairArgs>(pair, v2_5), nullptr);
    EXPECT_EQ(BrotoMessage::ReadPacket(pair.data(), pair.size(), v2_4), nullptr);
    const Bytes ack = Written(RPCAcknowledgement(4), v3_1_0);
    EXPECT_EQ(BrotoMessage::ReadPacket(ack.data(), ack.size(), v2_5), nullptr);
    EXPECT_EQ(BrotoMessage::ReadPacket(pair.data(), pair.size(), v2_3_9), nullptr);
}

TEST(BrotoMessage, ReadRefusesOtherPacketsAndShortHeaders)
{
    const Bytes cases[] = {{},
                           {0x88, 1, 3, 1, 1, 0},            // a negotiation packet
                           {0x87},                           // no call id
                           {0x87, 0, 0, 0, 7, 0x03},         // half a type
                           {0x87, 0, 0, 0, 7, 0x03, 0xED},   // unknown type 1005
                           {0x87, 0, 0, 0, 7, 0x03, 0xEA}};  // RPCBool without its bit
    for (const Bytes& bytes : cases)
    {
        EXPECT_EQ(BrotoMessage::ReadPacket(bytes.data(), bytes.size(), v3_1_1), nullptr) << bytes.size();
    }
    // An empty packet may come with a null pointer.
    EXPECT_EQ(BrotoMessage::ReadPacket(nullptr, 0, v3_1_1), nullptr);
}

// Every message kind, filled, written and read back at the versions that know
// it; every strict prefix of its bytes is refused.
TEST(BrotoMessage, EveryMessageRoundTripsAndRefusesEveryPrefix)
{
    // This frame gets no landscape on purpose: a frame whose landscape is cut short still reads,
    // so it would break the prefix check below.
    auto frame = std::make_unique<InterHubraStreamMessage>(9, Timestamp(uint64_t{77}));
    frame->m_Gloves.push_back(std::make_unique<Glove>(GloveInfo(4, Side::Right, DeviceFamilyType::Tarvi2),
                                                      new TarviGloveRaw()));
    // Holds each registered type except RPCResponse, which has a test of its own. A response with
    // a cut body still reads, with nothing wrapped, and so does not follow the prefix rule either.
    std::vector<std::unique_ptr<BrotoMessage>> messages;
    messages.push_back(std::make_unique<RPCAcknowledgement>(12));
    messages.push_back(std::make_unique<RPCVoid>());
    messages.push_back(std::make_unique<RPCError>("no such glove"));
    messages.push_back(std::make_unique<RPCBool>(true));
    messages.push_back(std::make_unique<RPCInt>(-42));
    messages.push_back(std::make_unique<RPCUInt>(0xFFFFFFFEu));
    messages.push_back(std::make_unique<CommandResponse>(true, "firmware is already up to date."));
    messages.push_back(std::make_unique<ResultStartInterHubraRecording>(Timestamp(uint64_t{123456})));
    messages.push_back(std::make_unique<ResultStopInterHubraRecording>(Timestamp(uint64_t{654321})));
    messages.push_back(std::make_unique<GetInterHubraRecordedFrame>(33));
    messages.push_back(std::make_unique<SetGloveHaptics>(8, std::array<float, 5>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
    messages.push_back(std::make_unique<GloveCalibrationArgs>(5));
    messages.push_back(std::make_unique<GloveCalibrationStepArgs>(5, 2));
    messages.push_back(std::make_unique<GloveCalibrationStepData>(2, "Fist", "Close your hand", -1.0f));
    messages.push_back(std::make_unique<PairArgs>(5, 6));
    messages.push_back(std::make_unique<FirmwareUpdateArgs>(7, true));
    messages.push_back(std::move(frame));

    for (const BrotocolVersion& version : {v3_1_0, v3_1_1})
    {
        for (auto& message : messages)
        {
            SCOPED_TRACE(static_cast<int>(message->GetType()));
            message->SetRPCCallID(1234);
            const Bytes bytes = Written(*message, version);
            auto read = BrotoMessage::ReadPacket(bytes.data(), bytes.size(), version);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->GetType(), message->GetType());
            EXPECT_EQ(read->GetRPCCallID(), 1234u);
            // Written again, the read message gives the same bytes.
            EXPECT_EQ(Written(*read, version), bytes);
            // And a clone too.
            EXPECT_EQ(Written(*message->Clone(), version), bytes);
            // A body with an empty layout has no prefix beyond its header.
            for (size_t length = 0; length < bytes.size(); ++length)
            {
                EXPECT_EQ(BrotoMessage::ReadPacket(bytes.data(), length, version), nullptr) << length;
            }
        }
    }
}

TEST(BrotoMessage, WrittenAtOneVersionReadAtAnotherOfTheSameLayout)
{
    CommandResponse response(false, "busy");
    response.SetRPCCallID(3);
    // Header and body are the same at both versions, so two peers need not run exactly the same
    // one to understand this message.
    auto read = ReadAs<CommandResponse>(Written(response, v3_1_0), v3_1_1);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->m_Success);
    EXPECT_EQ(read->m_Response, "busy");
    EXPECT_EQ(read->GetRPCCallID(), 3u);
}

TEST(BrotoMessage, ResponsesWrapOneMessage)
{
    RPCResponse response(21, std::make_unique<GloveCalibrationStepData>(1, "Flat", "Hold still", 2.0f));
    const Bytes bytes = Written(response, v3_1_1);
    auto read = ReadAs<RPCResponse>(bytes, v3_1_1);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetRPCCallID(), 21u);
    ASSERT_NE(read->m_Message, nullptr);
    // The id of a wrapped message is not sent, so it reads as 0. An answer is matched to its call
    // by the id of the outer response.
    EXPECT_EQ(read->m_Message->GetRPCCallID(), 0u);
    const auto& step = static_cast<const GloveCalibrationStepData&>(*read->m_Message);
    EXPECT_EQ(step.m_Title, "Flat");
    EXPECT_EQ(step.m_Duration, 2.0f);

    // Copies own their own wrapped message.
    RPCResponse copy(response);
    // The copy must hold a message of its own: if both held the same one, each would delete it.
    ASSERT_NE(copy.m_Message, nullptr);
    EXPECT_NE(copy.m_Message.get(), response.m_Message.get());
    EXPECT_EQ(copy.GetRPCCallID(), 21u);

    // No wrapped message: the write fails after the header.
    BitStream stream;
    EXPECT_FALSE(RPCResponse().Write(stream, v3_1_1));
    EXPECT_EQ(RPCResponse(RPCResponse()).m_Message, nullptr);

    // A wrapped type the reader does not know, a cut wrapped body, and a
    // response inside a response: still a response, with nothing wrapped.
    const Bytes unknown{0x87, 0, 0, 0, 1, 0x00, 0x47, 0x03, 0xED};
    // Type 1003 with one byte of body, which is too short for it.
    const Bytes cut{0x87, 0, 0, 0, 1, 0x00, 0x47, 0x03, 0xEB, 0x00};
    // 0x47 is type 71, the response itself. The innermost RPCBool is complete, so the nesting is
    // the one reason to refuse it.
    const Bytes nested{0x87, 0, 0, 0, 1, 0x00, 0x47, 0x00, 0x47, 0x03, 0xEA, 0x80};
    for (const Bytes& wire : {unknown, cut, nested})
    {
        auto empty = ReadAs<RPCResponse>(wire, v3_1_1);
        // The outer call id was read, so the receiver still knows which call was answered even
        // though the answer is unusable.
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->m_Message, nullptr);
    }
    BitStream nestedOut;
    // The writer refuses a response inside a response as well, so the rule holds at both ends.
    EXPECT_FALSE(RPCResponse(std::make_unique<RPCResponse>(std::make_unique<RPCVoid>())).Write(nestedOut, v3_1_1));
}

TEST(BrotoMessage, StreamFrameClonesAreIndependent)
{
    InterHubraStreamMessage frame(1, Timestamp(uint64_t{2}));
    frame.m_Gloves.push_back(std::make_unique<Glove>(GloveInfo(4, Side::Left, DeviceFamilyType::Tarvi1),
                                                     new TarviGloveRaw()));
    frame.m_DeviceLandscape = std::make_unique<DeviceLandscape>("dev");
    std::unique_ptr<BrotoMessage> clone = frame.Clone();
    auto& copy = static_cast<InterHubraStreamMessage&>(*clone);
    // Changes the clone's glove, its landscape and its list in turn. If Clone shared the objects,
    // the original would now show id 99 and "other".
    copy.m_Gloves[0]->SetInfo(GloveInfo(99, Side::Right, DeviceFamilyType::Veldra));
    copy.m_DeviceLandscape->SetID("other");
    copy.m_Gloves.clear();
    ASSERT_EQ(frame.m_Gloves.size(), 1u);
    EXPECT_EQ(frame.m_Gloves[0]->GetInfo().GetDeviceID(), 4u);
    EXPECT_EQ(frame.m_DeviceLandscape->GetID(), "dev");
}

TEST(BrotoMessage, StreamFrameCountMatchesTheGlovesWritten)
{
    InterHubraStreamMessage frame(1, Timestamp(uint64_t{2}));
    // A glove without a sample cannot be written and is left out.
    frame.m_Gloves.push_back(std::make_unique<Glove>(GloveInfo(1, Side::Left, DeviceFamilyType::Tarvi1), nullptr));
    // With the glove above, the frame holds 301 entries, more than the 255 that a frame can carry.
    for (uint32_t id = 0; id < 300; ++id)
    {
        frame.m_Gloves.push_back(std::make_unique<Glove>(GloveInfo(1000 + id, Side::Left, DeviceFamilyType::Tarvi1),
                                                         new TarviGloveRaw()));
    }
    const Bytes bytes = Written(frame, v3_1_1);
    auto read = ReadAs<InterHubraStreamMessage>(bytes, v3_1_1);
    ASSERT_NE(read, nullptr);
    // The count sent must equal the gloves that follow, or the reader would take later bytes for
    // another glove. So the one without a sample must not be counted either.
    ASSERT_EQ(read->m_Gloves.size(), 255u);
    // The newest 255.
    EXPECT_EQ(read->m_Gloves.front()->GetInfo().GetDeviceID(), 1045u);
    // The ids run from 1000 to 1299 and the oldest are dropped: 1300 - 255 = 1045 is the first one
    // kept.
    EXPECT_EQ(read->m_Gloves.back()->GetInfo().GetDeviceID(), 1299u);
}

TEST(BrotoMessage, StreamFrameKeepsGoingWithoutAnUnreadableLandscape)
{
    InterHubraStreamMessage frame(1, Timestamp(uint64_t{2}));
    frame.m_DeviceLandscape = std::make_unique<DeviceLandscape>("dev");
    Bytes bytes = Written(frame, v3_1_1);
    auto read = ReadAs<InterHubraStreamMessage>(bytes, v3_1_1);
    ASSERT_NE(read, nullptr);
    // Checked on the full bytes first, so the null after the cut is known to come from the cut.
    ASSERT_NE(read->m_DeviceLandscape, nullptr);
    EXPECT_EQ(read->m_DeviceLandscape->GetID(), "dev");

    // The landscape comes last in a frame, so losing its end costs nothing else: id, time and
    // gloves have been read by then.
    bytes.resize(bytes.size() - 2); // the landscape cut short
    auto cut = ReadAs<InterHubraStreamMessage>(bytes, v3_1_1);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->m_DeviceLandscape, nullptr);
}

TEST(BrotoMessage, DuplicateRegistrationKeepsTheFirstClass)
{
    KalvoTest::LogCapture log;
    // A registry of its own, so the one that the other tests look types up in is not touched.
    BrotoMessageRegistry registry;
    EXPECT_TRUE(registry.Register(BrotoMessageType::RPCBool, &RPCBool::s_Layouts));
    EXPECT_FALSE(registry.Register(BrotoMessageType::RPCBool, &RPCInt::s_Layouts));
    // The second registration returned false and replaced nothing. Had it won, each RPCBool packet
    // would be read with the layout of RPCInt.
    EXPECT_EQ(registry.Find(1002), &RPCBool::s_Layouts);
    EXPECT_EQ(log.Count("Why are you registering a BrotoMessage Type with the same ID as another?!", 3), 1u);
}

TEST(BrotoNamedCalls, TableNamesArgumentsAndAnswers)
{
    const BrotoNamedCall* pair = FindNamedCall("PairGloveToDongle");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->argument, BrotoMessageType::PairArgs);
    EXPECT_TRUE(IsAnswerOf(*pair, BrotoMessageType::RPCBool));
    // An error counts as an answer next to the declared result, but not for every call: the
    // recording start below does not take one.
    EXPECT_TRUE(IsAnswerOf(*pair, BrotoMessageType::RPCError));
    EXPECT_FALSE(IsAnswerOf(*pair, BrotoMessageType::RPCInt));

    const BrotoNamedCall* start = FindNamedCall("StartInterHubraRecording");
    ASSERT_NE(start, nullptr);
    EXPECT_FALSE(IsAnswerOf(*start, BrotoMessageType::RPCError));
    EXPECT_TRUE(FindNamedCall("SetGloveHaptics")->isSignal);
    EXPECT_EQ(FindNamedCall("GetInterHubraRecordedFrame")->result, BrotoMessageType::InterHubraStream);
    EXPECT_EQ(FindNamedCall("Unknown"), nullptr);
    // Every argument and every result is a registered type.
    for (const BrotoNamedCall& call : s_NamedCalls)
    {
        // Looked up at the compiled version; a call whose argument type is unknown there could not
        // be written at all.
        EXPECT_NE(GetMsgFuncPtrs(static_cast<uint16_t>(call.argument), s_CompiledVersion), nullptr) << call.name;
        // A signal gets no answer, so its result type is not looked up.
        if (!call.isSignal)
        {
            EXPECT_NE(GetMsgFuncPtrs(static_cast<uint16_t>(call.result), s_CompiledVersion), nullptr) << call.name;
        }
    }
}
} // namespace
