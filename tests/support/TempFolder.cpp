/*
 * Creates a uniquely named folder under the system temporary folder and removes it recursively on
 * destruction. Before removal it adds owner permissions to each entry, so read-only entries do not
 * block it. Write and Read resolve relative paths under that folder through the free ReadFile and
 * WriteFile helpers, which move bytes unchanged in binary mode and throw when a file cannot be
 * opened. TreeSnapshot maps each regular file under a root to its content.
 */
#include "support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tsv::test {

TempFolder::TempFolder() {
    // mkdtemp replaces the trailing six X characters in place, so the pattern string itself
    // receives the final name.
    std::string pattern = (std::filesystem::temp_directory_path() / "tsvtest-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The error_code overloads keep the destructor from throwing; a failing step stops the
    // permission walk, and remove_all still runs.
    std::error_code ec;
    // Tests make read-only files and folders; give the owner write access back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(
            it->path(), std::filesystem::perms::owner_all,
            std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempFolder::Write(const std::string& relative,
                                        const std::string& content) const {
    auto full = path_ / relative;
    // Missing parents are made first, e.g. Write("a/b/c.txt", ...) creates a and a/b; existing
    // folders are left as they are.
    std::filesystem::create_directories(full.parent_path());
    WriteFile(full, content);
    return full;
}

std::string TempFolder::Read(const std::string& relative) const {
    return ReadFile(path_ / relative);
}

std::map<std::string, std::string> TreeSnapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[e.path().lexically_relative(root).string()] = ReadFile(e.path());
    return out;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    out << content;
}

} // namespace tsv::test
