#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tsv::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The folder as the program writes folders: ending in "/".
    std::string Dir() const { return path_.string() + "/"; }
    // Writes `content` to the relative path, creating folders on the way; returns the full path.
    std::filesystem::path Write(const std::string& relative, const std::string& content) const;
    std::string Read(const std::string& relative) const;

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);
// Every regular file below `root` (its path relative to root) with its content.
std::map<std::string, std::string> TreeSnapshot(const std::filesystem::path& root);

} // namespace tsv::test
