#pragma once

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>

namespace tsv::test {

// Acts on dialogs as they open: the next window shown with one of the objectNames given gets
// the first action queued for that name, run from inside its own (modal) event loop. Waits for
// nothing: the action is queued the moment the window is shown. Installed on the application for
// the object's lifetime.
class ModalDriver : public QObject {
public:
    ModalDriver() { qApp->installEventFilter(this); }
    ~ModalDriver() override { qApp->removeEventFilter(this); }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    void OnShown(const QString& objectName, std::function<void(QWidget*)> act) {
        pending_.push_back({objectName, std::move(act)});
    }
    // Actions still waiting for their window.
    std::size_t Pending() const { return pending_.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return QObject::eventFilter(watched, event);
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow())
            return QObject::eventFilter(watched, event);
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->objectName != widget->objectName())
                continue;
            std::function<void(QWidget*)> act = std::move(it->act);
            pending_.erase(it);
            QPointer<QWidget> target(widget);
            QMetaObject::invokeMethod(
                widget,
                [target, act] {
                    if (target)
                        act(target);
                },
                Qt::QueuedConnection);
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Waiting {
        QString objectName;
        std::function<void(QWidget*)> act;
    };
    std::deque<Waiting> pending_;
};

} // namespace tsv::test
