#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One HTTP/1.x request head as `serve` reads it: the request line and the header fields.
namespace tsv::server {

// A report travels in the query, so request lines are allowed far beyond the usual 8 KB.
inline constexpr std::size_t kMaxRequestLine = 64 * 1024;
// The header fields after the request line, all together.
inline constexpr std::size_t kMaxHeaderFields = 16 * 1024;

struct THttpRequest {
    std::string Method;
    std::string Target;                                       // as sent, still encoded
    std::string Path;                                         // percent-decoded
    std::vector<std::pair<std::string, std::string>> Query;   // decoded, in order
    std::vector<std::pair<std::string, std::string>> Headers; // names in lower case
    int Minor = 1;                                            // HTTP/1.<Minor>
    bool KeepAlive = true; // the client wants the connection kept
    bool HasBody = false;  // a Content-Length above 0 or a Transfer-Encoding

    // The first header of that (lower-case) name.
    std::optional<std::string_view> Header(std::string_view name) const;
    // The first query value of that key.
    std::optional<std::string_view> Param(std::string_view key) const;
};

// Where the head that starts `buffer` ends (just past the empty line), or nothing yet.
std::optional<std::size_t> FindHeadEnd(std::string_view buffer);

// For a head still incomplete: 0 while it may still fit, else 414 or 431.
int IncompleteHeadStatus(std::string_view buffer);

// Parses a complete head. Returns 0, or the status that refuses it: 400 malformed, 414 request
// line too long, 431 header fields too long, 505 not HTTP/1.x.
int ParseRequestHead(std::string_view head, THttpRequest& request);

// %XX sequences decoded (a broken one stays as it is); with `plusIsBlank`, "+" becomes " " as
// in form-encoded queries.
std::string PercentDecode(std::string_view text, bool plusIsBlank);

} // namespace tsv::server
