#include "model/Modules.h"

#include "common/Text.h"

namespace tsv {

TProg& TProgList::Add(std::string name, TProg prog) {
    items_.push_back({std::move(name), std::make_unique<TProg>(std::move(prog))});
    return *items_.back().prog;
}

int TProgList::IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (SameTextIgnoringCase(items_[i].name, name))
            return static_cast<int>(i);
    return -1;
}

} // namespace tsv
