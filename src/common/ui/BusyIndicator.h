#pragma once

#include <QTimer>
#include <QWidget>

namespace tsv {

// A ring of dots that turns while work goes on: the windows' sign that the program is busy.
// It turns only while running and visible; a stopped indicator hides itself.
class TBusyIndicator : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBusyIndicator)

public:
    explicit TBusyIndicator(QWidget* parent = nullptr);
    ~TBusyIndicator() override = default;

    void Start();
    void Stop();
    bool Running() const { return timer_.isActive(); }

    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

} // namespace tsv
