#pragma once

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

// Creates the key and the keys above it that are missing (folders of mode 0755). True when the
// key exists afterwards.
bool CreateRegistryKey(std::string_view hive, std::string_view key);

// Writes the value into an existing key; the key is never created. Replaces the value
// atomically. False when the key is missing or the value cannot be written.
bool WriteRegistryValue(std::string_view hive, std::string_view key, std::string_view value,
                        std::string_view content);

} // namespace tsv::platform
