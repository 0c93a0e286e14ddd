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

// The host name (gethostname); empty when it cannot be had.
std::string HostName();

// Whether the password database (NSS: files, LDAP...) knows the account: 0 when it does,
// ENOENT when it does not, else the error of the look-up.
int LookUpAccount(const std::string& name);

} // namespace tsv::platform
