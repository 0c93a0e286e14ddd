#pragma once

#include <string_view>

// The key and the signed text that the signature target checks against: the seeds in
// corpus/MinisignSignature/ are minisign's signatures of this text by this key (made with
// `minisign -G -W` and `minisign -S [-l] -t "file=ModulesList.tsm published=1700000000"`), so
// the fuzzer starts from signatures that verify.
namespace tsv::fuzz {

inline constexpr std::string_view kSeedPublicKey =
    "RWSZkYl3BVhD5KKH9+Nc3kKDV7GMFwi4scouVCvxl4V33PVlH5paeHKW";

inline constexpr std::string_view kSeedSignedText =
    "Vantora;/Tessivane/Vantora/index.tsd;/Tessivane/Vantora/files/;vantora.sh\r\n"
    "Raporty;/Tessivane/Raporty/index.tsd;/Tessivane/Raporty/files/;\r\n";

} // namespace tsv::fuzz
