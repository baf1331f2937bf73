// The dongle library's in-memory USB backend and its info packets, built into
// this test executable as well (their home is the dongle library's tests).
#include "tests/Embedded/support/FakeUsbBackend.cpp"
#include "tests/Embedded/support/ScriptedResponder.cpp"
