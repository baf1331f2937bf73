#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KalvoTest
{
// A minimal HTTP server on a loopback port of its own (the kernel picks a
// free one), for the telemetry tests: it reads each request (headers and a
// Content-Length body) and either answers with a fixed body or never answers.
//
// Threads: one server thread; m_Mutex guards the received requests and the
// answer. The destructor stops and joins the thread.
class LoopbackHttpServer
{
public:
    LoopbackHttpServer()
    {
        m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        if (m_Listener < 0 || ::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_Listener, 4) != 0 ||
            ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            return;
        }
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Run(); });
    }

    ~LoopbackHttpServer()
    {
        m_Stop.store(true);
        if (m_Thread.joinable())
        {
            m_Thread.join();
        }
        if (m_Listener >= 0)
        {
            ::close(m_Listener);
        }
    }

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // 0 when the server could not be set up.
    uint16_t GetPort() const { return m_Port; }

    // The body of every later answer; without one the server never answers.
    void AnswerWith(const std::string& body)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Answer = body;
        m_Answers = true;
    }

    // Whole requests received so far: the header block and the body.
    struct Request
    {
        std::string head;
        std::string body;
    };
    std::vector<Request> GetRequests() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }

private:
    // Waits for the descriptor to be readable for at most 20 ms; false once
    // the server stops.
    bool WaitReadable(int descriptor, bool& readable) const
    {
        pollfd entry{descriptor, POLLIN, 0};
        readable = ::poll(&entry, 1, 20) > 0;
        return !m_Stop.load();
    }

    void Run()
    {
        bool readable = false;
        while (WaitReadable(m_Listener, readable))
        {
            if (!readable)
            {
                continue;
            }
            const int connection = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
            {
                continue;
            }
            Serve(connection);
            ::close(connection);
        }
    }

    void Serve(int connection)
    {
        std::string received;
        size_t bodyStart = std::string::npos;
        size_t bodyLength = 0;
        bool readable = false;
        while (WaitReadable(connection, readable))
        {
            if (!readable)
            {
                continue;
            }
            char buffer[4096];
            const ssize_t count = ::recv(connection, buffer, sizeof(buffer), 0);
            if (count <= 0)
            {
                return;
            }
            received.append(buffer, static_cast<size_t>(count));
            if (bodyStart == std::string::npos)
            {
                const size_t end = received.find("\r\n\r\n");
                if (end == std::string::npos)
                {
                    continue;
                }
                bodyStart = end + 4;
                const size_t field = received.find("Content-Length: ");
                bodyLength = field < end ? std::strtoul(received.c_str() + field + 16, nullptr, 10) : 0;
            }
            if (received.size() >= bodyStart + bodyLength)
            {
                break;
            }
        }
        if (bodyStart == std::string::npos || received.size() < bodyStart + bodyLength)
        {
            return;
        }
        std::string answer;
        bool answers = false;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Requests.push_back({received.substr(0, bodyStart), received.substr(bodyStart, bodyLength)});
            answer = m_Answer;
            answers = m_Answers;
        }
        if (!answers)
        {
            // Holds the connection open, silent, until the server stops.
            while (WaitReadable(connection, readable))
            {
                if (readable)
                {
                    char buffer[256];
                    if (::recv(connection, buffer, sizeof(buffer), 0) <= 0)
                    {
                        return;
                    }
                }
            }
            return;
        }
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer;
        size_t sent = 0;
        while (sent < response.size())
        {
            const ssize_t count = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
            {
                return;
            }
            sent += static_cast<size_t>(count);
        }
    }

    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;

    mutable std::mutex m_Mutex;
    std::vector<Request> m_Requests;
    std::string m_Answer;
    bool m_Answers = false;
};
} // namespace KalvoTest
