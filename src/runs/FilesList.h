#pragma once

#include "model/Modules.h"

namespace tsv {

// Turns the entries the comparison chose into the module's download list: a plain entry keeps
// its date and size, a packed one travels with its packed size, and an entry of an unknown
// packing only keeps its name. FilesSize keeps the comparison's total.
void BuildFilesList(TProg& prog);

} // namespace tsv
