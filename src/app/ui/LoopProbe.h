#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

namespace tsv {

// Measures how long the window's event loop goes without a turn (bench/responsiveness): a timer
// every 5 ms notes the time since its last tick, under the phase the window shows meanwhile (its
// status line). When it goes it writes one line per phase to `reportPath`: "<longest gap in
// ms>\t<99th percentile in ms>\t<gaps over 50 ms>\t<ticks>\t<phase>". Enabled by
// TESSIVANE_LOOP_PROBE=<file>.
class TLoopProbe : public QObject {
    Q_DISABLE_COPY_MOVE(TLoopProbe)

public:
    explicit TLoopProbe(QString reportPath);
    ~TLoopProbe() override;

    // What names the phase of each tick (the status line of the window shown).
    void SetPhase(std::function<QString()> phase) { phase_ = std::move(phase); }

private:
    struct TPhase {
        std::vector<qint64> GapsNs;
    };
    void Tick();

    QString reportPath_;
    std::function<QString()> phase_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    std::map<QString, TPhase> phases_;
};

} // namespace tsv
