/*
 * Stands in for the network so that telemetry code can be driven through success, failure and
 * interruption without sending anything. Each Post first records its request and then picks its
 * outcome in a fixed order: an earlier Abort wins over blocking, and blocking wins over the
 * script.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "HubraLite/Telemetry/IHttpClient.h"

namespace KalvoTest
{
// An HTTP client that records every request and hands out scripted answers
// (an empty script: Failed). With Block(), a Post waits until Abort.
//
// Threads: m_Mutex guards everything; Post may run on the telemetry thread
// while the test reads.
class FakeHttpClient : public HubraLite::Telemetry::IHttpClient
{
public:
    struct Scripted
    {
        Result result;
        std::string answer;
    };

    void Script(Result result, std::string answer = std::string())
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Script.push_back({result, std::move(answer)});
    }
    void Block()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Block = true;
    }

    // Writes answer only when a scripted entry is used; on Failed or Aborted the caller's string
    // is left as it was.
    Result Post(const Request& request, std::string& answer) override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Requests.push_back(request);
        m_Changed.notify_all();
        if (m_Aborted)
        {
            return Result::Aborted;
        }
        if (m_Block)
        {
            m_Blocked = true;
            // Waiting releases the mutex, which lets the test call IsBlocked and Abort meanwhile.
            // The condition keeps a spurious wakeup from ending the wait.
            m_Changed.wait(lock, [this] { return m_Aborted; });
            m_Blocked = false;
            return Result::Aborted;
        }
        if (m_Script.empty())
        {
            return Result::Failed;
        }
        const Scripted next = m_Script.front();
        m_Script.pop_front();
        answer = next.answer;
        return next.result;
    }
    void Abort() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Aborted = true;
        m_Changed.notify_all();
    }
    // Leaves blocking switched on, so after Block the next Post waits again.
    void Resume() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Aborted = false;
    }

    // Returns a copy, so the test can inspect it while further posts are being recorded.
    std::vector<Request> GetRequests() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }
    bool IsBlocked() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Blocked;
    }

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Request> m_Requests;
    std::deque<Scripted> m_Script;
    bool m_Block = false;
    bool m_Blocked = false;
    bool m_Aborted = false;
};
} // namespace KalvoTest
