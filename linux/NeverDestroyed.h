#pragma once

#include <utility>

namespace KalvoSDK
{
// An object of static storage that is made and never destroyed: it outlives
// every static destructor and exit handler of the process, so that a call
// made at any moment of the process's end (from an application's exit
// handler or the destructor of one of its static objects, or on a library
// thread still running) finds it whole. Made as any static object is (at
// load, constant-initialised when T's constructor allows it, or at the first
// use of a function-local one); what it owns stays reachable from static
// storage, so a leak check does not count it as lost.
//
// Threads: as T; making it is thread-safe as for any static object.
template <typename T>
class NeverDestroyed
{
public:
    template <typename... Arguments>
    constexpr explicit NeverDestroyed(Arguments&&... arguments) : m_Value(std::forward<Arguments>(arguments)...)
    {
    }
    // The value is left as it is.
    ~NeverDestroyed() {}
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& Get() { return m_Value; }
    const T& Get() const { return m_Value; }
    T* operator->() { return &m_Value; }
    const T* operator->() const { return &m_Value; }
    T& operator*() { return m_Value; }
    const T& operator*() const { return m_Value; }

private:
    union
    {
        T m_Value;
    };
};
} // namespace KalvoSDK
