// The run dialog as a window: the dialog facility and the open-file chooser over Qt Widgets,
// and the dialog program made of them.
#pragma once

#include <QLabel>
#include <QStringList>

#include <optional>
#include <string>

#include "frontend/dialog.hpp"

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

// The dialog program: the options of zor76's command line (it is started with the same
// arguments), then the run dialog until Exit. Returns run_dialog's status, or EXIT_USAGE
// (after a line on standard error) for a usage error or when no display can be opened.
int run_dialog_program(int argc, char** argv);

}  // namespace zor::frontend
