#pragma once

#include <functional>
#include <string>

namespace tsv {

struct TOwnVersion {
    double ProgramVersion = 1.0;
    std::string ProgramVersionText = "1.00"; // two decimals, at least three characters wide
};

// The updater's own version from its FileVersion text ("1.83.0.0" gives 1.83): the first four
// characters read as a decimal number with "." whatever the locale. Reading never fails: when
// those characters do not start with a number (an empty text among them) the version is 0,
// otherwise the number they start with ("2.1." gives 2.1).
TOwnVersion ParseOwnVersion(const std::string& fileVersionText);

// Reads the FileVersion text with `readFileVersion` and parses it; an error raised while
// reading gives 1.0 ("1.00").
TOwnVersion ReadOwnVersionFrom(const std::function<std::string()>& readFileVersion);
// The same for the executable at `exePath`.
TOwnVersion ReadOwnVersion(const std::string& exePath);

} // namespace tsv
