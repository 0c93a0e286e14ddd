/*
 * A spinner of 12 dots. Start shows the widget and runs a timer whose every 80 ms tick advances
 * step_ modulo 12 and requests a repaint, so one full turn takes 960 ms. Each paint draws the dots
 * around the widget's centre, fading by how far each lags behind step_. Stop halts the timer and
 * hides the widget.
 */
#include "common/ui/BusyIndicator.h"

#include <QPainter>
#include <algorithm>

namespace tsv {
namespace {

constexpr int kDots = 12;

} // namespace

TBusyIndicator::TBusyIndicator(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kDots;
        update();
    });
}

void TBusyIndicator::Start() {
    show();
    timer_.start();
}

void TBusyIndicator::Stop() {
    timer_.stop();
    hide();
}

void TBusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    // With the default 48 px side, each dot is 6 px wide and sits 1 px inside the top edge before
    // rotation.
    const double dot = side / 8.0;
    painter.translate(width() / 2.0, height() / 2.0);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < kDots; ++i) {
        // The dot at the current step is the darkest; the ones behind it fade out.
        const int age = (step_ - i + kDots) % kDots;
        QColor colour(0x1f, 0x4e, 0x8c);
        // Alpha runs from 1.0 at age 0 down to 1 − 11/14 ≈ 0.21 at age 11, so even the oldest dot
        // stays faintly visible.
        colour.setAlphaF(1.0 - age / static_cast<double>(kDots + 2));
        painter.setBrush(colour);
        painter.save();
        painter.rotate(360.0 * i / kDots);
        painter.drawEllipse(QRectF(-dot / 2, -side / 2.0 + 1, dot, dot));
        painter.restore();
    }
}

} // namespace tsv
