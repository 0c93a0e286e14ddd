#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tsv::platform {

// The registry store: a folder tree under TESSIVANE_REGISTRY_ROOT (default
// /etc/tessivane/registry). A hive is a folder ("HKEY_LOCAL_MACHINE"), a key is a chain of
// folders ("SOFTWARE\Microsoft\..." with "\" separators), a value is a file of that name ("@"
// for the default value); strings are UTF-8, binary values raw bytes.
std::string RegistryRoot();

// The value's content; nullopt when the key or the value is missing or unreadable.
std::optional<std::string> ReadRegistryValue(std::string_view hive, std::string_view key,
                                             std::string_view value);

// What ReadSmallRegistryValue found under a value's name.
struct [[nodiscard]] TSmallValueRead {
    bool Exists = false;                // something stands under the value's name
    std::optional<std::string> Content; // set when it is a regular file, read whole
    std::string Path;                   // the value's file, for messages
    std::string Problem;                // when it exists but gave no content: English detail
};

// Reads a value that holds a few bytes the program relies on, without trusting what stands
// there: only a regular file of at most `maxBytes` bytes is read, and nothing blocks (a FIFO or
// a device under the name is refused, not waited on).
TSmallValueRead ReadSmallRegistryValue(std::string_view hive, std::string_view key,
                                       std::string_view value, std::size_t maxBytes);

// Creates the key and the keys above it that are missing (folders of mode 0755). True when the
// key exists afterwards.
bool CreateRegistryKey(std::string_view hive, std::string_view key);

// Writes the value into an existing key; the key is never created. Replaces the value
// atomically. False when the key is missing or the value cannot be written.
bool WriteRegistryValue(std::string_view hive, std::string_view key, std::string_view value,
                        std::string_view content);

} // namespace tsv::platform
