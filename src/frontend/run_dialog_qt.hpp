// The run dialog as a window: the dialog facility and the open-file chooser over Qt Widgets.
#pragma once

#include <QLabel>
#include <QStringList>

#include <optional>
#include <string>

#include "frontend/dialog.hpp"
#include "frontend/dialog_abi.hpp"

namespace zor::frontend {

// A static text as the resource's dialog system draws it: plain text, broken between words
// and, where a word is longer than a line (a file name), inside the word, so that the whole
// text shows as long as its lines fit the control's height.
class StaticText : public QLabel {
public:
    StaticText(const QString& text, QWidget* parent);
    // The text as it is laid out in the control now, one entry per line.
    QStringList lines() const;
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Both need a QApplication.
class QtDialogFacility : public DialogFacility {
public:
    std::unique_ptr<Dialog> create(int resource_id) override;
};

class QtFileChooser : public FileChooser {
public:
    std::optional<std::string> choose(const OpenFileRequest& request) override;
};

// The facility and the chooser as the window system handed to the program: C functions that
// never throw. Needs a QApplication.
class QtWindowSystem {
public:
    QtWindowSystem();
    QtWindowSystem(const QtWindowSystem&) = delete;
    QtWindowSystem& operator=(const QtWindowSystem&) = delete;
    const ZorDialogWindow& window() const { return window_; }
    QtDialogFacility& facility() { return facility_; }
    QtFileChooser& chooser() { return chooser_; }

private:
    QtDialogFacility facility_;
    QtFileChooser chooser_;
    ZorDialogWindow window_;
};

// The module's entry: opens the display and runs the host's dialog over the window until
// Exit. Returns what the host returns, or 2 (after a line on standard error) when no display
// can be opened.
int run_dialog_app(int argc, char** argv, const ZorDialogHost& host);

}  // namespace zor::frontend
