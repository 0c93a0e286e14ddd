/*
 * Parses one HTTP/1.x request head from a byte buffer. FindHeadEnd and IncompleteHeadStatus decide
 * whether the buffer holds a whole head yet or has already grown past the size limits.
 * ParseRequestHead then fills a THttpRequest from the request line and the header fields, or
 * returns the status that refuses it. The target is split at its first '?' into a percent-decoded
 * path and decoded query pairs. Header names are lower-cased, so Header compares them exactly.
 * Keep-alive and whether a body follows are derived once all fields are read.
 */
#include "HttpRequest.h"

#include "common/Text.h"

#include <algorithm>
#include <cctype>

namespace tsv::server {

namespace {

// Each byte goes through unsigned char, so bytes above 127 never reach std::tolower as negative
// values.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A CR is stripped only at the end, so the CR of a CRLF line ending goes while one at the front
// stays.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Only `list` is lowered, so `token` must already be lower case: "Keep-Alive, Close" splits into
// "keep-alive" and "close" and matches "close".
bool HasToken(std::string_view list, std::string_view token) {
    const std::string lower = Lower(list);
    std::size_t start = 0;
    // The `<=` also checks the item after the last comma, including an empty one; after that item,
    // start is size + 1 and the loop ends.
    while (start <= lower.size()) {
        auto end = lower.find(',', start);
        if (end == std::string::npos)
            end = lower.size();
        if (Trim(std::string_view(lower).substr(start, end - start)) == token)
            return true;
        start = end + 1;
    }
    return false;
}

// Pairs split on '&'. Empty pairs from "&&" are skipped, and a pair without '=' gets an empty
// value: "a=1&&b" gives ("a","1") and ("b","").
void ParseQuery(std::string_view query, THttpRequest& request) {
    std::size_t start = 0;
    while (start < query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        const auto pair = query.substr(start, end - start);
        if (!pair.empty()) {
            // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c"; with no
            // '=', substr(0, npos) keeps the whole pair as the key.
            const auto eq = pair.find('=');
            request.Query.emplace_back(PercentDecode(pair.substr(0, eq), true),
                                       eq == std::string_view::npos
                                           ? std::string()
                                           : PercentDecode(pair.substr(eq + 1), true));
        }
        start = end + 1;
    }
}

} // namespace

std::optional<std::string_view> THttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : Headers)
        if (key == name)
            return value;
    return std::nullopt;
}

std::optional<std::string_view> THttpRequest::Param(std::string_view key) const {
    for (const auto& [k, value] : Query)
        if (k == key)
            return value;
    return std::nullopt;
}

// The search starts at each LF and looks for LF or CR LF right after it. For "GET /
// HTTP/1.1\r\n\r\n", the first LF is at 15 and bytes 16 and 17 are CR LF, so the result is 18, the
// whole buffer.
std::optional<std::size_t> FindHeadEnd(std::string_view buffer) {
    // Lines may end in LF alone; the head ends at the first empty line.
    for (std::size_t pos = buffer.find('\n'); pos != std::string_view::npos;
         pos = buffer.find('\n', pos + 1)) {
        if (pos + 1 < buffer.size() && buffer[pos + 1] == '\n')
            return pos + 2;
        if (pos + 2 < buffer.size() && buffer[pos + 1] == '\r' && buffer[pos + 2] == '\n')
            return pos + 3;
    }
    return std::nullopt;
}

int IncompleteHeadStatus(std::string_view buffer) {
    // With no LF yet, the whole buffer is the request line so far; once there is one, everything
    // from it on counts as header fields.
    const auto lineEnd = buffer.find('\n');
    if (lineEnd == std::string_view::npos)
        return buffer.size() > kMaxRequestLine ? 414 : 0;
    return buffer.size() - lineEnd > kMaxHeaderFields ? 431 : 0;
}

int ParseRequestHead(std::string_view head, THttpRequest& request) {
    // Reset first so nothing of an earlier request remains; on a refusal the request may be left
    // partly filled.
    request = {};
    const auto lineEnd = head.find('\n');
    if (lineEnd == std::string_view::npos)
        return 400;
    if (lineEnd > kMaxRequestLine)
        return 414;
    // The fields here include the request line's LF and the closing empty line, and get two bytes
    // more than IncompleteHeadStatus allows.
    if (head.size() - lineEnd > kMaxHeaderFields + 2)
        return 431;
    const std::string_view line = Trim(head.substr(0, lineEnd));
    // First and last space: the target is everything between them, so "GET /a b HTTP/1.1" yields
    // target "/a b", which is refused below.
    const auto sp1 = line.find(' ');
    const auto sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp1 == 0 || sp2 == sp1)
        return 400;
    request.Method = line.substr(0, sp1);
    request.Target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const auto version = line.substr(sp2 + 1);
    // Any other "HTTP/" version, "HTTP/2.0" for one, is 505; anything else is 400.
    if (version == "HTTP/1.1")
        request.Minor = 1;
    else if (version == "HTTP/1.0")
        request.Minor = 0;
    else if (version.starts_with("HTTP/"))
        return 505;
    else
        return 400;
    // Only origin form is accepted: "*" or an absolute URI is refused.
    if (request.Target.empty() || request.Target.front() != '/' ||
        request.Target.find_first_of(" \t\r") != std::string::npos)
        return 400;
    for (const char c : request.Method)
        if (!std::isupper(static_cast<unsigned char>(c)))
            return 400;

    const auto question = request.Target.find('?');
    // The path keeps '+' as it is; only the query reads it as a blank.
    request.Path = PercentDecode(std::string_view(request.Target).substr(0, question), false);
    if (question != std::string::npos)
        ParseQuery(std::string_view(request.Target).substr(question + 1), request);

    // Parsers part ways at a NUL (C strings end there): refused anywhere in the head.
    if (head.find('\0') != std::string_view::npos)
        return 400;

    std::size_t start = lineEnd + 1;
    while (start < head.size()) {
        auto end = head.find('\n', start);
        if (end == std::string_view::npos)
            end = head.size();
        const auto field = head.substr(start, end - start);
        start = end + 1;
        // The first empty line ends the fields; nothing after it is read.
        if (Trim(field).empty())
            break;
        const auto colon = field.find(':');
        // A field without a name, or folded onto the previous line, is refused: what we and a
        // proxy in front of us take for the request must not differ.
        if (colon == std::string_view::npos || colon == 0 || field.front() == ' ' ||
            field.front() == '\t' || field.find_first_of(" \t") < colon)
            return 400;
        // Repeated names are all kept in order, and Header returns the first.
        request.Headers.emplace_back(Lower(field.substr(0, colon)), Trim(field.substr(colon + 1)));
    }

    const auto connection = request.Header("connection");
    // HTTP/1.1 keeps the connection unless "close" is listed; HTTP/1.0 keeps it only when
    // "keep-alive" is listed.
    request.KeepAlive = request.Minor == 1 ? !(connection && HasToken(*connection, "close"))
                                           : (connection && HasToken(*connection, "keep-alive"));
    if (request.Header("transfer-encoding"))
        request.HasBody = true;
    // Two lengths, even equal ones, may be read differently by a proxy in front: one request
    // for it could be two for us.
    if (std::count_if(request.Headers.begin(), request.Headers.end(),
                      [](const auto& h) { return h.first == "content-length"; }) > 1)
        return 400;
    if (const auto length = request.Header("content-length")) {
        if (length->empty() || !std::all_of(length->begin(), length->end(),
                                            [](char c) { return c >= '0' && c <= '9'; }))
            return 400;
        // The digits are never converted, so a length of any size cannot overflow: "000" gives
        // false, "0010" gives true.
        request.HasBody = length->find_first_not_of('0') != std::string_view::npos;
    }
    return 0;
}

std::string PercentDecode(std::string_view text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The test needs both hex digits inside the text: "%41" becomes "A", while "%4" at the end
        // or "%zz" stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
            i += 2;
        } else if (plusIsBlank && text[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace tsv::server
