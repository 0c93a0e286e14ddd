#pragma once

#include "engine/transfer/FtpClient.h"
#include "engine/transfer/HttpClient.h"
#include "engine/transfer/TransferResult.h"

#include <string>
#include <string_view>

namespace tsv {

// Where a transfer went: the server's address as configured (HTTP: host[:port][/prefix], with
// "https://" when so; FTP: host[:port]) and the HTTP proxy it went through, if any.
struct TTransferPlace {
    std::string Server;
    THttpProxy Proxy; // Enabled false: straight to the server (always for FTP)
};

// What a failed transfer ran into, in Polish and naming the address, for the "Przyczyna: " line
// that follows the failure's own line: "serwer 127.0.0.1:8080 odmówił połączenia". No text of the
// transfer library reaches it.
std::string TransferCause(const TTransferResult& result, const TTransferPlace& place);

// Where the client's requests go.
TTransferPlace PlaceOf(const THttpClient& client);
TTransferPlace PlaceOf(const TFtpClient& client);

// Why a certificate was not accepted: "wygasł", ...
std::string CertificateCause(TCertificateProblem problem);

} // namespace tsv
