#pragma once

#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace tsv {

// The answers a test queues for a kind of box (message box, input box, folder browser), and what
// the boxes answered that way were asked. A box takes a queued answer instead of showing itself.
template <typename TAnswer, typename TAsked> class TScriptedAnswers {
public:
    void Queue(TAnswer answer) { answers_.push_back(std::move(answer)); }

    // The next queued answer, with `asked` recorded; nothing (and nothing recorded) when none
    // is queued: the box is then shown.
    std::optional<TAnswer> Take(TAsked asked) {
        if (answers_.empty())
            return std::nullopt;
        TAnswer answer = std::move(answers_.front());
        answers_.pop_front();
        asked_.push_back(std::move(asked));
        return answer;
    }

    // What was asked so far, oldest first; the record starts again.
    std::vector<TAsked> TakeAsked() { return std::exchange(asked_, {}); }

    void Reset() {
        answers_.clear();
        asked_.clear();
    }

private:
    std::deque<TAnswer> answers_;
    std::vector<TAsked> asked_;
};

} // namespace tsv
