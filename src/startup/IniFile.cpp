/*
 * Keeps an INI file as a list of sections, each holding trimmed lines with the position of their
 * first "=". The constructor reads the bytes, and Parse decodes them and remembers the encoding.
 * Lookups scan sections and lines in order, ignore case, and stop at the first match. Writes
 * either replace a line in place or append a line or section. Text rebuilds the whole file, and
 * Save encodes it, writes a temporary sibling and renames that over the target.
 */
#include "startup/IniFile.h"

#include "common/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace tsv {
namespace {

// Only CR and LF are removed, so "a\r\nb" becomes "ab".
std::string WithoutLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

std::string ReadWholeFile(const std::string& path, bool& missing) {
    missing = false;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    // A missing file is reported through `missing` rather than thrown.
    if (status.type() == fs::file_type::not_found) {
        missing = true;
        return {};
    }
    // A directory or any other non-regular file is refused.
    if (ec || status.type() != fs::file_type::regular)
        throw std::runtime_error("Nie można odczytać pliku " + path + ": " +
                                 (ec ? ec.message() : std::string("to nie jest zwykły plik")));
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    if (in)
        content << in.rdbuf();
    // `!in` also covers a file that could not be opened.
    if (!in || in.bad())
        throw std::runtime_error("Nie można odczytać pliku " + path + ": " + std::strerror(errno));
    return content.str();
}

std::string TempSiblingName(const fs::path& target) {
    std::random_device rd;
    char suffix[16];
    // The name ends in eight hex digits, for example ".0000002a.tmp"; that is 13 characters, which
    // fit the 16-byte buffer with its terminating NUL.
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
    return target.string() + suffix;
}

} // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
    bool missing = false;
    const std::string bytes = ReadWholeFile(path_, missing);
    // A missing file leaves no sections, and the encoding keeps its UTF-8 default.
    if (!missing)
        Parse(bytes);
}

TIniFile TIniFile::FromBytes(std::string_view bytes) {
    // The file has no path, so Save on it throws.
    TIniFile ini;
    ini.Parse(bytes);
    return ini;
}

void TIniFile::Parse(std::string_view bytes) {
    TDecodedText decoded = DecodeText(bytes);
    encoding_ = decoded.encoding;
    Section* current = nullptr;
    for (const std::string& raw : SplitLines(decoded.text)) {
        const std::string_view line = Trim(raw);
        // ";" starts a comment only at the start of a trimmed line; later in a value it stays part
        // of the value.
        if (line.empty() || line.front() == ';')
            continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // "[ Proxy ]" opens the section "Proxy".
            sections_.push_back({std::string(Trim(line.substr(1, line.size() - 2))), {}});
            current = &sections_.back();
            continue;
        }
        // Lines before the first section header are dropped.
        if (current == nullptr)
            continue;
        // "Port = 80" gives key "Port" and value "80"; "a=b=c" gives key "a" and value "b=c".
        const std::size_t eq = line.find('=');
        current->lines.push_back(
            {std::string(line), eq == std::string_view::npos ? std::nullopt : std::optional(eq)});
    }
}

std::vector<std::string> TIniFile::SectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const auto& s : sections_)
        names.push_back(s.name);
    return names;
}

const TIniFile::Section* TIniFile::FindSection(std::string_view name) const {
    for (const auto& s : sections_)
        if (SameTextIgnoringCase(s.name, name))
            return &s;
    return nullptr;
}

TIniFile::Section* TIniFile::FindSection(std::string_view name) {
    // The non-const overload reuses the const lookup, which is sound because this object itself is
    // not const.
    return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

std::string_view TIniFile::KeyOf(const Line& line) {
    // KeyOf and ValueOf require `eq` to be set; FindLine checks it before calling them.
    return Trim(std::string_view(line.text).substr(0, *line.eq));
}

std::string_view TIniFile::ValueOf(const Line& line) {
    return Trim(std::string_view(line.text).substr(*line.eq + 1));
}

const TIniFile::Line* TIniFile::FindLine(const Section& section, std::string_view key) {
    for (const auto& line : section.lines)
        if (line.eq && SameTextIgnoringCase(KeyOf(line), key))
            return &line;
    return nullptr;
}

bool TIniFile::SectionExists(std::string_view section) const {
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    return s != nullptr && FindLine(*s, key) != nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
    const Section* s = FindSection(section);
    const Line* line = s ? FindLine(*s, key) : nullptr;
    return std::string(line ? ValueOf(*line) : def);
}

std::optional<std::int64_t> TIniFile::ParseInteger(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The base prefix comes after the sign, so "-0x10" gives -16 and "$FF" gives 255.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.starts_with("$")) {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    // The magnitude is built unsigned up to 2^63, so INT64_MIN can be parsed.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63; // |INT64_MIN|
    for (const char c : text) {
        const int d = HexDigitValue(c);
        if (d < 0 || d >= base)
            return std::nullopt;
        // This holds exactly when value * base + d stays at or below 2^63, checked without
        // overflowing.
        if (value > (kLimit - d) / base)
            return std::nullopt;
        value = value * base + d;
    }
    // A positive 2^63 does not fit in int64 and is rejected.
    if (!negative && value == kLimit)
        return std::nullopt;
    // Unsigned negation wraps to the two's-complement form, and the cast then gives the negative
    // value.
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
    const Section* s = FindSection(section);
    const Line* line = s ? FindLine(*s, key) : nullptr;
    if (line == nullptr)
        return def;
    const auto value = ParseInteger(ValueOf(*line));
    // An in-range int64 outside int, such as "3000000000", gives `def`.
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max())
        return def;
    return static_cast<int>(*value);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    const Section* s = FindSection(section);
    const Line* line = s ? FindLine(*s, key) : nullptr;
    if (line == nullptr)
        return def;
    const auto value = ParseInteger(ValueOf(*line));
    // No int range check is applied here, so "0x100000000" reads as true.
    return value ? *value != 0 : def;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Section* s = FindSection(section);
    if (s == nullptr) {
        sections_.push_back({WithoutLineBreaks(section), {}});
        s = &sections_.back();
    }
    const Line* found = FindLine(*s, key);
    // An existing key keeps the spelling the file uses, so writing "port" over a "Port" line keeps
    // "Port". The rewritten line drops any spaces around "=".
    const std::string name = found ? std::string(KeyOf(*found)) : WithoutLineBreaks(key);
    Line line{name + "=" + WithoutLineBreaks(value), name.size()};
    if (found)
        *const_cast<Line*>(found) = std::move(line);
    else
        s->lines.push_back(std::move(line));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(std::string_view section) {
    std::erase_if(sections_,
                  [&](const Section& s) { return SameTextIgnoringCase(s.name, section); });
}

std::string TIniFile::Text() const {
    std::string out;
    for (const auto& s : sections_) {
        // Every line ends in CR LF, matching the header comment of Text.
        out += "[" + s.name + "]\r\n";
        for (const auto& line : s.lines)
            out += line.text + "\r\n";
        out += "\r\n";
    }
    return out;
}

void TIniFile::Save(bool ownerOnly) {
    if (path_.empty())
        throw std::runtime_error("Nie podano ścieżki pliku konfiguracyjnego");
    const auto fail = [&](const std::string& why) {
        throw std::runtime_error("Nie można zapisać pliku " + path_ + ": " + why);
    };

    bool lossy = false;
    TTextEncoding encoding = encoding_;
    std::string bytes = EncodeText(Text(), encoding, &lossy);
    // When the file's encoding would lose characters, the whole text is encoded again as UTF-8
    // with a byte-order mark.
    if (lossy) {
        encoding = TTextEncoding::Utf8Bom;
        bytes = EncodeText(Text(), encoding);
    }

    // A link to the configuration stays a link: the file it names is replaced.
    std::error_code ec;
    fs::path target = path_;
    // A link is resolved through its full chain, so the file it finally names is the one replaced.
    if (fs::is_symlink(target, ec)) {
        target = fs::canonical(target, ec);
        if (ec)
            fail(ec.message());
    }
    // A new file gets 0644.
    fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                     fs::perms::others_read;
    const auto status = fs::status(target, ec);
    if (!ec && fs::exists(status))
        mode = status.permissions() & fs::perms::mask;
    if (ownerOnly)
        mode = fs::perms::owner_read | fs::perms::owner_write;

    const std::string temp = TempSiblingName(target);
    // The "x" mode fails if the temporary name already exists, so no existing file is ever opened
    // or overwritten.
    std::FILE* file = std::fopen(temp.c_str(), "wbx");
    if (file == nullptr)
        fail(std::strerror(errno));
    bool ok = true;
    std::string why;
    // Permissions are set before any bytes are written, so the contents never sit under a wider
    // mode.
    fs::permissions(temp, mode, fs::perm_options::replace, ec);
    if (ec)
        ok = false, why = ec.message();
    if (ok && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        ok = false, why = std::strerror(errno);
    // fclose always runs, but its failure is recorded only when nothing failed before, keeping the
    // first reason.
    if (std::fclose(file) != 0 && ok)
        ok = false, why = std::strerror(errno);
    if (ok) {
        // Because the temporary file sits in the target's directory, the rename replaces the file
        // in one step.
        fs::rename(temp, target, ec);
        if (ec)
            ok = false, why = ec.message();
    }
    if (!ok) {
        // The temporary file is removed on any failure before the error is thrown.
        fs::remove(temp, ec);
        fail(why);
    }
    // The encoding is updated only after a successful write, so later saves keep the UTF-8 switch.
    encoding_ = encoding;
}

} // namespace tsv
