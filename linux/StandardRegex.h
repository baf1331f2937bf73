#pragma once

// The standard regular expressions, included without a false warning: g++ 12
// with AddressSanitizer reports a "may be used uninitialized" deep inside the
// standard regular expression headers (std::function moves in the automaton
// builder); keep it from drowning real warnings.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
