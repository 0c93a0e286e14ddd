#pragma once

#include <cstring>
#include <string>
#include <utility>

namespace tsv::platform {

// How a file operation failed. Callers choose their reaction by the category and show the
// message.
enum class TFileFailure {
    None,
    Source,  // the file to read could not be opened or read, or is not a regular file
    Target,  // the target or its temporary sibling could not be written, finished, flushed or
             // renamed into place
    Refused, // the request itself cannot be carried out (a file copied onto itself)
};

// The outcome of a file operation: success, or a category with a message naming the file.
struct [[nodiscard]] TFileResult {
    TFileFailure Failure = TFileFailure::None;
    // The file the failure concerns; for a failed commit, the target that kept its old content.
    std::string Path;
    // "path: reason", ready to be shown or logged.
    std::string Message;
    // The system's error number, when the system said why (ENOENT, EACCES...); else 0.
    int SystemError = 0;

    bool Ok() const { return Failure == TFileFailure::None; }

    static TFileResult Success() { return {}; }
    static TFileResult Error(TFileFailure failure, std::string path, std::string message) {
        return {failure, std::move(path), std::move(message), 0};
    }
    // The message is the path and the system's text for `err` (an errno value).
    static TFileResult FromErrno(TFileFailure failure, const std::string& path, int err) {
        return {failure, path, path + ": " + std::strerror(err), err};
    }
};

// A file operation's result that also carries a value (meaningful only when Ok()).
template <typename T> struct [[nodiscard]] TFileValue {
    T Value{};
    TFileResult Result;

    bool Ok() const { return Result.Ok(); }

    static TFileValue Success(T value) { return {std::move(value), TFileResult::Success()}; }
    static TFileValue Failed(TFileResult result) { return {T{}, std::move(result)}; }
};

} // namespace tsv::platform
