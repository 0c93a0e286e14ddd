#include "model/Modules.h"

#include "common/Text.h"

namespace tsv {

TProg& TProgList::Add(std::string name, TProg prog) {
    // Count() is read before the push, so it is the new item's position; try_emplace keeps the
    // first position when a name repeats.
    positions_.try_emplace(ToLower(name), Count());
    items_.push_back({std::move(name), std::make_unique<TProg>(std::move(prog))});
    return *items_.back().prog;
}

int TProgList::IndexOf(std::string_view name) const {
    const auto found = positions_.find(ToLower(name));
    return found == positions_.end() ? -1 : found->second;
}

} // namespace tsv
