// Dialog resources made into Qt windows, and the open-file chooser as a QFileDialog.
#include "frontend/run_dialog_qt.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QTreeView>
#include <QtMath>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/job_driver.hpp"
#include "frontend/command_line.hpp"
#include "frontend/program_end.hpp"
#include "frontend/run_dialog.hpp"
#include "frontend/run_files.hpp"

namespace zor::frontend {

namespace {

QString qt_text(std::string_view text)
{
    // The length goes along because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The resource's font where it exists, else the desktop's own at the same size.
QFont dialog_font(const DialogResource& resource)
{
    QString family = qt_text(resource.font);
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive))
        return QFont(family, resource.point_size);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(resource.point_size);
    return font;
}

// Dialog units to pixels the way the platform does it: the horizontal base is the average
// width of the alphabet's letters, rounded; the vertical base the font's height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font)
    {
        QFontMetrics metrics(font);
        int alphabet = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        // The 52 letters divided by 26 give twice the average width, so adding 1 and halving
        // rounds it. An advance of 390 gives 15, then 8, for an average of 7.5.
        base_x_ = (alphabet / 26 + 1) / 2;
        base_y_ = metrics.height();
    }
    // A horizontal unit is a quarter of the base and a vertical one an eighth; the added 2 and 4
    // round to the nearest pixel. With a base of 7, 50 units across are 352 / 4 = 88 pixels.
    int x(int units) const { return (units * base_x_ + 2) / 4; }
    int y(int units) const { return (units * base_y_ + 4) / 8; }

private:
    int base_x_;
    int base_y_;
};

// Escape means control 2 when the dialog has one, as in the resource's own dialog system;
// the window's close box closes the dialog like Exit, except while a run goes on.
class Window : public QDialog {
public:
    using QDialog::QDialog;
    // Set by make_control for the button with ID_CANCEL; while it is null, Escape keeps QDialog's
    // own meaning.
    QPushButton* escape_button = nullptr;
    bool busy = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The close box can arrive in the middle of a run, because QtDialog hands over events
        // then. Ignoring the event keeps the window open under the running job.
        if (busy)
            event->ignore();
        else
            QDialog::closeEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && escape_button) {
            // A disabled button still uses up the key. Passed on to QDialog, Escape would close
            // the dialog.
            if (escape_button->isEnabled())
                escape_button->click();
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

// The text in lines of the given width. A control too low for a second line keeps its text
// on one line, cut at the edge, rather than breaking it into a line that cannot be seen.
void lay_out(QTextLayout& layout, const QString& text, const QFont& font,
             Qt::Alignment alignment, QSize size)
{
    layout.setText(text);
    layout.setFont(font);
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    // With a line spacing of 16, a height of 31 keeps one line and 32 allows wrapping.
    option.setWrapMode(size.height() < 2 * QFontMetrics(font).lineSpacing()
                           ? QTextOption::NoWrap
                           : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width comes first: it decides how much text the line takes, and so its height and
        // where the next line starts.
        line.setLineWidth(size.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

}  // namespace

StaticText::StaticText(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // Otherwise QLabel might take a message or file name with angle brackets for rich text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

QStringList StaticText::lines() const
{
    QTextLayout layout;
    // The same layout and area as in paintEvent, so the lines returned break where the painted
    // ones do.
    lay_out(layout, text(), font(), alignment(), contentsRect().size());
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        lines << text().mid(line.textStart(), line.textLength());
    }
    return lines;
}

int StaticText::heightForWidth(int width) const
{
    QTextLayout layout;
    // The unlimited height makes lay_out choose wrapping; the control's present height could make
    // it choose a single line and hide the height needed.
    lay_out(layout, text(), font(), alignment(), QSize(width, QWIDGETSIZE_MAX));
    return qCeil(layout.boundingRect().height());
}

QSize StaticText::minimumSizeHint() const
{
    return QSize(fontMetrics().averageCharWidth(), fontMetrics().height());
}

void StaticText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // QLabel's own painting is not called, so the greyed colour of a disabled control has to be
    // picked here.
    painter.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled,
                                   foregroundRole()));
    QTextLayout layout;
    QRect area = contentsRect();
    lay_out(layout, text(), font(), alignment(), area.size());
    layout.draw(&painter, area.topLeft());
}

namespace {

class QtDialog : public Dialog {
public:
    // A dialog made while another is open, such as an error dialog raised by a callback, becomes
    // its child. Without an open one the parent is null.
    explicit QtDialog(const DialogResource& resource)
        : window_(new Window(QApplication::activeModalWidget()))
    {
        QFont font = dialog_font(resource);
        DialogUnits units(font);
        window_->setFont(font);
        window_->setWindowTitle(qt_text(resource.caption));
        window_->setFixedSize(units.x(resource.width), units.y(resource.height));
        for (const ControlResource& c : resource.controls) {
            QWidget* widget = make_control(c);
            widget->setGeometry(units.x(c.x), units.y(c.y), units.x(c.width), units.y(c.height));
            widget->setProperty("control_id", c.id);
            // A control without an id is shown but cannot be reached by set_text, text or
            // set_enabled. If two share an id, the map keeps the later one.
            if (c.id != NO_ID) {
                widget->setObjectName(QStringLiteral("control_%1").arg(c.id));
                controls_[c.id] = widget;
            }
        }
    }

    // Deleting the window deletes its controls too. If a parent has already deleted it, the
    // QPointer is null and nothing happens.
    ~QtDialog() override { delete window_; }

    void set_text(int id, std::string_view text) override
    {
        QWidget* widget = control(id);
        if (!widget)
            return;
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(qt_text(text));
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(qt_text(text));
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            button->setText(qt_text(text));
        // During a run the callback has not returned to the event loop, so a new status text would
        // stay unpainted until the end without this.
        if (busy_)
            hand_over_events();
    }

    std::string text(int id) const override
    {
        QWidget* widget = control(id);
        QString text;
        // An unknown id gives a null widget; each cast then gives null too, and the result is an
        // empty string.
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            text = edit->text();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            text = button->text();
        return text.toStdString();
    }

    void set_enabled(int id, bool enabled) override
    {
        if (QWidget* widget = control(id))
            widget->setEnabled(enabled);
    }

    void on_control(int id, std::function<void(int)> callback) override
    {
        // A second callback for the same id replaces the first. fire looks the id up at the time
        // of the event, so registering after the controls are made is enough.
        callbacks_[id] = std::move(callback);
    }

    void set_busy(bool busy) override
    {
        // Only a change of state has an effect, so a repeated call neither hands over events nor
        // touches the cursor.
        if (busy == busy_ || !window_)
            return;
        if (busy) {
            // Both flags are set before events are handed over: a click already waiting is then
            // dropped by fire, and a close request is ignored.
            busy_ = true;
            window_->busy = true;
            window_->setCursor(Qt::WaitCursor);
            hand_over_events();
        } else {
            // Clicks and keys of the run reach the controls while they are still disabled.
            hand_over_events();
            // Cleared only after the waiting events are delivered, so that fire still drops what
            // they trigger.
            busy_ = false;
            window_->busy = false;
            window_->unsetCursor();
        }
    }

    void run_modal() override
    {
        // Returns once the window is closed or fire calls done; the result code is not used.
        window_->exec();
        if (failure_) {
            std::exception_ptr failure = failure_;
            // Cleared before the rethrow, since fire ignores every control while a failure is
            // held.
            failure_ = nullptr;
            std::rethrow_exception(failure);
        }
    }

private:
    QWidget* make_control(const ControlResource& c)
    {
        switch (c.kind) {
        case ControlKind::DefaultPushButton:
        case ControlKind::PushButton: {
            auto* button = new QPushButton(qt_text(c.text), window_);
            button->setDefault(c.kind == ControlKind::DefaultPushButton);
            if (c.id == ID_CANCEL)
                window_->escape_button = button;
            // The window is the connection's context, so the connection ends with it. The id is
            // copied because `c` is only a reference to the resource's entry.
            QObject::connect(button, &QPushButton::clicked, window_,
                             [this, id = c.id] { fire(id, true); });
            return button;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(qt_text(c.text), window_);
            // textEdited, unlike textChanged, is the user's change only.
            QObject::connect(edit, &QLineEdit::textEdited, window_,
                             [this, id = c.id] { fire(id, false); });
            return edit;
        }
        case ControlKind::StaticText:
        case ControlKind::CentredStaticText: {
            auto* label = new StaticText(qt_text(c.text), window_);
            label->setAlignment(Qt::AlignTop | (c.kind == ControlKind::CentredStaticText
                                                    ? Qt::AlignHCenter
                                                    : Qt::AlignLeft));
            return label;
        }
        }
        return nullptr;
    }

    // Paints what changed and delivers what the user did, from inside a run.
    void hand_over_events()
    {
        // This runs Qt handlers inside the caller, fire among them; the busy flags are what keep a
        // second run from starting within the first.
        if (window_)
            QCoreApplication::processEvents();
    }

    // Exceptions must not cross Qt's event loop: one ends the dialog and leaves run_modal.
    void fire(int id, bool closes_without_callback)
    {
        // After a failure the first exception is kept and no further callback runs before
        // run_modal has thrown it.
        if (failure_ || busy_)
            return;
        auto it = callbacks_.find(id);
        if (it == callbacks_.end()) {
            // A button nobody listens to closes the dialog, which is how ID_EXIT works: the run
            // dialog registers no callback for it. An edit field without a callback does nothing.
            if (closes_without_callback)
                window_->done(0);
            return;
        }
        // Called through a copy, so the function survives even if it replaces its own entry by
        // calling on_control.
        std::function<void(int)> callback = it->second;
        try {
            callback(id);
        } catch (...) {
            failure_ = std::current_exception();
            window_->done(0);
        }
    }

    QWidget* control(int id) const
    {
        auto it = controls_.find(id);
        return it == controls_.end() ? nullptr : it->second;
    }

    QPointer<Window> window_;  // a parent window may delete it first
    std::map<int, QWidget*> controls_;
    std::map<int, std::function<void(int)>> callbacks_;
    std::exception_ptr failure_;
    bool busy_ = false;
};

// True only while QApplication is being constructed, so a fatal message at any other time is not
// reported as a missing display.
bool starting = false;
QtMessageHandler earlier_handler = nullptr;

// Qt ends the process when it finds no display; say so in our own words and exit 2.
void startup_messages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (starting && type == QtFatalMsg) {
        std::fputs("zor76: no display can be opened for the run dialog;"
                   " give a DECK to run without it\n",
                   stderr);
        // _Exit does not promise to flush streams, and it skips destructors and exit handlers, so
        // the message is pushed out first.
        std::fflush(stderr);
        std::_Exit(EXIT_USAGE);
    }
    if (earlier_handler)
        earlier_handler(type, context, text);
}

}  // namespace

std::unique_ptr<Dialog> QtDialogFacility::create(int resource_id)
{
    const DialogResource* resource = find_dialog_resource(resource_id);
    if (!resource)
        return nullptr;
    return std::make_unique<QtDialog>(*resource);
}

std::optional<std::string> QtFileChooser::choose(const OpenFileRequest& request)
{
    QFileDialog dialog(QApplication::activeModalWidget(), qt_text(request.title));
    // Qt's own dialog everywhere: the same filters, suffix and behaviour on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.file_must_exist ? QFileDialog::ExistingFile
                                               : QFileDialog::AnyFile);
    // There is no read-only box here; the dialog cannot change files instead.
    dialog.setOption(QFileDialog::ReadOnly, request.read_only_checked);
    QStringList filters;
    for (const FileFilter& f : request.filters)
        filters << qt_text(f.name + " (" + f.pattern + ")");
    dialog.setNameFilters(filters);
    if (request.selected_filter >= 1 && request.selected_filter <= filters.size())
        dialog.selectNameFilter(filters[request.selected_filter - 1]);
    dialog.setDefaultSuffix(qt_text(request.default_extension));
    dialog.setDirectory(QDir::currentPath());
    // Columns as wide as what they show, so that no name, size or date is cut short.
    if (auto* view = dialog.findChild<QTreeView*>("treeView"))
        view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    if (!request.preset_path.empty())
        dialog.selectFile(QFile::decodeName(request.preset_path.c_str()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    QString chosen = dialog.selectedFiles().first();
    QDir::setCurrent(QFileInfo(chosen).absolutePath());
    return QFile::encodeName(chosen).toStdString();
}

int run_dialog_program(int argc, char** argv)
{
    ParsedCommandLine parsed = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "zor76: %s\n%s", parsed.error.c_str(), USAGE);
        return EXIT_USAGE;
    }
    earlier_handler = qInstallMessageHandler(startup_messages);
    starting = true;
    QApplication app(argc, argv);
    starting = false;
    qInstallMessageHandler(earlier_handler);
    // The model is large and lives for the whole process.
    auto run = std::make_unique<Run>();
    apply_options(*run, parsed.options);
    QtDialogFacility facility;
    QtFileChooser chooser;
    return run_dialog(*run, facility, chooser, {open_run_files, [](Run& r) { driver::job_driver(r); }});
}

}  // namespace zor::frontend
