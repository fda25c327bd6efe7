#pragma once

// The window that says the program is ending while the work it stopped
// comes to its end: a scan letting go of the device, a copy removing the
// file it had begun. It asks nothing and goes with the process.

#include "TCImageWindow.h"

class QLabel;

class EndingNotice : public TCImageWindow {
    Q_OBJECT
public:
    explicit EndingNotice(QWidget* parent = nullptr);

    QLabel* text() const { return text_; }

private:
    QLabel* text_;
};
