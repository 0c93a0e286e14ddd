#pragma once

#include "model/Modules.h"
#include "platform/FileReplace.h"

namespace tsv {

// The partial downloads an earlier run kept beside the module's files (PartialDownload.h) that
// this run wants, for the same server path, size and date as the module's files list and with a
// record written within kKeptPartialMaxAgeSeconds, are offered to `staged` to go on from. Every
// other staged copy beneath the module's folder goes, with its record.
void OfferKeptPartials(const TProg& prog, platform::TStagedBatch& staged);

} // namespace tsv
