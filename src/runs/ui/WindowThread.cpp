#include "runs/ui/WindowThread.h"

#include "common/ui/Guarded.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <utility>

namespace tsv {

void TQtWindowThread::Wake() {
    // By name: nothing of the waking thread travels with the event (the work hands its data over
    // under its own lock).
    QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

bool TQtWindowThread::IsCurrent() const {
    return QThread::currentThread() == thread();
}

void TQtWindowThread::Drain() {
    if (drain_)
        Guarded(nullptr, drain_);
}

bool RunBesideWindow(TBackgroundWork& background, std::function<void()> work) {
    QEventLoop loop;
    std::exception_ptr failure;
    bool ended = false;
    background.Start(std::move(work), [&](std::exception_ptr thrown) {
        failure = std::move(thrown);
        ended = true;
        loop.quit();
    });
    if (!ended)
        loop.exec();
    if (!ended) {
        background.Shutdown();
        return false;
    }
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

} // namespace tsv
