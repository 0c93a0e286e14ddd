#pragma once

#include <string>

namespace tsv::platform {

// Who and where the computer is, for the run's report. A fact that cannot be had is empty.
struct ComputerFacts {
    std::string Owner;
    std::string Organisation;
    std::string ComputerName;
    std::string UserName;
    std::string Address; // first IPv4 address of the host name, dotted decimal
};

// Owner and organisation come from the registry store when it holds them, else from the user's
// full name in the password database and $ORGANIZATION; the computer from $COMPUTERNAME, else
// the host name; the user from $USERNAME, else $USER.
ComputerFacts GatherComputerFacts();

} // namespace tsv::platform
