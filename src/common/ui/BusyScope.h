#pragma once

namespace tsv {

// Marks a step of a window as running for the scope's lifetime. A second step that tries to
// enter while one runs (a click processed from inside the first one) is refused.
class TBusyScope {
public:
    explicit TBusyScope(bool& busy) : busy_(busy), entered_(!busy) { busy_ = true; }
    ~TBusyScope() {
        if (entered_)
            busy_ = false;
    }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

    // False when another step was already running: do nothing then.
    explicit operator bool() const { return entered_; }

private:
    bool& busy_;
    bool entered_;
};

} // namespace tsv
