#include "formats/Fields.h"

namespace tsv {

std::string_view TakeField(std::string_view& rest) {
    const auto sep = rest.find(';');
    if (sep == std::string_view::npos)
        return {};
    const std::string_view field = rest.substr(0, sep);
    rest.remove_prefix(sep + 1);
    return field;
}

} // namespace tsv
