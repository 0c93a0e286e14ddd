// What a client sends serve: where a request's head ends, whether an unfinished one is already
// too long, and the request line, header fields and query of a whole one.
#include "FuzzInput.h"
#include "HttpRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv::server;
    const std::string_view bytes = tsv::fuzz::Text(data, size);
    const auto end = FindHeadEnd(bytes);
    if (!end) {
        (void)IncompleteHeadStatus(bytes);
        return 0;
    }
    tsv::fuzz::Check(*end <= bytes.size(), "the head ends within what arrived");
    THttpRequest request;
    if (ParseRequestHead(bytes.substr(0, *end), request) != 0)
        return 0;
    tsv::fuzz::Check(!request.Target.empty() && request.Target.front() == '/',
                     "a request accepted names a path");
    (void)request.Header("range");
    (void)request.Param("filename");
    return 0;
}
