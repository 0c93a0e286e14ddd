/*
 * Turns the stored settings into settings for the transfer clients. SetServer picks the HTTP
 * address and FTP login by UpdateServer, unscrambles the stored FTP user and password with
 * UnscrambleText, sets the CA file and, with UseServer, builds the HTTP proxy from a port checked
 * by ParseProxyPort. UnscrambleText splits UTF-8 into 16-bit units with ToUnits, XORs each unit
 * with its 1-based position, and joins them again with FromUnits and AppendUtf8. The splitting and
 * joining accept lone surrogates, so a scrambled value can make the round trip.
 */
#include "startup/ServerSettings.h"

#include "common/Text.h"
#include "engine/transfer/Url.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tsv {
namespace {

// UTF-8 to UTF-16 code units. Lone surrogates in their 3-byte form are accepted, so that a
// scrambled value survives the trip; a byte that starts no sequence stands for itself.
std::vector<std::uint16_t> ToUnits(std::string_view text) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length. A continuation byte (10xxxxxx) or a byte of
        // 0xF8 and above gives 0, so it is not valid as a start.
        int length = b < 0x80           ? 1
                     : (b >> 5) == 0x6  ? 2
                     : (b >> 4) == 0xE  ? 3
                     : (b >> 3) == 0x1E ? 4
                                        : 0;
        // A sequence cut off by the end of the text, or one with a byte that is not 10xxxxxx, is
        // not decoded. Its lead byte becomes one unit with the same value.
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            units.push_back(b);
            ++i;
            continue;
        }
        // Example: 0xC3 0xA9 has length 2, so cp = (0xC3 & 0x1F) << 6 | (0xA9 & 0x3F) = 0x03 << 6
        // | 0x29 = 0xE9.
        std::uint32_t cp = length == 1   ? b
                           : length == 2 ? b & 0x1F
                           : length == 3 ? b & 0x0F
                                         : b & 0x07;
        for (int k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // Above the BMP the code point becomes a surrogate pair. Example: 0x1F600 - 0x10000 =
        // 0xF600, so the units are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(cp));
        }
        i += length;
    }
    return units;
}

// Encodes one code point in 1 to 4 bytes by range. Example: 0xE9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string FromUnits(const std::vector<std::uint16_t>& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint16_t u = units[i];
        // Only a high surrogate directly followed by a low one is joined: 0xD83D, 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is below 0x10000, so
        // AppendUtf8 writes it in the 3-byte form.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

} // namespace

std::optional<int> ParseProxyPort(std::string_view text) {
    text = Trim(text);
    // Five digits at most keeps port inside int before the range check. "65536" passes the length
    // check and is rejected by the range check. "0" and "" are rejected too.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

std::string UnscrambleText(std::string_view text) {
    std::vector<std::uint16_t> units = ToUnits(text);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<std::uint16_t>(units[i] ^ static_cast<std::uint16_t>(i + 1));
    return FromUnits(units);
}

bool SetServer(const TSettings& s, TTransfer& transfer, TReporter& reporter) {
    // Starts from the client's current login, so any field not set below keeps its value.
    TFtpLogin login = transfer.IdFTP.Login();
    bool known = true;
    switch (s.UpdateServer) {
    case 1:
        transfer.IdHTTP.SetServerAddress(s.Server1HTTP);
        login.Host = s.Server1FTP;
        login.User = UnscrambleText(s.Server1FTPUser);
        login.Password = UnscrambleText(s.Server1FTPPass);
        break;
    case 2:
        // One host serves both protocols; "https://" in front of it concerns HTTP only.
        transfer.IdHTTP.SetServerAddress(s.Server2Host);
        login.Host = std::string(WithoutHttpScheme(s.Server2Host));
        login.User = UnscrambleText(s.Server2FTPUser);
        login.Password = UnscrambleText(s.Server2FTPPass);
        break;
    case 3:
        transfer.IdHTTP.SetServerAddress(s.UpdateServerHTTP);
        login.Host = s.UpdateServerFTP;
        login.User = UnscrambleText(s.UpdateServerFTPUser);
        login.Password = UnscrambleText(s.UpdateServerFTPPass);
        break;
    // An unknown server number leaves the HTTP address and the whole FTP login, passive mode
    // included, as they were.
    default:
        known = false;
        break;
    }
    if (known) {
        login.Passive = s.UpdateServerPassive;
        transfer.IdFTP.SetLogin(login);
    }
    // The CA file is set whatever UpdateServer holds.
    transfer.IdHTTP.SetCaFile(s.CAFile);

    if (!s.UseServer)
        return true;
    // Starts from the current proxy. Without Autoryzacja, User and Password keep their earlier
    // values.
    THttpProxy proxy = transfer.IdHTTP.Proxy();
    const std::optional<int> port = ParseProxyPort(s.Port);
    if (!port) {
        // The run goes on without the proxy rather than stopping at start-up.
        proxy.Enabled = false;
        transfer.IdHTTP.SetProxy(proxy);
        reporter.WriteError(kBadProxyPortWarning);
        // The server endpoints set above stay in force even though false is returned.
        return false;
    }
    proxy.Enabled = true;
    proxy.Host = s.Adres;
    proxy.Port = *port;
    proxy.BasicAuth = s.Autoryzacja;
    if (s.Autoryzacja) {
        proxy.User = s.Nazwa;
        proxy.Password = s.Haslo;
    }
    transfer.IdHTTP.SetProxy(proxy);
    return true;
}

} // namespace tsv
