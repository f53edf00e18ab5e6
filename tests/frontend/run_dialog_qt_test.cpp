// The run dialog's window, on Qt's offscreen platform: its controls, and a whole Go.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/job_driver.hpp"
#include "frontend/command_line.hpp"
#include "frontend/deck_runs.hpp"
#include "frontend/program_end.hpp"
#include "frontend/run_dialog.hpp"
#include "frontend/run_dialog_qt.hpp"
#include "frontend/run_files.hpp"
#include "page/program_stop.hpp"

namespace zor::frontend {
namespace {

namespace fs = std::filesystem;

// The scripts know the run dialog by this title. It reads the same before, during and after a run,
// so a step that must tell these apart looks at the status line as well.
constexpr const char* RUN_CAPTION = "ZOR76 for Windows";

std::string slurp(const fs::path& p)
{
    // Binary mode keeps the "\r\n" line ends as they are on disk. A file that cannot be opened
    // gives an empty string and no failure, so a caller comparing two files has to rule out that
    // both are missing.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One application for the tests of this process, made before any of their Qt objects and
// deleted before the process's own teardown, which it must not outlive.
std::unique_ptr<QApplication> application;

// As a base class of the fixture it is constructed before the fixture's members, so the
// application exists when the script's QTimer and the dialog objects are made.
struct WithApplication {
    WithApplication()
    {
        // QApplication keeps a reference to argc and the pointer argv for its whole life, which is
        // longer than this constructor call, so all three are static.
        static int argc = 1;
        static char name[] = "zor_qt_tests";
        static char* argv[] = {name, nullptr};
        // A process can hold only one QApplication, so the first test makes it and later tests
        // find it here. The platform has to be in the environment before that, because the
        // constructor reads it.
        if (!application) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            application = std::make_unique<QApplication>(argc, argv);
        }
    }
};

// GoogleTest calls TearDown after the last test, while main is still running, and deletes the
// environment itself, hence the plain new below.
struct DeleteApplication : ::testing::Environment {
    void TearDown() override { application.reset(); }
};
// The variable exists for its initializer, which registers the environment during static
// initialization, before the tests are started. Nothing reads the pointer.
[[maybe_unused]] const auto* delete_application =
    ::testing::AddGlobalTestEnvironment(new DeleteApplication);

// The dialog's widgets carry their resource id in the object name: id 7 would be "control_7". The
// result is null when there is no such widget.
QWidget* control(QWidget* dialog, int id)
{
    return dialog->findChild<QWidget*>(QStringLiteral("control_%1").arg(id));
}

// A null widget fails each cast and also gives "?", so a wrong id shows up as a text that does not
// match and not as a crash.
QString text_of(QWidget* widget)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text();
    return "?";
}

// Clicks later, from the event loop, so that a modal window the click opens does not run
// inside the script's own step.
void press(QWidget* dialog, int id)
{
    // The queued click takes effect only after the calling step has returned to the event loop, so
    // a step cannot check the outcome of its own press; the next step does that. A click on a
    // disabled button does nothing.
    auto* button = qobject_cast<QPushButton*>(control(dialog, id));
    // The assertion returns from this function only. The calling step goes on, and with nothing
    // clicked the script usually ends in its timeout.
    ASSERT_NE(button, nullptr) << id;
    QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
}

// Delivered at once, unlike post_key: when the call returns the widget has handled the key, and
// the next line can check the result. sendEvent does not take ownership, so the event can live on
// the stack.
void key(QWidget* target, int k, const QString& text = {})
{
    QKeyEvent press_event(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press_event);
}

// The chosen file as the user types it. selectFile alone leaves the name box alone while it
// has the focus, which depends on when the window became active.
void type_file_name(QFileDialog* dialog, const fs::path& path)
{
    const QString name = QString::fromStdString(path.string());
    dialog->selectFile(name);
    // "fileNameEdit" is the object name of the name box inside Qt's own file dialog. A dialog
    // drawn by the platform would have no such child.
    auto* box = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(box, nullptr);
    box->setText(name);
}

// Steps of a user: each waits until a modal window it is meant for is on top. After ten
// seconds without progress the test fails and every window is closed.
class UserScript {
public:
    using Ready = std::function<bool(QWidget*)>;
    using Act = std::function<void(QWidget*)>;

    // The timer fires in whatever event loop is running, also the nested one of a modal window.
    // That lets the script act while the test itself is blocked in the call that opened the
    // window.
    UserScript()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
        clock_.start();
    }
    // Steps still queued mean that the dialog ended earlier than the test expected. After a
    // timeout the queue is empty, so the same fault is not reported a second time here.
    ~UserScript() { EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps left"; }

    // Steps run strictly in the order they were added. A later step whose window is already there
    // waits until those before it have run.
    void when(Ready ready, Act act) { steps_.push_back({std::move(ready), std::move(act)}); }
    void when_titled(const QString& title, Act act)
    {
        when([title](QWidget* w) { return w->windowTitle() == title; }, std::move(act));
    }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // Only the front step is asked, and at most one step runs for each tick, so the effects of
        // a step can reach the windows before the next one is tried.
        if (!steps_.empty() && modal && steps_.front().first(modal)) {
            // The step is copied and removed before it runs. It may process events itself, and
            // then the timer calls poll again from inside it; a step still at the front would be
            // started a second time.
            auto step = steps_.front();
            steps_.pop_front();
            step.second(modal);
            // Restarted after the step, so the ten seconds count from its end and the time a long
            // step takes is not charged to the next one.
            clock_.restart();
            return;
        }
        // This also holds with no steps left: a window that stays open after the last step would
        // otherwise block the test for good.
        if (clock_.elapsed() > 10000) {
            ADD_FAILURE() << "no window for the next step"
                          << (modal ? " (" + modal->windowTitle().toStdString() + " is on top)"
                                    : std::string(" (no window)"));
            // The clock is not restarted, so the following ticks come here again, and a window
            // that was beneath the rejected one gets its own reject() in turn.
            steps_.clear();
            if (modal)
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
        }
    }

    std::deque<std::pair<Ready, Act>> steps_;
    QTimer timer_;
    QElapsedTimer clock_;
};

class QtRunDialog : public ::testing::Test, WithApplication {
protected:
    QtRunDialog()
    {
        // Choosing a file changes the process's current folder, so the old one is kept to be
        // restored. The process id and the test's name keep the folders of parallel processes and
        // of different tests apart.
        home = fs::current_path();
        folder = fs::temp_directory_path() /
                 ("zor_qt_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        std::ofstream(folder / "SAMPLE.ZOR") << "TITLE\n";
    }
    ~QtRunDialog() override
    {
        // Leave the folder before it is removed. Otherwise the process would stand in a folder
        // that no longer exists, and the next test could not read its current path.
        fs::current_path(home);
        fs::remove_all(folder);
    }

    int start()
    {
        RunActions actions{
            [this](zor::Run&, const std::string& f, std::string_view bare) {
                opened_in = f;
                std::ofstream(fs::path(f) / "SAMPLE.OUT") << "opened " << bare << "\n";
                return open_result;
            },
            [this](zor::Run& r) {
                QWidget* modal = QApplication::activeModalWidget();
                // Read from inside the run, to show what the user sees at its start. It stays
                // empty when the run is never entered, which the test of a failed open relies on.
                status_in_run = text_of(control(modal, ID_STATUS)).toStdString();
                // Thrown before anything is written or counted, so a stopped run leaves
                // cycle_count as it was.
                if (!stop_message.empty())
                    throw page::ProgramStop{stop_message};
                std::ofstream(folder / "SAMPLE.OUT", std::ios::app) << "ran\n";
                ++r.model.cycle_count;
                if (during_run)
                    during_run(r);
            },
        };
        return start(actions);
    }

    // Blocks until the dialog ends, so the script's steps must be queued before this call. It
    // returns the program's exit status.
    int start(RunActions actions) { return run_dialog(*run, facility, chooser, actions); }

    // Browse, then choose the file in the file dialog.
    void choose_sample(const std::string& name = "SAMPLE.ZOR")
    {
        // Queues two steps and returns at once. Call it before adding the steps that need a chosen
        // file.
        script.when_titled(RUN_CAPTION, [](QWidget* w) { press(w, ID_BROWSE); });
        script.when_titled("Open Input Data File", [this, name](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            type_file_name(dialog, folder / name);
            // accept() is virtual, so the call through QDialog still runs the file dialog's own
            // version, with its checks of the name.
            static_cast<QDialog*>(dialog)->accept();  // the file dialog's own is protected
        });
    }

    fs::path home;
    fs::path folder;
    std::unique_ptr<zor::Run> run = std::make_unique<zor::Run>();
    QtDialogFacility facility;
    QtFileChooser chooser;
    UserScript script;
    // Empty means that the files were opened; a value makes the fake open report that failure.
    std::optional<OpenFailure> open_result;
    // When not empty, the fake run throws a program stop with this text.
    std::string stop_message;
    std::string opened_in;
    std::string status_in_run;
    std::function<void(zor::Run&)> during_run;  // what the fake job driver does besides
};

bool status_is(QWidget* w, const QString& text) { return text_of(control(w, ID_STATUS)) == text; }

// The job the status line names, or 0.
int refining_job(QWidget* w)
{
    // For "Refining job 4, set 2" the part after the prefix is "4, set 2", its first field before
    // a comma is "4", and the result is 4. Without a set, "Refining job 2" gives 2, and "ZOR Run
    // Complete" gives 0.
    const QString status = text_of(control(w, ID_STATUS));
    const QString prefix = "Refining job ";
    return status.startsWith(prefix) ? status.mid(prefix.size()).section(',', 0, 0).toInt() : 0;
}

// Input as the window system gives it: queued, to be delivered when the program next looks.
void post_click(QWidget* widget)
{
    // The press carries the left button as held and the release carries none, as in a real click.
    // postEvent takes ownership of each event, so these are made with new and not deleted here.
    const QPointF centre = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(centre);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(widget, new QMouseEvent(type, centre, global, Qt::LeftButton,
                                                            type == QEvent::MouseButtonPress
                                                                ? Qt::LeftButton
                                                                : Qt::NoButton,
                                                            Qt::NoModifier));
}

void post_key(QWidget* target, int k, const QString& text = {})
{
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QCoreApplication::postEvent(target, new QKeyEvent(type, k, Qt::NoModifier, text));
}

// Everything a user might try on a dialog that seems stuck: every control, the keys, the
// close box.
void try_everything(QWidget* w)
{
    // Everything here is only posted. Nothing acts until events are next processed, so it can be
    // called from inside a run, and what becomes of the input depends on the state of the dialog
    // at delivery.
    for (int id : {ID_CANCEL, ID_GO, ID_EXIT, ID_BROWSE, ID_EXPNAME})
        post_click(control(w, id));
    // With its controls disabled the dialog may have no focus widget; the keys then go to the
    // dialog itself.
    QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : w;
    post_key(control(w, ID_EXPNAME), Qt::Key_X, "x");
    post_key(keys, Qt::Key_Escape);
    post_key(keys, Qt::Key_Return);
    QCoreApplication::postEvent(w, new QCloseEvent);
}

// Counts the paintings of a widget.
class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // False lets the event go on to the widget. True would swallow the painting that is being
        // counted.
        return false;
    }
};

TEST_F(QtRunDialog, WindowHoldsTheControlsOfTheResource)
{
    // The checks run inside the modal window. A failed ASSERT leaves this lambda without reaching
    // the press of Exit, and the script's timeout then has to end the dialog.
    script.when_titled(RUN_CAPTION, [](QWidget* w) {
        struct Expected {
            int id;
            const char* kind;
            const char* text;
            bool enabled;
        };
        const Expected CONTROLS[] = {
            {ID_GO, "QPushButton", "Go", false},
            {ID_CANCEL, "QPushButton", "Cancel", true},
            {ID_EXIT, "QPushButton", "Exit", true},
            {ID_EXPNAME, "QLineEdit", "", true},
            {ID_BROWSE, "QPushButton", "Browse", true},
            {ID_STATUS, "QLabel", "Select a File", true},
        };
        for (const Expected& e : CONTROLS) {
            SCOPED_TRACE(e.text);
            QWidget* c = control(w, e.id);
            ASSERT_NE(c, nullptr);
            EXPECT_TRUE(c->inherits(e.kind));
            EXPECT_EQ(text_of(c), e.text);
            EXPECT_EQ(c->isEnabled(), e.enabled);
            EXPECT_TRUE(w->rect().contains(c->geometry()));
        }
        // A push button is the default only while no other one has the focus.
        control(w, ID_EXPNAME)->setFocus();
        EXPECT_TRUE(qobject_cast<QPushButton*>(control(w, ID_GO))->isDefault());

        // The caption has no id of its own in this test, so it is looked up by its text.
        QLabel* caption = nullptr;
        for (QLabel* label : w->findChildren<QLabel*>())
            if (label->text() == "Expname:")
                caption = label;
        ASSERT_NE(caption, nullptr);

        // Sizes in dialog units: 14 units are 14/8 of the font's height, and the button
        // row spans the dialog as 7 + 3 * 50 + 2 * 6 units of its 186.
        QRect go = control(w, ID_GO)->geometry();
        QRect cancel = control(w, ID_CANCEL)->geometry();
        QRect exit = control(w, ID_EXIT)->geometry();
        QRect edit = control(w, ID_EXPNAME)->geometry();
        QRect browse = control(w, ID_BROWSE)->geometry();
        QRect status = control(w, ID_STATUS)->geometry();
        // With a font 16 pixels high a button of 14 units is 14 * 16 / 8 = 28 pixels, and the
        // dialog's 95 units are 190 pixels, a ratio of 6.79. The tolerances take up rounding to
        // whole pixels and QRect::right(), which is one less than left plus width.
        int font_height = QFontMetrics(w->font()).height();
        EXPECT_NEAR(go.height(), 14.0 * font_height / 8, 1.0);
        EXPECT_NEAR(static_cast<double>(exit.right()) / w->width(), 169.0 / 186, 0.02);
        EXPECT_NEAR(static_cast<double>(w->height()) / go.height(), 95.0 / 14, 0.3);
        EXPECT_EQ(cancel.size(), go.size());
        EXPECT_EQ(exit.size(), go.size());
        EXPECT_EQ(cancel.top(), go.top());
        EXPECT_EQ(exit.top(), go.top());
        EXPECT_LT(go.right(), cancel.left());
        EXPECT_LT(cancel.right(), exit.left());
        EXPECT_LT(caption->geometry().right(), edit.left());
        EXPECT_LT(edit.right(), browse.left());
        EXPECT_LT(edit.bottom(), status.top());
        EXPECT_LT(status.bottom(), go.top());
        EXPECT_LT(w->width(), 500);
        press(w, ID_EXIT);
    });
    EXPECT_EQ(start(), 0);
}

TEST_F(QtRunDialog, ChooserOffersZorDecksAndLeavesTheProcessInTheirFolder)
{
    script.when_titled(RUN_CAPTION, [](QWidget* w) { press(w, ID_BROWSE); });
    script.when_titled("Open Input Data File", [this](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        const QStringList filters{"All Files (*.*)", "ZOR Control (*.zor)"};
        EXPECT_EQ(dialog->nameFilters(), filters);
        EXPECT_EQ(dialog->selectedNameFilter(), "ZOR Control (*.zor)");
        EXPECT_EQ(dialog->defaultSuffix(), "dat");
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));
        type_file_name(dialog, folder / "SAMPLE.ZOR");
        static_cast<QDialog*>(dialog)->accept();  // the file dialog's own is protected
    });
    script.when_titled(RUN_CAPTION, [this](QWidget* w) {
        // The box shows the bare name, which is enough because the process now stands in the
        // deck's folder.
        EXPECT_EQ(fs::current_path(), folder);
        EXPECT_EQ(text_of(control(w, ID_EXPNAME)), "SAMPLE.ZOR");
        EXPECT_EQ(text_of(control(w, ID_STATUS)), "GO runs the calculation");
        EXPECT_TRUE(control(w, ID_GO)->isEnabled());
        press(w, ID_EXIT);
    });
    EXPECT_EQ(start(), 0);
}

// The chooser's columns are as wide as what they show: no size or date is cut short.
TEST_F(QtRunDialog, ChooserColumnsAreSizedToTheirContent)
{
    // The long name widens the name column, and the 374 bytes give the size column something to
    // show.
    std::ofstream(folder / "A DECK WITH A RATHER LONG NAME FOR ITS COLUMN.zor") << std::string(374, 'x');
    fs::current_path(folder);  // the chooser opens in the current folder
    script.when_titled(RUN_CAPTION, [](QWidget* w) { press(w, ID_BROWSE); });
    script.when_titled("Open Input Data File", [](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        auto* view = dialog->findChild<QTreeView*>("treeView");
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->isVisible());
        // The folder is listed by a thread of its own.
        QElapsedTimer clock;
        clock.start();
        // The wait ends at the first row or after five seconds, well within the script's ten, so
        // an empty listing fails at the assertion below and not as a timeout.
        while (view->model()->rowCount(view->rootIndex()) < 1 && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_GE(view->model()->rowCount(view->rootIndex()), 1);
        // One more round lets layout work that the new rows have queued finish before the columns
        // are measured.
        QCoreApplication::processEvents();
        QHeaderView* header = view->header();
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            SCOPED_TRACE(column);
            // QTreeView makes sizeHintForColumn protected, while the base class has it public;
            // being virtual, the tree's version is still the one called.
            EXPECT_GE(header->sectionSize(column),
                      static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column));
            // The column has to hold its own heading too, which can be wider than the entries
            // below it.
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
        }
        dialog->reject();
    });
    script.when_titled(RUN_CAPTION, [](QWidget* w) { press(w, ID_EXIT); });
    EXPECT_EQ(start(), 0);
}

TEST_F(QtRunDialog, GoOnAChosenDeckRunsIt)
{
    choose_sample();
    script.when_titled(RUN_CAPTION, [](QWidget* w) {
        // Escape is Cancel: the form is reset, the dialog stays and the choice is kept,
        // so typing in the box brings it back.
        key(w, Qt::Key_Escape);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(text_of(control(w, ID_STATUS)), "Select a File");
        EXPECT_FALSE(control(w, ID_GO)->isEnabled());
        QWidget* edit = control(w, ID_EXPNAME);
        edit->setFocus();
        // The "x" does not stay in the box: any typing is answered by putting the chosen name
        // back, and with it Go becomes available again.
        key(edit, Qt::Key_X, "x");
        EXPECT_EQ(text_of(edit), "SAMPLE.ZOR");
        EXPECT_TRUE(control(w, ID_GO)->isEnabled());
        key(edit, Qt::Key_Return);  // presses the default button, Go
    });
    script.when_titled(RUN_CAPTION, [](QWidget* w) {
        EXPECT_EQ(text_of(control(w, ID_STATUS)), "ZOR Run Complete");
        EXPECT_EQ(text_of(control(w, ID_EXPNAME)), "");
        EXPECT_FALSE(control(w, ID_GO)->isEnabled());
        press(w, ID_EXIT);
    });
    EXPECT_EQ(start(), 0);
    // The folder reaches the open action apart from the bare file name, which is seen in the first
    // line of SAMPLE.OUT.
    EXPECT_EQ(opened_in, folder.string());
    EXPECT_EQ(status_in_run, "ZOR Started");
    EXPECT_EQ(run->model.cycle_count, 1);
    std::ifstream out(folder / "SAMPLE.OUT");
    std::string first, second;
    std::getline(out, first);
    std::getline(out, second);
    EXPECT_EQ(first, "opened SAMPLE.ZOR");
    EXPECT_EQ(second, "ran");
}

TEST_F(QtRunDialog, FailedOpenShowsTheErrorDialogAndTheRunDialogGoesOn)
{
    // The second text is the system's reason. The error dialog is expected to show only the file's
    // name.
    open_result = OpenFailure{"SAMPLE.ZOR", "No such file or directory"};
    choose_sample();
    script.when_titled(RUN_CAPTION, [](QWidget* w) { press(w, ID_GO); });
    script.when_titled("Error", [](QWidget* w) {
        EXPECT_EQ(text_of(control(w, ID_MESSAGE)), "***** ERROR OPENING FILE: SAMPLE.ZOR");
        EXPECT_TRUE(qobject_cast<QPushButton*>(control(w, ID_OK))->isDefault());
        press(w, ID_OK);
    });
    script.when_titled(RUN_CAPTION, [](QWidget* w) {
        // The choice survives the failure, so the user could press Go again without browsing.
        EXPECT_EQ(text_of(control(w, ID_STATUS)), "GO runs the calculation");
        press(w, ID_EXIT);
    });
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(status_in_run, "");
}

TEST_F(QtRunDialog, StopInARunShowsItsMessageAndEndsWithStatus3)
{
    // Passed on as it stands: the error dialog is expected to show exactly this text.
    stop_message = "JOB KILLED BY INVERT";
    choose_sample();
    script.when_titled(RUN_CAPTION, [](QWidget* w) { press(w, ID_GO); });
    script.when_titled("Error", [](QWidget* w) {
        EXPECT_EQ(text_of(control(w, ID_MESSAGE)), "JOB KILLED BY INVERT");
        press(w, ID_OK);
    });
    // There is no step that presses Exit. Closing the message ends the run dialog as well, and the
    // stop decides the status.
    EXPECT_EQ(start(), 3);
    EXPECT_EQ(status_in_run, "ZOR Started");
}

TEST_F(QtRunDialog, BusyWhileARunGoesOnAndInputMeanwhileIsDropped)
{
    PaintCounter paints;
    int paints_at_job_2 = -1;
    during_run = [](zor::Run& r) {
        // Set 0 is left out of the status line: jobs 1 to 3 are shown as "Refining job 2" and the
        // like, and job 4 with set 2 as "Refining job 4, set 2".
        for (int job = 1; job <= 4; ++job) {
            r.progress.job = job;
            r.progress.set = job == 4 ? 2 : 0;
            r.progress.report();
            // The pause is longer than the script's tick of 10 ms, so its timer is due again
            // between two reports and the steps waiting for a certain job get their chance.
            QThread::msleep(30);
        }
        // Input after the last sign of the run, still to be taken in when it ends.
        try_everything(QApplication::activeModalWidget());
    };
    choose_sample();
    script.when_titled(RUN_CAPTION, [&](QWidget* w) {
        // Installed before Go is clicked, so paintings of the status line are counted from the
        // start of the run.
        control(w, ID_STATUS)->installEventFilter(&paints);
        post_click(control(w, ID_GO));
    });
    script.when([](QWidget* w) { return status_is(w, "Refining job 2"); },
                [&](QWidget* w) {
                    for (int id : {ID_GO, ID_CANCEL, ID_EXIT, ID_BROWSE, ID_EXPNAME}) {
                        SCOPED_TRACE(id);
                        EXPECT_FALSE(control(w, id)->isEnabled());
                    }
                    EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
                    paints_at_job_2 = paints.count;
                    try_everything(w);
                });
    script.when([](QWidget* w) { return status_is(w, "Refining job 4, set 2"); },
                [&](QWidget* w) {
                    // The label's text alone would not prove that the user sees it; a higher count
                    // shows that the line was really redrawn while the run went on.
                    EXPECT_GT(paints.count, paints_at_job_2);
                    // The status line holds one line: a set of a job late in a long deck
                    // (APID runs have at most 99 sets) still fits it.
                    QWidget* status = control(w, ID_STATUS);
                    EXPECT_LE(QFontMetrics(status->font()).horizontalAdvance(
                                  "Refining job 999, set 99"),
                              status->contentsRect().width());
                });
    script.when([](QWidget* w) { return w->windowTitle() == RUN_CAPTION &&
                                        status_is(w, "ZOR Run Complete"); },
                [](QWidget* w) {
                    // Form as after any run, and nothing of the input of the run acted.
                    EXPECT_EQ(text_of(control(w, ID_EXPNAME)), "");
                    // The choice is still kept after a run, so an "x" that got through would have
                    // put the name back in the box and enabled Go. A Browse or Exit click that got
                    // through would have opened a window or closed this one.
                    EXPECT_FALSE(control(w, ID_GO)->isEnabled());
                    for (int id : {ID_CANCEL, ID_EXIT, ID_BROWSE, ID_EXPNAME})
                        EXPECT_TRUE(control(w, id)->isEnabled());
                    EXPECT_NE(w->cursor().shape(), Qt::WaitCursor);
                    post_click(control(w, ID_EXIT));
                });
    EXPECT_EQ(start(), 0);
    // One cycle means that the Go clicks made during the run did not start another.
    EXPECT_EQ(run->model.cycle_count, 1);
    EXPECT_EQ(status_in_run, "ZOR Started");
    // The Run outlives the dialog, so it must not keep a listener that would report to a window
    // already gone.
    EXPECT_FALSE(run->progress.listener);
}

// A real run long enough to act during it: when the dialog says it is complete, the files
// on disk are those of the same deck run from the command line.
TEST_F(QtRunDialog, GoLeavesTheFilesOfACommandLineRun)
{
    const std::string job = "TITLE SODALITE FRAMEWORK, SIO2, IDEALISED\n"
        "ZOR-76   0 0 010 0 0 1 0 0 0 0 0 0 0 0   0 0 0 0 1\n"
        "CELL   CUB               8.965     8.965     8.965      90.0      90.0      90.0\n"
        "ATOM   O1    0.1467  0.5     0.8533    O   X,1/2,-X+1\n"
        "ATOM   T1    0.25    0.5     0.0       SI  1/4,1/2,0\n"
        "BONDIS SI  O   SI         1.61       0.0       0.0     145.0  2.0 0.61 0.23\n"
        "GENER       229   10    0\n"
        "END\n";
    std::string deck;
    for (int i = 0; i < 2000; ++i)
        deck += job;
    // A folder of its own lets both runs use the same file names without overwriting each other.
    const fs::path command_line = folder / "command line";
    fs::create_directories(command_line);
    std::ofstream(folder / "BIG.ZOR", std::ios::binary) << deck;
    std::ofstream(command_line / "BIG.ZOR", std::ios::binary) << deck;

    Options options;
    // The date goes into the page headers, so both runs need the same one for their listings to
    // agree byte for byte.
    options.date = " 1-JAN-27";
    apply_options(*run, options);
    run->console.capture();
    int runs = 0;
    // The real open and the real job driver are used here. More input is posted after the driver
    // has finished, the last moment at which it could still slip through.
    RunActions actions{open_run_files, [&](zor::Run& r) {
                           ++runs;
                           driver::job_driver(r);
                           try_everything(QApplication::activeModalWidget());
                       }};

    std::map<std::string, std::string> at_completion;
    choose_sample("BIG.ZOR");
    script.when_titled(RUN_CAPTION, [](QWidget* w) { post_click(control(w, ID_GO)); });
    // Twice during the run, which also keeps each wait short on a slow machine.
    for (int n : {5, 1000})
        script.when([n](QWidget* w) { return refining_job(w) >= n; },
                    [](QWidget* w) {
                        // The step waits for job n or later, not exactly n, because several jobs
                        // may pass between two ticks of the script.
                        EXPECT_FALSE(control(w, ID_EXIT)->isEnabled());
                        try_everything(w);
                    });
    script.when([](QWidget* w) { return status_is(w, "ZOR Run Complete"); },
                [&](QWidget* w) {
                    // Read while the dialog is still open, so the files must already be complete
                    // on disk when the status says so, and not only after the program has ended.
                    for (const char* ext : {".OUT", ".NEW", ".CNT"})
                        at_completion[ext] = slurp(folder / (std::string("BIG") + ext));
                    post_click(control(w, ID_EXIT));
                });
    EXPECT_EQ(start(actions), 0);
    EXPECT_EQ(runs, 1);

    auto alone = std::make_unique<zor::Run>();
    alone->console.capture();
    options.deck = (command_line / "BIG.ZOR").string();
    ASSERT_EQ(run_deck(*alone, options), EXIT_RUN_FINISHED);
    for (const char* ext : {".OUT", ".NEW", ".CNT"}) {
        SCOPED_TRACE(ext);
        const std::string expected = slurp(command_line / (std::string("BIG") + ext));
        // Compared inside EXPECT_TRUE so that a difference prints the two sizes and not the whole
        // files.
        EXPECT_TRUE(at_completion[ext] == expected)
            << at_completion[ext].size() << " bytes, expected " << expected.size();
    }
    // Rules out that two empty files were found equal, and shows that the run was long enough for
    // the steps in its middle to mean something.
    EXPECT_GT(at_completion[".OUT"].size(), 1000000u);
}

// The open error with the longest name it can hold: the name is longer than a line of the
// message, and no word break can be found in it.
TEST_F(QtRunDialog, ErrorDialogShowsTheWholeMessage)
{
    const std::string base(70, 'N');
    std::ofstream(folder / (base + ".DAT")) << "TITLE\n";
    // Only the first 60 of the 70 letters appear, without the extension. With the 26 characters
    // before the name the message is 86 characters long.
    const QString message = QString::fromStdString("***** ERROR OPENING FILE: " + base.substr(0, 60));
    choose_sample(base + ".DAT");
    script.when_titled(RUN_CAPTION, [](QWidget* w) { press(w, ID_GO); });
    script.when_titled("Error", [&](QWidget* w) {
        auto* text = dynamic_cast<StaticText*>(control(w, ID_MESSAGE));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), message);
        const QStringList lines = text->lines();
        // Joined without a separator the lines give the message again, so no character is lost,
        // added or replaced at a break. The space before the name stays at the end of the first
        // line.
        EXPECT_EQ(lines.join(""), message);
        EXPECT_GE(lines.size(), 3);
        EXPECT_EQ(lines[0], "***** ERROR OPENING FILE: ");
        QFontMetrics metrics(text->font());
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), text->contentsRect().width()) << line.toStdString();
        // The height is checked twice: by what the widget itself asks for at this width, and by
        // the number of lines times the line spacing.
        EXPECT_LE(text->heightForWidth(text->contentsRect().width()), text->contentsRect().height());
        EXPECT_LE(lines.size() * metrics.lineSpacing(), text->contentsRect().height());
        press(w, ID_OK);
    });
    script.when_titled(RUN_CAPTION, [](QWidget* w) { press(w, ID_EXIT); });
    // Reaching the run action would mean that the failed open had been ignored.
    RunActions actions{open_run_files, [](zor::Run&) { ADD_FAILURE() << "ran without files"; }};
    EXPECT_EQ(start(actions), 0);
}

// Texts both ways, and an exception of a callback, which ends the modal run and leaves
// run_modal of its own type.
TEST_F(QtRunDialog, TextsRoundTripAndACallbacksExceptionLeavesRunModal)
{
    // Not derived from std::exception, so it can only be caught below if it arrives with its own
    // type.
    struct Refused {
        std::string why;
    };
    std::unique_ptr<Dialog> dialog = facility.create(RUN_DIALOG);
    ASSERT_NE(dialog, nullptr);
    // An id without a dialog gives null and no exception.
    EXPECT_EQ(facility.create(999), nullptr);
    // The backslashes and the accented letter have to survive the conversion to Qt's string and
    // back.
    dialog->set_text(ID_EXPNAME, "C:\\ZOR\\SOD \u00e9");
    EXPECT_EQ(dialog->text(ID_EXPNAME), "C:\\ZOR\\SOD \u00e9");
    // Qt does not support exceptions passing through its event loop, so the dialog has to bring
    // this one out to the caller of run_modal by other means.
    dialog->on_control(ID_BROWSE, [](int id) { throw Refused{"pressed " + std::to_string(id)}; });
    script.when_titled(RUN_CAPTION, [](QWidget* w) { press(w, ID_BROWSE); });
    try {
        dialog->run_modal();
        ADD_FAILURE() << "run_modal returned";
    } catch (const Refused& r) {
        EXPECT_EQ(r.why, "pressed " + std::to_string(ID_BROWSE));
    }
}

// The dialog program as zor76 starts it, with zor76's arguments.
void run_program(std::vector<std::string> args)
{
    // The xcb platform needs an X display, and with these variables removed it can find none. The
    // changes stay in the death test's child process.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // The pointers lead into the strings of args, which is held by value and lives until exit. The
    // closing null is not counted in argc.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::exit(run_dialog_program(static_cast<int>(args.size()), argv.data()));
}

// The dialog program as zor76 starts it, in a process of its own since it makes its own
// application: a user's script starts with the application and ends with it.
UserScript* program_script = nullptr;
// Global because the routine that starts the script is called by Qt without arguments.
fs::path program_deck;

void start_program_script()
{
    // Made with new and not as a static object, since its timer needs the application: it must
    // come after the application's start and go before its end.
    program_script = new UserScript;
    program_script->when_titled(RUN_CAPTION, [](QWidget* w) { press(w, ID_BROWSE); });
    program_script->when_titled("Open Input Data File", [](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        type_file_name(dialog, program_deck);
        static_cast<QDialog*>(dialog)->accept();
    });
    program_script->when_titled(RUN_CAPTION, [](QWidget* w) { press(w, ID_GO); });
    // Waits for the status and not for the title, which is already right before the queued Go
    // click has had any effect.
    program_script->when([](QWidget* w) { return status_is(w, "ZOR Run Complete"); },
                         [](QWidget* w) { press(w, ID_EXIT); });
}

void end_program_script()
{
    // The destructor checks for steps left over, so this has to happen before the exit status is
    // decided.
    delete program_script;
    program_script = nullptr;
}

void run_program_offscreen(std::vector<std::string> args)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt calls the first routine when the application is constructed and the second when it is
    // destroyed, which puts the script inside run_dialog_program without changing that function.
    qAddPreRoutine(start_program_script);
    qAddPostRoutine(end_program_script);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = run_dialog_program(static_cast<int>(args.size()), argv.data());
    // The parent sees only the exit status of this process, not its failed expectations. A failure
    // in the script therefore becomes 99, which does not match the expected 0.
    std::exit(::testing::Test::HasFailure() ? 99 : status);
}

// Go in the program leaves the files of a command-line run with the same options.
TEST(QtRunDialogDeathTest, ProgramRunsTheChosenDeckWithTheOptionsOfItsCommandLine)
{
    // In this style the child starts the test program afresh and runs this test from its beginning
    // up to the EXPECT_EXIT. It inherits no application from earlier tests, but the lines before
    // that statement run in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The same folder in the test and in the process of the death test, its child.
    const pid_t test_process = ::testing::internal::InDeathTestChild() ? getppid() : getpid();
    // If the test is process 4100 and its child 4107, the child takes its parent's id, and both
    // arrive at "zor_qt_program_4100".
    const fs::path folder = fs::temp_directory_path() /
                            ("zor_qt_program_" + std::to_string(test_process));
    program_deck = folder / "dialog" / "SOD.ZOR";
    // The child must not repeat this: copy_file reports an error when the target already exists.
    if (!::testing::internal::InDeathTestChild()) {
        for (const char* sub : {"dialog", "command line"}) {
            fs::create_directories(folder / sub);
            fs::copy_file(fs::path(ZOR_SOURCE_DIR) / "examples/SOD.ZOR", folder / sub / "SOD.ZOR");
        }
    }
    EXPECT_EXIT(run_program_offscreen({"zor76", "--date", " 1-JAN-27"}),
                ::testing::ExitedWithCode(0), "");

    // Only the parent gets this far, since the child exits inside the statement above. By now the
    // files of the dialog's run are on disk.
    Options options;
    options.date = " 1-JAN-27";
    options.deck = (folder / "command line" / "SOD.ZOR").string();
    auto alone = std::make_unique<zor::Run>();
    alone->console.capture();
    ASSERT_EQ(run_deck(*alone, options), EXIT_RUN_FINISHED);
    for (const char* ext : {".OUT", ".NEW", ".CNT"}) {
        SCOPED_TRACE(ext);
        const std::string by_dialog = slurp(folder / "dialog" / (std::string("SOD") + ext));
        // slurp gives an empty string for a missing file, so without this check two missing files
        // would count as equal.
        EXPECT_FALSE(by_dialog.empty());
        EXPECT_TRUE(by_dialog == slurp(folder / "command line" / (std::string("SOD") + ext)));
    }
    fs::remove_all(folder);
}

TEST(QtRunDialogDeathTest, ProgramWithoutADisplaySaysSoAndExitsWith2)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is matched against what the child wrote to standard error.
    EXPECT_EXIT(run_program({"zor76", "--date", " 1-JAN-27"}), ::testing::ExitedWithCode(2),
                "zor76: no display can be opened for the run dialog; give a DECK to run without it");
    // There is no display here either, and yet the complaint is about the argument: the command
    // line is checked before a display is looked for.
    EXPECT_EXIT(run_program({"zor76", "--date"}), ::testing::ExitedWithCode(2),
                "zor76: --date needs a value");
}

}  // namespace
}  // namespace zor::frontend
