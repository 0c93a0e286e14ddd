/*
 * Turns HTTP/1.1 responses for one connection into bytes and sends them without blocking.
 * PrepareReply or PrepareRefusal fill Out with the status line and headers, and either append an
 * in-memory body or take over a file descriptor for it. SendPending then drains Out with send and
 * the file with sendfile. It returns Blocked when the socket is full, so the caller waits until
 * the socket is writable and calls it again. The connection counts itself in a shared counter for
 * its lifetime.
 */
#include "HttpConnection.h"

#include "HttpServer.h"

#include <algorithm>
#include <cerrno>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tsv::server {

// Closes the body file unless PrepareReply has taken it over by setting File to -1.
THttpResponse::~THttpResponse() {
    if (File >= 0)
        ::close(File);
}

// A status code not listed gets "Unknown".
std::string_view StatusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 414:
        return "URI Too Long";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    case 507:
        return "Insufficient Storage";
    default:
        return "Unknown";
    }
}

// Incremented here and decremented in the destructor, so `open` counts the live connections.
THttpConnection::THttpConnection(int fd, std::string peer, std::atomic<std::size_t>& open)
    : Fd(fd), Peer(std::move(peer)), open_(open) {
    ++open_;
}

THttpConnection::~THttpConnection() {
    if (BodyFile >= 0)
        ::close(BodyFile);
    ::close(Fd);
    --open_;
}

void THttpConnection::PrepareReply(const THttpRequest& request, THttpResponse& response) {
    // For HEAD the length is still that of the full body, though no body follows.
    const std::uint64_t length = response.File >= 0 ? response.Length : response.Body.size();
    Out = "HTTP/1.1 ";
    Out.append(std::to_string(response.Status)).append(" ").append(StatusText(response.Status));
    Out.append("\r\nContent-Type: ").append(response.ContentType);
    Out.append("\r\nContent-Length: ").append(std::to_string(length)).append("\r\n");
    for (const auto& [name, value] : response.Headers)
        Out.append(name).append(": ").append(value).append("\r\n");
    // HTTP/1.0 closes by default, so keep-alive must be said there; HTTP/1.1 keeps the connection
    // open without a header.
    if (CloseAfter)
        Out += "Connection: close\r\n";
    else if (request.Minor == 0)
        Out += "Connection: keep-alive\r\n";
    Out += "\r\n";
    OutSent = 0;
    if (request.Method == "HEAD")
        return;
    if (response.File >= 0) {
        // Moving the descriptor here and setting response.File to -1 keeps the response's
        // destructor from closing it; the connection closes it once the body is sent.
        BodyFile = response.File;
        response.File = -1;
        BodyOffset = static_cast<off_t>(response.Offset);
        BodyLeft = response.Length;
    } else {
        Out += response.Body;
    }
}

// A refusal has no body and always ends the connection.
void THttpConnection::PrepareRefusal(int status) {
    CloseAfter = true;
    Out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(StatusText(status)) +
          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    OutSent = 0;
}

THttpConnection::TSend THttpConnection::SendPending() {
    while (OutSent < Out.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. MSG_MORE, while a
        // file body is still to come, lets the head go out together with the body.
        const auto n = ::send(Fd, Out.data() + OutSent, Out.size() - OutSent,
                              MSG_NOSIGNAL | (BodyLeft > 0 ? MSG_MORE : 0));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? TSend::Blocked : TSend::Failed;
        OutSent += static_cast<std::size_t>(n);
    }
    while (BodyLeft > 0) {
        const auto n =
            ::sendfile(Fd, BodyFile, &BodyOffset,
                       static_cast<std::size_t>(std::min<std::uint64_t>(BodyLeft, 1u << 20)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? TSend::Blocked : TSend::Failed;
        if (n == 0)
            return TSend::Failed; // the file shrank: end the connection rather than send garbage
        BodyLeft -= static_cast<std::uint64_t>(n);
    }
    // Clears the state for the next response and closes the body file that was sent.
    Out.clear();
    OutSent = 0;
    if (BodyFile >= 0) {
        ::close(BodyFile);
        BodyFile = -1;
    }
    return TSend::Done;
}

} // namespace tsv::server
