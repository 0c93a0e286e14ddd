#pragma once

#include "runs/BackgroundWork.h"

#include <QObject>
#include <functional>

namespace tsv {

// The window's thread for TBackgroundWork: Qt's event loop of the thread that made this object.
class TQtWindowThread : public QObject, public TWindowThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TQtWindowThread)

public:
    TQtWindowThread() = default;
    ~TQtWindowThread() override = default;

    void SetDrain(std::function<void()> drain) override { drain_ = std::move(drain); }
    void Wake() override;
    bool IsCurrent() const override;

private:
    Q_INVOKABLE void Drain();

    std::function<void()> drain_;
};

// Runs `work` beside the window and keeps the window's event loop going (splash, dialogs the work
// asks for) until it has returned; what it threw is thrown here. When the loop is ended from
// outside first (the application quits), the work is stopped and false returned.
bool RunBesideWindow(TBackgroundWork& background, std::function<void()> work);

} // namespace tsv
