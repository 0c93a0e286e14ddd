/*
 * Collects owner, organisation, computer, user and address facts, preferring the registry store's
 * CurrentVersion values and falling back to the password database, the environment and the host
 * name. The host name is read once and serves both as the computer-name fallback and for the IPv4
 * look-up.
 */
#include "platform/HostFacts.h"

#include "platform/Environment.h"
#include "platform/Registry.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tsv::platform {

namespace {

constexpr const char* kHklm = "HKEY_LOCAL_MACHINE";
constexpr const char* kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string FullUserName() {
    const passwd* pw = ::getpwuid(::getuid());
    if (pw == nullptr || pw->pw_gecos == nullptr)
        return {};
    std::string gecos = pw->pw_gecos;
    // GECOS parts are comma-separated with the full name first: "Ann Lee,Room 4" gives "Ann Lee";
    // with no comma, npos keeps the whole field.
    return gecos.substr(0, gecos.find(','));
}

std::string FirstIPv4(const std::string& host) {
    if (host.empty())
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    return ok ? std::string(text) : std::string();
}

// A stored string, less a terminating zero or line end; nullopt when the value is missing.
std::optional<std::string> StringValue(const char* value) {
    auto text = ReadRegistryValue(kHklm, kCurrentVersion, value);
    while (text && !text->empty() &&
           (text->back() == '\0' || text->back() == '\n' || text->back() == '\r'))
        text->pop_back();
    return text;
}

} // namespace

std::string HostName() {
    char name[256] = {};
    // Passing one byte less keeps the zeroed last byte a terminator even when a long name is
    // truncated without one.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

int LookUpAccount(const std::string& name) {
    std::vector<char> buf(16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = ::getpwnam_r(name.c_str(), &entry, buf.data(), buf.size(), &found);
        // The buffer grows fourfold, from 16 KiB up to 1 MiB; an ERANGE at 1 MiB falls through and
        // is returned as the error.
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 4);
            continue;
        }
        if (found != nullptr)
            return 0;
        // Some NSS modules report a missing name as an error rather than as no entry.
        return rc == 0 || rc == ENOENT || rc == ESRCH ? ENOENT : rc;
    }
}

ComputerFacts GatherComputerFacts() {
    ComputerFacts f;
    // value_or's argument is evaluated before the call, so the fallback is read even when the
    // registry holds the value.
    f.Owner = StringValue("RegisteredOwner").value_or(FullUserName());
    f.Organisation = StringValue("RegisteredOrganization").value_or(GetEnvOr("ORGANIZATION"));
    const std::string host = HostName();
    f.ComputerName = GetEnvOr("COMPUTERNAME", host);
    f.UserName = GetEnv("USERNAME").value_or(GetEnvOr("USER"));
    f.Address = FirstIPv4(host);
    return f;
}

} // namespace tsv::platform
