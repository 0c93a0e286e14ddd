#include "engine/transfer/CurlInternal.h"

namespace tsv {

TFailure CategoryOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return TFailure::None;
    case CURLE_INTERFACE_FAILED:
        return TFailure::BindFailure;
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_SEND_ERROR:
        return TFailure::SocketFailure;
    case CURLE_OUT_OF_MEMORY:
        return TFailure::NoMessage;
    default:
        return TFailure::TransferError;
    }
}

TTransferResult ResultOf(CURLcode code, std::string_view errorBuffer) {
    const TFailure failure = CategoryOf(code);
    if (failure == TFailure::None || failure == TFailure::NoMessage)
        return {failure, {}};
    std::string message(errorBuffer);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    if (message.empty())
        message = curl_easy_strerror(code);
    return {failure, std::move(message)};
}

} // namespace tsv
