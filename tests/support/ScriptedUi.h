#pragma once

#include "model/UserInterface.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tsv::test {

// Records everything shown and replays queued answers to questions (the unattended answer when
// the queue is empty).
class ScriptedUi : public TUserInterface {
public:
    struct Message {
        std::string text;
        std::string caption;
        TMsgIcon icon;
    };

    void ShowMessage(std::string_view text, std::string_view caption, TMsgIcon icon) override {
        messages.push_back({std::string(text), std::string(caption), icon});
    }
    bool AskYesNo(std::string_view text, std::string_view caption, bool unattendedAnswer) override {
        questions.emplace_back(text);
        questionCaptions.emplace_back(caption);
        if (answers.empty())
            return unattendedAnswer;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void SetStatus(std::string_view text) override { statuses.emplace_back(text); }
    void SetVersionLine(std::string_view text) override { versionLine = text; }
    void ShowGauge(std::int64_t maxKb) override {
        gaugeVisible = true;
        gaugeMax = maxKb;
    }
    void SetGaugePosition(std::int64_t kb) override { gaugePositions.push_back(kb); }
    void HideGauge() override { gaugeVisible = false; }
    void ProcessEvents() override { ++processEventsCalls; }

    std::vector<Message> messages;
    std::vector<std::string> questions;
    std::vector<std::string> questionCaptions;
    std::deque<bool> answers;
    std::vector<std::string> statuses;
    std::string versionLine;
    bool gaugeVisible = false;
    std::int64_t gaugeMax = 0;
    std::vector<std::int64_t> gaugePositions;
    int processEventsCalls = 0;
};

} // namespace tsv::test
