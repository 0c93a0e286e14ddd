#pragma once

#include "engine/transfer/TransferResult.h"
#include "model/Reporter.h"

#include <string_view>

namespace tsv {

// When a bound of the transfer (TLimit) ended the fetch of `serverPath`, records the line that
// says so: "Błąd: " when the caller fails with the fetch, "Ostrzeżenie: " when it goes on
// without it. Other failures keep the reactions their callers give them.
void RecordTransferLimit(TReporter& reporter, const TTransferResult& result,
                         std::string_view serverPath, bool fatal);

} // namespace tsv
