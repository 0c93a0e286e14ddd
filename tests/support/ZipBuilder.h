#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tsv::test {

// Writes a ZIP archive (deflated entries) with libzip. An entry name ending in "/" is a folder
// entry. Names are stored as given, "../" and absolute ones included, so that tests can build
// hostile archives.
class ZipBuilder {
public:
    ZipBuilder& Add(std::string name, std::string content = {}) {
        entries_.emplace_back(std::move(name), std::move(content));
        return *this;
    }
    // Throws std::runtime_error when the archive cannot be written.
    void Write(const std::string& path) const;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

} // namespace tsv::test
