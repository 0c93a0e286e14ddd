#pragma once

#include "support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tsv::test {

// tinyproxy on 127.0.0.1 (free port) in the foreground, asking for a Basic login, logging every
// request; the process is ended when the object goes away. Its files live in `workDir`.
class TinyProxy {
public:
    TinyProxy(const std::filesystem::path& workDir, std::string user, std::string password);

    int Port() const { return port_; }
    // The proxy's log so far.
    std::string Log() const;

private:
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

} // namespace tsv::test
