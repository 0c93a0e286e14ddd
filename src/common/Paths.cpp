/*
 * Normalises folder and file names between local and server forms: backslashes become slashes,
 * folders get a trailing slash, and PlainFileName rewrites a name into the plain form the server
 * is asked for.
 */
#include "common/Paths.h"

#include <array>
#include <utility>

namespace tsv {

std::string IsDir(std::string_view folder) {
    // Returning early also keeps back() below from being called on an empty string.
    if (folder.empty())
        return {};
    std::string out(folder);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    // Example: "a\b" becomes "a/b/", while "a/b/" stays as it is.
    if (out.back() != '/')
        out.push_back('/');
    return out;
}

bool IsAbsoluteFolder(std::string_view folder) {
    return !folder.empty() && folder.front() == '/';
}

std::string LinDir(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string PlainFileName(std::string_view name) {
    // UTF-8 sequences of the Polish letters that lose their diacritics.
    static const std::array<std::pair<std::string_view, char>, 16> polish = {{
        {"Ą", 'A'},
        {"ą", 'a'},
        {"Ć", 'C'},
        {"ć", 'c'},
        {"Ł", 'L'},
        {"ł", 'l'},
        {"Ń", 'N'},
        {"ń", 'n'},
        {"Ó", 'O'},
        {"ó", 'o'},
        {"Ś", 'S'},
        {"ś", 's'},
        {"Ź", 'Z'},
        {"ź", 'z'},
        {"Ż", 'Z'},
        {"ż", 'z'},
    }};
    std::string out;
    out.reserve(name.size());
    // Scans byte by byte; a matching two-byte Polish sequence is consumed whole, any other byte is
    // copied. Example: "Łódź (1).txt" gives "Lodz__1_.txt".
    for (std::size_t i = 0; i < name.size();) {
        const char c = name[i];
        if (c == ' ' || c == '(' || c == ')') {
            out.push_back('_');
            ++i;
            continue;
        }
        bool replaced = false;
        for (const auto& [from, to] : polish) {
            if (name.substr(i, from.size()) == from) {
                out.push_back(to);
                i += from.size();
                replaced = true;
                break;
            }
        }
        // Bytes of other UTF-8 characters, including "Ę" and "ę", are copied unchanged.
        if (!replaced)
            out.push_back(name[i++]);
    }
    return out;
}

} // namespace tsv
