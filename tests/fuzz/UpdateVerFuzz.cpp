// Update.ver, the server's word on the offered updater.
#include "FuzzInput.h"
#include "formats/UpdateVer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto offered = tsv::ParseUpdateVer(tsv::fuzz::Text(data, size));
    (void)offered;
    return 0;
}
