/*
 * Writes status, messages and a progress bar to stderr for runs without a display, and prints
 * nothing at all when not writing to a terminal. The bar is redrawn in place with a carriage
 * return, and only when its whole percent changes. Messages and status lines first finish an open
 * bar line with a newline. Ask prints nothing and returns the answer the caller gave for an
 * unattended run.
 */
#include "startup/HeadlessUi.h"

#include <algorithm>
#include <cstdio>

namespace tsv {

HeadlessUi::HeadlessUi(bool toTerminal) : toTerminal_(toTerminal) {}

// DrawGauge leaves the cursor at the end of the bar line, so the next text needs a newline before
// it.
void HeadlessUi::EndGaugeLine() {
    if (gaugeOnLine_) {
        std::fputc('\n', stderr);
        gaugeOnLine_ = false;
    }
}

void HeadlessUi::ShowMessage(std::string_view text, std::string_view caption, TMsgIcon) {
    if (!toTerminal_)
        return;
    EndGaugeLine();
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
}

bool HeadlessUi::Ask(std::string_view, std::string_view, TAskButtons, TMsgIcon,
                     bool unattendedAnswer) {
    return unattendedAnswer;
}

void HeadlessUi::SetStatus(std::string_view text) {
    if (!toTerminal_)
        return;
    EndGaugeLine();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void HeadlessUi::SetVersionLine(std::string_view text) {
    if (!toTerminal_)
        return;
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void HeadlessUi::ShowGauge(std::int64_t maxKb) {
    gaugeVisible_ = true;
    gaugeMax_ = maxKb;
    gaugePos_ = 0;
    // Setting -1 forces the first draw, because no real percent equals it.
    lastPercent_ = -1;
    DrawGauge();
}

void HeadlessUi::SetGaugePosition(std::int64_t kb) {
    gaugePos_ = kb;
    // Positions set while the bar is hidden are stored but not drawn.
    if (gaugeVisible_)
        DrawGauge();
}

void HeadlessUi::HideGauge() {
    gaugeVisible_ = false;
    gaugePos_ = 0;
    EndGaugeLine();
}

void HeadlessUi::DrawGauge() {
    if (!toTerminal_)
        return;
    const int percent =
        gaugeMax_ <= 0
            ? 100
            : static_cast<int>(std::clamp<std::int64_t>(gaugePos_ * 100 / gaugeMax_, 0, 100));
    if (percent == lastPercent_)
        return; // redraw only when the bar changes
    lastPercent_ = percent;
    constexpr int width = 40;
    const int filled = percent * width / 100;
    // %.*s takes the first `filled` characters of the 40 hashes, and %*s pads the rest with
    // spaces.
    std::fprintf(stderr, "\r[%.*s%*s] %3d%% (%lld KB)", filled,
                 "########################################", width - filled, "", percent,
                 static_cast<long long>(gaugePos_));
    gaugeOnLine_ = true;
}

} // namespace tsv
