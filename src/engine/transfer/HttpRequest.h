#pragma once

// The transfer layer's own: only engine/transfer/*.cpp include this header.

#include "engine/transfer/CurlInternal.h"

#include <memory>
#include <string>

namespace tsv {

// Sets up `session`'s handle for a GET of `url` (fixed headers, the proxy, the CA file) and,
// after the transfer, turns a reply of another status than 2xx into a failure. It must stay
// where it is while the transfer runs: libcurl reports the reply's header lines to it.
class THttpRequest {
public:
    THttpRequest(TCurlSession& session, const std::string& url, const THttpProxy& proxy,
                 const std::string& caFile, const TContinuation& continuation = {});
    THttpRequest(const THttpRequest&) = delete;
    THttpRequest& operator=(const THttpRequest&) = delete;
    ~THttpRequest() = default;

    // The request's result from the transfer's: the status line of a reply that is not 2xx; a
    // last, forced progress event after a success. What the sink holds after a failure is the
    // caller's to drop or to continue.
    TTransferResult Finish(TTransferResult result, TTransferSink& sink);
    // The reply's validator: its strong ETag, else its Last-Modified; empty without either.
    std::string Validator() const;

    // What the header callback learns about the response.
    struct THeaderState {
        TCurlSession& Session;
        std::string StatusLine;
    };

private:
    struct TSlistDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    // Says what a reply of `status` means for a person (TCause).
    void DescribeStatus(TTransferResult& result, long status) const;

    TCurlSession& session_;
    THeaderState header_;
    bool viaProxy_;
    std::unique_ptr<curl_slist, TSlistDeleter> headers_;
};

} // namespace tsv
