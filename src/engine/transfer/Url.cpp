#include "engine/transfer/Url.h"

#include "common/Text.h"

namespace tsv {
namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";

} // namespace

std::string PercentEncodePath(std::string_view path) {
    // Sub-delimiters other than ";" are harmless inside a path and common in file names.
    return PercentEncode(path, [](unsigned char c) {
        return IsUnreserved(c) || c == '/' || c == '!' || c == '$' || c == '&' || c == '\'' ||
               c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == '=' || c == ':';
    });
}

std::string PercentEncodeComponent(std::string_view text) {
    return PercentEncode(text, [](unsigned char c) { return IsUnreserved(c); });
}

std::string_view WithoutHttpScheme(std::string_view serverAddress) {
    if (StartsWithIgnoringCase(serverAddress, kHttps))
        return serverAddress.substr(kHttps.size());
    if (StartsWithIgnoringCase(serverAddress, kHttp))
        return serverAddress.substr(kHttp.size());
    return serverAddress;
}

std::string PercentEncodeQueryValue(std::string_view text) {
    // What a query may carry as it is: the unreserved characters and those sub-delimiters
    // and separators that no query parser splits or decodes at ("&", "=" and ";" split,
    // "+" reads as a blank, "#" ends the query, "%" starts an escape, and a second "?" is
    // refused by some servers, cpp-httplib's among them).
    return PercentEncode(text, [](unsigned char c) {
        static constexpr std::string_view kPlain = "!$'()*,/:@";
        return IsUnreserved(c) || kPlain.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

std::string HttpUrl(std::string_view serverAddress, std::string_view path, const TQuery& query) {
    std::string url(StartsWithIgnoringCase(serverAddress, kHttps) ? kHttps : kHttp);
    url += WithoutHttpScheme(serverAddress);
    if (path.empty() || path.front() != '/')
        url += '/';
    url += PercentEncodePath(path);
    char separator = '?';
    for (const auto& [key, value] : query) {
        url += separator;
        url += PercentEncodeQueryValue(key);
        url += '=';
        url += PercentEncodeQueryValue(value);
        separator = '&';
    }
    return url;
}

std::string FtpUrl(std::string_view host, std::string_view path) {
    std::string url = "ftp://";
    url += host;
    url += '/';
    // An encoded leading "/" is how an FTP URL names a path from the server's root.
    if (!path.empty() && path.front() == '/') {
        url += "%2F";
        path.remove_prefix(1);
    }
    url += PercentEncodePath(path);
    return url;
}

} // namespace tsv
