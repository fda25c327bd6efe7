#pragma once

// The offer of a deep scan that the results window shows in an attached
// bubble: a line of note with the words "Deep Scan" set larger, and a close
// button.

#include <QWidget>

class QLabel;
class QPushButton;

class KvDeepScanViewController : public QWidget {
    Q_OBJECT

public:
    // One line of the note: low enough to fit between the menus of the
    // window's title bar and the buttons of its strip.
    static constexpr int kHeight = 22;

    explicit KvDeepScanViewController(QWidget* parent = nullptr);

    // Shows the program's note with its emphasis.
    void setTextFiled();
    // Shows `note` with "Deep Scan" emphasised; without those words the
    // label keeps the text it had. The view is as wide as its line.
    void setTextFiled(const QString& note);
    void closeButtonAction();

    QLabel* deepScanNodeLabel() const { return deepScanNodeLabel_; }
    QPushButton* closeButton() const { return closeButton_; }

signals:
    // The close button was pressed: the pop-up should go.
    void popupViewHidden();

private:
    void fitToNote();

    QLabel* deepScanNodeLabel_;
    QPushButton* closeButton_;
};
