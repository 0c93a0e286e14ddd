#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tsv {

// Query keys and values, in order, before encoding.
using TQuery = std::vector<std::pair<std::string, std::string>>;

// Every byte of a server path that a URL path cannot carry as it is becomes %XX; "/" stays a
// separator. "%", "?", "#", "@", ";" and blanks are encoded, so a path can never end the path
// part of a URL.
std::string PercentEncodePath(std::string_view path);

// Everything but letters, digits and "-._~" becomes %XX.
std::string PercentEncodeComponent(std::string_view text);

// A query key or value: only what a query must not carry becomes %XX (blanks, "&", "=", ";",
// "+", "#", "%", "?", control characters and bytes outside ASCII); "!", ":", "/", "@" and the
// like stay as they are, so a report's "!sp!" and "Błąd:" cost no escapes.
std::string PercentEncodeQueryValue(std::string_view text);

// "http://" + serverAddress + "/" + path. The server address (host[:port][/prefix]) comes from
// the settings; one that begins with "https://" (any case) gives an HTTPS URL, and a leading
// "http://" is taken as written. The path is percent-encoded and joined with exactly one "/"
// when it does not begin with one, so nothing in it can change the host or the scheme. An empty
// query adds nothing.
std::string HttpUrl(std::string_view serverAddress, std::string_view path,
                    const TQuery& query = {});

// The server address without a leading "http://" or "https://" (any case): the host that FTP
// reaches when one setting names the server for both protocols.
std::string_view WithoutHttpScheme(std::string_view serverAddress);

// "ftp://" + host + "/" + path. A path beginning with "/" is absolute on the server; any other
// path is relative to the login folder.
std::string FtpUrl(std::string_view host, std::string_view path);

} // namespace tsv
