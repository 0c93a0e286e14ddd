/*
 * Turns the updater's FileVersion text into a number and its two-decimal text. ReadOwnVersion
 * reads that text from the executable, and ReadOwnVersionFrom turns any exception from the read
 * into the default 1.0.
 */
#include "formats/OwnVersion.h"

#include "common/VersionInfo.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace tsv {

TOwnVersion ParseOwnVersion(const std::string& fileVersionText) {
    std::string_view text = std::string_view(fileVersionText).substr(0, 4);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);

    // from_chars ignores the locale: a Polish LC_NUMERIC would otherwise read "1.83" as 1.
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    (void)end;
    if (ec != std::errc() || !std::isfinite(value))
        value = 0;

    TOwnVersion version;
    version.ProgramVersion = value;
    char buffer[64];
    // Fixed with two decimals: 1.83 gives "1.83", 2.1 gives "2.10", and 0 gives "0.00".
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    version.ProgramVersionText.assign(buffer, written.ptr);
    if (version.ProgramVersionText.size() < 3)
        version.ProgramVersionText.insert(0, 3 - version.ProgramVersionText.size(), ' ');
    return version;
}

TOwnVersion ReadOwnVersionFrom(const std::function<std::string()>& readFileVersion) {
    try {
        return ParseOwnVersion(readFileVersion());
    } catch (...) { // any error in this step is ignored: the version stays 1.0
        return {};
    }
}

TOwnVersion ReadOwnVersion(const std::string& exePath) {
    return ReadOwnVersionFrom([&] { return GetVersionString(exePath, "FileVersion"); });
}

} // namespace tsv
