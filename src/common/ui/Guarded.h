#pragma once

#include <QWidget>
#include <exception>
#include <utility>

namespace tsv {

// Shows an unexpected failure in a box and ends the program with status 1: nothing that throws
// may unwind through Qt's event loop.
[[noreturn]] void FailUnexpectedly(QWidget* parent, const char* what);

// Runs `work` (a slot's body that calls code which may throw); an exception ends the program
// through FailUnexpectedly.
template <typename Work> void Guarded(QWidget* parent, Work&& work) {
    try {
        std::forward<Work>(work)();
    } catch (const std::exception& e) {
        FailUnexpectedly(parent, e.what());
    } catch (...) {
        FailUnexpectedly(parent, "?");
    }
}

} // namespace tsv
