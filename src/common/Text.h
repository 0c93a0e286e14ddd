#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsv {

// Case mapping of ASCII and the Polish letters (UTF-8); other characters stay as they are.
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// Removes blanks and control characters (<= ' ') from both ends.
std::string_view Trim(std::string_view text);

// Control characters (C0 and DEL) as their visible Unicode pictures ("\x1B" becomes "␛", "\r"
// "␍", DEL "␡"): text from the server cannot break a log line or drive a terminal, and what
// it held stays readable. Everything else is left as it is.
std::string EscapeControls(std::string_view text);

// Splits on "\n", dropping a "\r" before it; a final line without "\n" counts, an empty tail not.
std::vector<std::string> SplitLines(std::string_view text);

// `text` with every byte for which `plain` is false written "%XX" (two upper-case hexadecimal
// digits): URLs, names the registry store holds, manifest fields and log lines each say which
// bytes may stand as they are.
std::string PercentEncode(std::string_view text, bool (*plain)(unsigned char));

// The value of a hexadecimal digit (either letter case), or -1 for any other character.
int HexDigitValue(char c);

// A decimal integer written as digits only (a leading "-" allowed, no blanks, no "+"); nothing
// for any other text or a value out of the int range.
std::optional<int> ParseDecimal(std::string_view text);

} // namespace tsv
