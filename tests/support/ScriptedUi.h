/*
 * Implements the user interface for tests. Each call records its arguments in a public field, and
 * calls that need an answer pop the front of a matching queue through Take. Tests fill the queues
 * before the run and read the records afterwards.
 */
#pragma once

#include "model/UserInterface.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tsv::test {

// Records everything shown and replays queued answers to questions and dialogs (the unattended
// answer, or nobody there, when a queue is empty).
class ScriptedUi : public TUserInterface {
public:
    struct Message {
        std::string text;
        std::string caption;
        TMsgIcon icon;
    };
    struct Question {
        std::string text;
        std::string caption;
        TAskButtons buttons;
        TMsgIcon icon;
    };
    struct InstallDirOffer {
        std::string found;
        bool foundExists;
        std::string pickerStart;
    };

    void ShowMessage(std::string_view text, std::string_view caption, TMsgIcon icon) override {
        messages.push_back({std::string(text), std::string(caption), icon});
    }
    // The text goes into questions, the caption into questionCaptions and everything into asked,
    // so the three grow together; an empty answers queue gives the unattended answer.
    bool Ask(std::string_view text, std::string_view caption, TAskButtons buttons, TMsgIcon icon,
             bool unattendedAnswer) override {
        questions.emplace_back(text);
        questionCaptions.emplace_back(caption);
        asked.push_back({std::string(text), std::string(caption), buttons, icon});
        return Take(answers, unattendedAnswer);
    }
    // Gives the same fixed answer every time and takes nothing from answers.
    bool AskInteractive() override {
        ++interactivePrompts;
        return interactiveAnswer;
    }
    std::optional<bool> ConfigureModules(TProgList& modules) override {
        ++moduleDialogs;
        // When moduleDialog is unset, nullopt is returned, which is how nobody answering is
        // reported.
        if (moduleDialog)
            return moduleDialog(modules);
        return std::nullopt;
    }
    TInstallDirChoice ChooseInstallDir(const std::string& found, bool foundExists,
                                       const std::string& pickerStart) override {
        installDirOffers.push_back({found, foundExists, pickerStart});
        // An empty queue gives TInstallDirChoice{true, {}}.
        return Take(installDirChoices, TInstallDirChoice{true, {}});
    }
    std::optional<std::string> BrowseForFolder(std::string_view text,
                                               const std::string& start) override {
        browsed.push_back({std::string(text), start});
        // An empty queue gives nullopt.
        return Take(browserAnswers, std::optional<std::string>());
    }
    void SetStatus(std::string_view text) override { statuses.emplace_back(text); }
    void SetVersionLine(std::string_view text) override { versionLine = text; }
    // Earlier gaugePositions are kept, so a test sees the positions of every gauge shown.
    void ShowGauge(std::int64_t maxKb) override {
        gaugeVisible = true;
        gaugeMax = maxKb;
    }
    void SetGaugePosition(std::int64_t kb) override { gaugePositions.push_back(kb); }
    void HideGauge() override { gaugeVisible = false; }
    void ProcessEvents() override {
        ++processEventsCalls;
        if (onProcessEvents)
            onProcessEvents();
    }
    void SetWhileWaiting(const std::function<bool()>& work) override { whileWaiting = work; }

    // Runs on every ProcessEvents (a window's event that throws, say).
    std::function<void()> onProcessEvents;
    // What the run keeps moving while a question of a person's would wait (answers here come at
    // once, so nothing calls it but the test).
    std::function<bool()> whileWaiting;
    std::vector<Message> messages;
    std::vector<std::string> questions;
    std::vector<std::string> questionCaptions;
    std::vector<Question> asked;
    // Consumed front first, one per Ask.
    std::deque<bool> answers;
    bool interactiveAnswer = false;
    int interactivePrompts = 0;
    // The module dialog's work and answer; unset: nobody can answer it.
    std::function<std::optional<bool>(TProgList&)> moduleDialog;
    int moduleDialogs = 0;
    std::vector<InstallDirOffer> installDirOffers;
    std::deque<TInstallDirChoice> installDirChoices;
    std::vector<std::pair<std::string, std::string>> browsed; // text, start
    std::deque<std::optional<std::string>> browserAnswers;
    std::vector<std::string> statuses;
    std::string versionLine;
    bool gaugeVisible = false;
    std::int64_t gaugeMax = 0;
    std::vector<std::int64_t> gaugePositions;
    int processEventsCalls = 0;

private:
    // Returns whenEmpty for an empty queue; otherwise the front is moved out and removed.
    template <typename T> static T Take(std::deque<T>& queue, T whenEmpty) {
        if (queue.empty())
            return whenEmpty;
        T a = std::move(queue.front());
        queue.pop_front();
        return a;
    }
};

} // namespace tsv::test
