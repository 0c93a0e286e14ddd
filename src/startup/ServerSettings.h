#pragma once

#include "engine/transfer/Transfer.h"
#include "model/Reporter.h"
#include "model/Settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace tsv {

inline constexpr std::string_view kBadProxyPortWarning =
    "Ostrzeżenie: Nieprawidłowy port serwera proxy!";

// The proxy port of `text`: decimal digits only (blanks around them allowed), 1 to 65535;
// nothing for any other text, an empty one included.
std::optional<int> ParseProxyPort(std::string_view text);

// Character i (from 1) of the result is character i of `text` with its 16-bit code XORed with
// i. Its own inverse: the same function scrambles a value for the configuration file. Works on
// UTF-16 code units of UTF-8 text; a lone surrogate that this produces is kept in the 3-byte
// form so that unscrambling gives the original back.
std::string UnscrambleText(std::string_view text);

// Applies the server settings to the clients: UpdateServer 1 (Server1HTTP, Server1FTP and the
// scrambled Server1FTPUser/Pass), 2 (Server2Host for both protocols, Server2FTPUser/Pass) or 3
// (UpdateServerHTTP, UpdateServerFTP, UpdateServerFTPUser/Pass); any other value changes no
// endpoint. A leading "https://" of Server2Host concerns HTTP only. HTTPS servers are verified
// against CAFile when it is set. The FTP passive mode follows UpdateServerPassive. With UseServer
// the HTTP client's proxy becomes Adres:Port, with the login Nazwa/Haslo when Autoryzacja is set
// (without it the proxy login is switched off and the stored name and password are kept); without
// UseServer the proxy is left as it is. FTP never goes through the proxy. A Port that is not a
// number from 1 to 65535 records kBadProxyPortWarning, turns the HTTP proxy off and returns false.
bool SetServer(const TSettings& s, TTransfer& transfer, TReporter& reporter);

} // namespace tsv
