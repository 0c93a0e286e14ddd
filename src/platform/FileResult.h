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
struct TFileResult {
    TFileFailure Failure = TFileFailure::None;
    // The file the failure concerns; for a failed commit, the target that kept its old content.
    std::string Path;
    // "path: reason", ready to be shown or logged.
    std::string Message;

    bool Ok() const { return Failure == TFileFailure::None; }

    static TFileResult Success() { return {}; }
    static TFileResult Error(TFileFailure failure, std::string path, std::string message) {
        return {failure, std::move(path), std::move(message)};
    }
    // The message is the path and the system's text for `err` (an errno value).
    static TFileResult FromErrno(TFileFailure failure, const std::string& path, int err) {
        return {failure, path, path + ": " + std::strerror(err)};
    }
};

} // namespace tsv::platform
