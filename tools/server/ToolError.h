#pragma once

#include <stdexcept>
#include <string>

namespace tsv::server {

// A failure while doing the work (files, keys, network): exit code 1.
struct TToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bad input on the command line (a value that the parser could not judge): exit code 2.
struct TUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr int kExitRuntimeError = 1;
inline constexpr int kExitUsageError = 2;

} // namespace tsv::server
