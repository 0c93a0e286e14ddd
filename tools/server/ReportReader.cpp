/*
 * Extracts the facts of an installation's report file. The user id and time come from the file
 * name, which must end in a stamp, optionally followed by a numeric "-N" suffix. The content is
 * converted to UTF-8 and cut to the last report, which starts at its last header line.
 * TBlockReader then walks the lines after that header as a small state machine. It reads module
 * blocks (an outcome line, a "Wersja: " line, then fixed lines up to "Program w wersji ") until
 * the first line that fits none of these. From there on it only collects failure lines.
 */
#include "ReportReader.h"

#include "Reports.h"
#include "formats/ReportMessage.h"
#include "formats/Rollout.h"

namespace tsv::server {
namespace {

// Bounds are checked first, so a short text gives false instead of reading past its end.
bool Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size())
        return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// Nothing is checked here; each caller runs Digits over the same range first.
int Number(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// "dd-mm-yyyy hh:nn => hh:nn"
bool IsHeader(std::string_view line) {
    // Only the shape is checked, not value ranges, so hour 99 still makes a header.
    return line.size() == 25 && Digits(line, 0, 2) && line[2] == '-' && Digits(line, 3, 2) &&
           line[5] == '-' && Digits(line, 6, 4) && line[10] == ' ' && Digits(line, 11, 2) &&
           line[13] == ':' && Digits(line, 14, 2) && line.substr(16, 4) == " => " &&
           Digits(line, 20, 2) && line[22] == ':' && Digits(line, 23, 2);
}

// The text's lines (CR LF or LF), from the last header on; empty when there is none.
std::vector<std::string_view> LastReportLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // When no LF remains, the rest is the last line and the loop ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // Each header restarts the collection, so only the last report's lines survive.
        if (IsHeader(line))
            lines.clear();
        lines.push_back(line);
    }
    // Text with no header at all keeps lines that do not start with one, so they are dropped here.
    if (!lines.empty() && !IsHeader(lines.front()))
        lines.clear();
    return lines;
}

bool IsFailure(std::string_view line) {
    return line.starts_with("Błąd") || line.ends_with(" ERROR");
}

// Reads the module blocks and the error lines after them.
class TBlockReader {
public:
    explicit TBlockReader(TReportFacts& facts) : facts_(facts) {}

    // Once inErrors_ is set, every later line goes to ErrorLine.
    void Line(std::string_view line) {
        if (inErrors_)
            return ErrorLine(line);
        if (line.starts_with("Zaktualizowano program ")) {
            auto& module = Open(TModuleOutcome::Updated);
            // Drops the 23 characters of "Zaktualizowano program ". The name runs up to the last "
            // z wersji "; without one, rfind gives npos and the whole rest is taken.
            line.remove_prefix(23);
            module.Name = std::string(line.substr(0, line.rfind(" z wersji ")));
        } else if (line == "Posiadane oprogramowanie jest aktualne") {
            Open(TModuleOutcome::UpToDate);
        } else if (const auto held = ParseHeldBackLine(line)) {
            auto& module = Open(TModuleOutcome::HeldBack);
            module.Name = held->Module;
            module.Offered = held->Version;
        } else if (line.starts_with("Pobrano ") && leading_) { // NOLINT(bugprone-branch-clone)
            // The size of what an updated module fetched: not counted.
        } else if (line.starts_with("Wersja: ") && !inFixed_) {
            // A "Wersja: " line with no outcome line before it opens an Other module.
            if (!leading_)
                Open(TModuleOutcome::Other);
            auto& module = facts_.Modules.back();
            const bool told = module.Outcome == TModuleOutcome::Updated ||
                              module.Outcome == TModuleOutcome::UpToDate;
            // Only Updated and UpToDate modules keep the version; a HeldBack module's version is
            // in Offered.
            module.Version = told ? std::string(line.substr(8)) : std::string();
            leading_ = false;
            inFixed_ = true;
        } else if (inFixed_) {
            FixedLine(line);
        } else if (afterBlock_ &&
                   (line.empty() || (line.starts_with("(") && line.ends_with(")")))) {
            // The names of the files fetched.
        } else {
            // The first unexpected line ends all module reading for the rest of the report.
            inErrors_ = true;
            ErrorLine(line);
        }
    }

private:
    TReportModule& Open(TModuleOutcome outcome) {
        TReportModule module;
        // The module's index in Modules, counted from 0.
        module.Position = static_cast<int>(facts_.Modules.size());
        module.Outcome = outcome;
        facts_.Modules.push_back(std::move(module));
        leading_ = true;
        inFixed_ = afterBlock_ = false;
        // The reference into the vector is used before the next push_back, which could move the
        // elements.
        return facts_.Modules.back();
    }

    void FixedLine(std::string_view line) {
        if (line.starts_with("Komputer: ")) {
            line.remove_prefix(10);
            // The computer name is the text before the last " IP: ", or the whole rest when there
            // is none.
            facts_.Computer = std::string(line.substr(0, line.rfind(" IP: ")));
        } else if (line.starts_with("Program w wersji ")) {
            line.remove_prefix(17);
            // The version is the text before the first " w trybie ".
            facts_.UpdaterVersion = std::string(line.substr(0, line.find(" w trybie ")));
            inFixed_ = false;
            afterBlock_ = true;
        }
    }

    void ErrorLine(std::string_view line) {
        // A "Przyczyna: " line directly after a "Błąd" line is joined to that failure with a
        // space. The flag then clears, so only one such line is joined.
        if (line.starts_with("Przyczyna: ") && lastWasError_) {
            facts_.Failures.back().append(" ").append(line);
            lastWasError_ = false;
            return;
        }
        // A "Błąd" line is always pushed just below, so Failures is non-empty whenever the flag is
        // set.
        lastWasError_ = line.starts_with("Błąd");
        if (IsFailure(line))
            facts_.Failures.emplace_back(line);
    }

    TReportFacts& facts_;
    bool leading_ = false; // after an outcome line, before "Wersja: "
    bool inFixed_ = false; // between "Wersja: " and "Program w wersji"
    bool afterBlock_ = false;
    bool inErrors_ = false;
    bool lastWasError_ = false;
};

// "<UserID>_dd-mm-yyyy_hh-nn-ss"
std::optional<TReportName> NameWithStamp(std::string_view name) {
    // Length of "_dd-mm-yyyy_hh-nn-ss". Requiring more characters than that keeps the UserID
    // non-empty.
    constexpr std::size_t kStamp = 20;
    if (name.size() <= kStamp)
        return std::nullopt;
    const std::string_view stamp = name.substr(name.size() - kStamp);
    if (stamp[0] != '_' || !Digits(stamp, 1, 2) || stamp[3] != '-' || !Digits(stamp, 4, 2) ||
        stamp[6] != '-' || !Digits(stamp, 7, 4) || stamp[11] != '_' || !Digits(stamp, 12, 2) ||
        stamp[14] != '-' || !Digits(stamp, 15, 2) || stamp[17] != '-' || !Digits(stamp, 18, 2))
        return std::nullopt;
    // Arguments go in year, month, day, hour, minute, second order; a stamp that does not encode
    // gives no name.
    const auto time =
        TryEncodeDateTime(Number(stamp, 7, 4), Number(stamp, 4, 2), Number(stamp, 1, 2),
                          Number(stamp, 12, 2), Number(stamp, 15, 2), Number(stamp, 18, 2));
    if (!time)
        return std::nullopt;
    return TReportName{std::string(name.substr(0, name.size() - kStamp)), *time};
}

} // namespace

std::optional<TReportName> ParseReportName(std::string_view name) {
    if (!name.ends_with(".txt"))
        return std::nullopt;
    name.remove_suffix(4);
    if (auto plain = NameWithStamp(name))
        return plain;
    // A receiver's "-2", "-3"... for a name taken.
    const auto dash = name.rfind('-');
    // The suffix after the last dash may hold at most 5 characters, all digits. A trailing "-"
    // with nothing after it also passes, since Digits over zero characters is true.
    if (dash == std::string_view::npos || name.size() - dash > 6 ||
        !Digits(name, dash + 1, name.size() - dash - 1))
        return std::nullopt;
    return NameWithStamp(name.substr(0, dash));
}

std::optional<TReportFacts> ReadReport(std::string_view fileName, std::string_view content) {
    const auto name = ParseReportName(fileName);
    if (!name)
        return std::nullopt;
    // Converted first so that the prefixes compared in TBlockReader match as UTF-8.
    const std::string text = ReportBytesAsUtf8(content);
    const auto lines = LastReportLines(text);
    if (lines.empty())
        return std::nullopt;
    TReportFacts facts;
    facts.UserID = name->UserID;
    facts.Time = name->Time;
    TBlockReader reader(facts);
    // Starts at 1 because the first line is the header itself.
    for (std::size_t i = 1; i < lines.size(); ++i)
        reader.Line(lines[i]);
    return facts;
}

} // namespace tsv::server
