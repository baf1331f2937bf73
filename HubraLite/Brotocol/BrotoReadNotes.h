#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Brotocol
{
// What reading a peer's message came across and dealt with without refusing
// the message: so far, gloves whose generation time came as a time-code,
// which names no moment (such a glove keeps its time of receipt). The network
// thread that reads a peer's messages collects these notes around the read
// and logs them within its limit of lines for that peer; read with no notes
// collected, each is logged at once.
//
// Threads: a BrotoReadNotes lives on the stack of the thread that reads and
// is touched by that thread alone; a nested one collects until it ends, then
// the outer one collects again.
class BrotoReadNotes
{
public:
    // The line of a glove generation time that came as a time-code.
    static constexpr const char* s_TimecodeTag = "ToUTCTimePoint";
    static constexpr const char* s_TimecodeText = "To timepoint conversion does not work with the timecode fraction";

    BrotoReadNotes();
    ~BrotoReadNotes();
    BrotoReadNotes(const BrotoReadNotes&) = delete;
    BrotoReadNotes& operator=(const BrotoReadNotes&) = delete;

    // Gloves read since this was made whose generation time was a time-code.
    uint32_t GetTimecodeGloveTimes() const { return m_TimecodeGloveTimes; }

    // Readers: a glove's generation time came as a time-code.
    static void NoteTimecodeGloveTime();

private:
    BrotoReadNotes* const m_Outer;
    uint32_t m_TimecodeGloveTimes = 0;
};
} // namespace Brotocol
} // namespace HubraLite
