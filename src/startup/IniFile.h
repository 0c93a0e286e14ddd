#pragma once

#include "common/Encoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsv {

// An INI file held in memory: read whole, changed, written whole.
//
// Lines are trimmed; empty lines and lines starting with ";" are dropped, and so is everything
// before the first section. "[name]" opens a section. Inside a section a line with "=" is an
// entry (key before the first "=", value after it, both trimmed); a line without "=" matches no
// key but is written back. Sections and keys match without regard to case; with duplicates the
// first one counts. Untouched lines are written back as they were read (trimmed).
class TIniFile {
public:
    // An empty file not yet bound to a path.
    TIniFile() = default;
    // Reads `path`; a missing file gives an empty one (new files are written as UTF-8). Throws
    // std::runtime_error when the file exists but cannot be read.
    explicit TIniFile(std::string path);

    // A file's bytes already in memory, read by the same rules; not bound to a path.
    static TIniFile FromBytes(std::string_view bytes);
    const std::string& Path() const { return path_; }
    // Encoding the file was read in, and in which Save writes it.
    TTextEncoding Encoding() const { return encoding_; }

    // Section names in file order, duplicates included.
    std::vector<std::string> SectionNames() const;
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // Absent key: `def`. Present key: its value, even when empty.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // Decimal, or hexadecimal after "0x", "0X" or "$", optionally signed. Anything else, and
    // values outside the 32-bit range, give `def`.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    // Any integer other than 0 is true; a value that is no integer gives `def`.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    // Replaces the value where the key stands, or appends the key to its section, or appends
    // the section to the file. Line breaks in the value are dropped so that a value can never
    // add lines of its own.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value); // "1" / "0"
    // Removes every section of that name with all its lines.
    void EraseSection(std::string_view section);

    // The file's text (UTF-8): per section its header, its lines and one empty line, each
    // line ending in CR LF.
    std::string Text() const;

    // Writes the file to its path in its encoding, atomically: a temporary sibling is written
    // and renamed over the file, so a failure leaves the old file whole. The mode of an
    // existing file is kept (a new file gets 0644); `ownerOnly` makes it 0600. Text that the
    // file's 8-bit code page cannot hold switches the file to UTF-8 with a byte-order mark
    // rather than lose characters. Throws std::runtime_error with the reason on failure.
    void Save(bool ownerOnly = false);

    // Integer parsing of the file's rules, shared with callers that hold such text.
    static std::optional<std::int64_t> ParseInteger(std::string_view text);

private:
    void Parse(std::string_view bytes);

    struct Line {
        std::string text;              // trimmed, as written back
        std::optional<std::size_t> eq; // position of the first "=", when it is an entry
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
    };

    const Section* FindSection(std::string_view name) const;
    Section* FindSection(std::string_view name);
    static const Line* FindLine(const Section& section, std::string_view key);
    static std::string_view KeyOf(const Line& line);
    static std::string_view ValueOf(const Line& line);

    std::string path_;
    TTextEncoding encoding_ = TTextEncoding::Utf8;
    std::vector<Section> sections_;
};

} // namespace tsv
