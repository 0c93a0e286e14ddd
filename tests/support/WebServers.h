#pragma once

#include "support/ChildProcess.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace tsv::test {

// The installed PHP command line, php-fpm and nginx; empty when missing.
std::string PhpBinary();
std::string PhpFpmBinary();
std::string NginxBinary();

// PHP's built-in web server on a free loopback port, serving `docroot`, with `env` added to its
// environment. Its log (and the scripts' error_log lines) goes to Log().
class PhpBuiltinServer {
public:
    PhpBuiltinServer(const std::filesystem::path& docroot,
                     const std::map<std::string, std::string>& env);
    ~PhpBuiltinServer();
    PhpBuiltinServer(const PhpBuiltinServer&) = delete;
    PhpBuiltinServer& operator=(const PhpBuiltinServer&) = delete;
    int Port() const { return port_; }
    std::string Log() const;

private:
    std::string logPath_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// php-fpm and nginx started with their own configuration and files under `work`: nginx listens
// on a free loopback port with `serverBody` inside its server block, and PHP is reached as the
// upstream "tessivane_php".
class NginxWithPhpFpm {
public:
    NginxWithPhpFpm(const std::filesystem::path& work, const std::string& serverBody);
    ~NginxWithPhpFpm();
    NginxWithPhpFpm(const NginxWithPhpFpm&) = delete;
    NginxWithPhpFpm& operator=(const NginxWithPhpFpm&) = delete;
    int Port() const { return port_; }
    // nginx's error log, which also holds what the PHP scripts wrote with error_log.
    std::string ErrorLog() const;

private:
    std::filesystem::path work_;
    std::unique_ptr<ChildProcess> fpm_;
    std::unique_ptr<ChildProcess> nginx_;
    int port_ = 0;
};

} // namespace tsv::test
