/*
 * Maps registry hives, keys and values onto a folder tree under RegistryRoot. KeyFolder turns a
 * key into a folder path and IsPlainName vets value names; the readers open the value's file, the
 * small reader bounding its size and refusing non-regular files, and the writers create key
 * folders level by level or replace a value file atomically in an existing key.
 */
#include "platform/Registry.h"

#include "platform/Environment.h"
#include "platform/FileReplace.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tsv::platform {

namespace {

// Key and value names come from the program, never from outside; still, a ".." or an empty
// part would leave the store, so such names are simply not found.
std::optional<std::string> KeyFolder(std::string_view hive, std::string_view key) {
    std::string path = RegistryRoot() + "/" + std::string(hive);
    std::string part;
    // flush appends the collected part; empty parts from leading, trailing or doubled separators
    // are skipped, while "." or ".." fails the whole key.
    auto flush = [&]() -> bool {
        if (part.empty())
            return true;
        if (part == "." || part == "..")
            return false;
        path += "/" + part;
        part.clear();
        return true;
    };
    for (char c : key) {
        if (c == '\\' || c == '/') {
            if (!flush())
                return std::nullopt;
        } else {
            part += c;
        }
    }
    // The last part has no separator after it and is flushed here.
    if (!flush())
        return std::nullopt;
    return path;
}

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

} // namespace

std::string RegistryRoot() {
    auto root = GetEnvOr("TESSIVANE_REGISTRY_ROOT");
    if (root.empty())
        root = "/etc/tessivane/registry";
    // Trailing slashes are dropped but a lone "/" is kept, so "/srv/reg//" becomes "/srv/reg".
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

std::optional<std::string> ReadRegistryValue(std::string_view hive, std::string_view key,
                                             std::string_view value) {
    const auto folder = KeyFolder(hive, key);
    if (!folder || !IsPlainName(value))
        return std::nullopt;
    std::ifstream in(*folder + "/" + std::string(value), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return content.str();
}

TSmallValueRead ReadSmallRegistryValue(std::string_view hive, std::string_view key,
                                       std::string_view value, std::size_t maxBytes) {
    TSmallValueRead read;
    const auto folder = KeyFolder(hive, key);
    if (!folder || !IsPlainName(value))
        return read;
    read.Path = *folder + "/" + std::string(value);
    const TUniqueFd fd(::open(read.Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) {
        // Exists stays false only when nothing stands under the name; other failures, such as
        // EACCES, mean something is there but unreadable.
        read.Exists = errno != ENOENT && errno != ENOTDIR;
        read.Problem = std::strerror(errno);
        return read;
    }
    read.Exists = true;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        read.Problem = std::strerror(errno);
        return read;
    }
    if (!S_ISREG(st.st_mode)) {
        read.Problem = "not a regular file";
        return read;
    }
    // One byte more than allowed tells a value that grew beyond the bound.
    std::string content(maxBytes + 1, '\0');
    std::size_t got = 0;
    // Reading stops at end of file or once maxBytes + 1 bytes are in; with maxBytes 10, an 11-byte
    // file fills content and fails the check below.
    while (got < content.size()) {
        const auto n = ::read(fd.Get(), content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            read.Problem = std::strerror(errno);
            return read;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > maxBytes) {
        read.Problem = "longer than " + std::to_string(maxBytes) + " bytes";
        return read;
    }
    content.resize(got);
    read.Content = std::move(content);
    return read;
}

bool CreateRegistryKey(std::string_view hive, std::string_view key) {
    const auto folder = KeyFolder(hive, key);
    if (!folder)
        return false;
    // slash starts at the hive name, so the first find lands after the hive folder and each pass
    // creates one more level, the last substr with npos being the whole key folder; the root
    // itself is never created, so a missing root fails the first mkdir.
    for (std::size_t slash = RegistryRoot().size() + 1; slash != std::string::npos;) {
        slash = folder->find('/', slash + 1);
        const std::string part = folder->substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    // mkdir also reports EEXIST for a plain file of that name, so the key is checked to be a
    // folder at the end.
    return ::stat(folder->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteRegistryValue(std::string_view hive, std::string_view key, std::string_view value,
                        std::string_view content) {
    const auto folder = KeyFolder(hive, key);
    if (!folder || !IsPlainName(value))
        return false;
    struct stat st {};
    if (::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return WriteFileAtomically(*folder + "/" + std::string(value), content, 0644).Ok();
}

} // namespace tsv::platform
