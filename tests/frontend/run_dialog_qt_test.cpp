// The run dialog's window, on Qt's offscreen platform: its controls, and a whole Go.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

#include "frontend/run_dialog_qt.hpp"
#include "listing/program_stop.hpp"

namespace zor::frontend {
namespace {

namespace fs = std::filesystem;

constexpr const char* RUN_CAPTION = "ZOR76 for Windows";

// One application for the tests of this process, made before any of their Qt objects and
// deleted before the process's own teardown, which it must not outlive.
std::unique_ptr<QApplication> application;

struct WithApplication {
    WithApplication()
    {
        static int argc = 1;
        static char name[] = "zor_qt_tests";
        static char* argv[] = {name, nullptr};
        if (!application) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            application = std::make_unique<QApplication>(argc, argv);
        }
    }
};

struct DeleteApplication : ::testing::Environment {
    void TearDown() override { application.reset(); }
};
[[maybe_unused]] const auto* delete_application =
    ::testing::AddGlobalTestEnvironment(new DeleteApplication);

QWidget* control(QWidget* dialog, int id)
{
    return dialog->findChild<QWidget*>(QStringLiteral("control_%1").arg(id));
}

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
    auto* button = qobject_cast<QPushButton*>(control(dialog, id));
    ASSERT_NE(button, nullptr) << id;
    QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
}

void key(QWidget* target, int k, const QString& text = {})
{
    QKeyEvent press_event(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press_event);
}

// Steps of a user: each waits until a modal window it is meant for is on top. After ten
// seconds without progress the test fails and every window is closed.
class UserScript {
public:
    using Ready = std::function<bool(QWidget*)>;
    using Act = std::function<void(QWidget*)>;

    UserScript()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
        clock_.start();
    }
    ~UserScript() { EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps left"; }

    void when(Ready ready, Act act) { steps_.push_back({std::move(ready), std::move(act)}); }
    void when_titled(const QString& title, Act act)
    {
        when([title](QWidget* w) { return w->windowTitle() == title; }, std::move(act));
    }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!steps_.empty() && modal && steps_.front().first(modal)) {
            auto step = steps_.front();
            steps_.pop_front();
            step.second(modal);
            clock_.restart();
            return;
        }
        if (clock_.elapsed() > 10000) {
            ADD_FAILURE() << "no window for the next step";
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
        home = fs::current_path();
        folder = fs::temp_directory_path() /
                 ("zor_qt_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        std::ofstream(folder / "SAMPLE.ZOR") << "TITLE\n";
    }
    ~QtRunDialog() override
    {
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
                status_in_run = text_of(control(modal, ID_STATUS)).toStdString();
                if (!stop_message.empty())
                    throw listing::ProgramStop{stop_message};
                std::ofstream(folder / "SAMPLE.OUT", std::ios::app) << "ran\n";
                ++r.model.cycle_count;
            },
        };
        return run_dialog(*run, facility, chooser, actions);
    }

    // Browse, then choose SAMPLE.ZOR in the file dialog.
    void choose_sample()
    {
        script.when_titled(RUN_CAPTION, [](QWidget* w) { press(w, ID_BROWSE); });
        script.when_titled("Open Input Data File", [this](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(QString::fromStdString((folder / "SAMPLE.ZOR").string()));
            static_cast<QDialog*>(dialog)->accept();  // the file dialog's own is protected
        });
    }

    fs::path home;
    fs::path folder;
    std::unique_ptr<zor::Run> run = std::make_unique<zor::Run>();
    QtDialogFacility facility;
    QtFileChooser chooser;
    UserScript script;
    std::string open_result;
    std::string stop_message;
    std::string opened_in;
    std::string status_in_run;
};

TEST_F(QtRunDialog, WindowHoldsTheControlsOfTheResource)
{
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
        dialog->selectFile(QString::fromStdString((folder / "SAMPLE.ZOR").string()));
        static_cast<QDialog*>(dialog)->accept();  // the file dialog's own is protected
    });
    script.when_titled(RUN_CAPTION, [this](QWidget* w) {
        EXPECT_EQ(fs::current_path(), folder);
        EXPECT_EQ(text_of(control(w, ID_EXPNAME)), "SAMPLE.ZOR");
        EXPECT_EQ(text_of(control(w, ID_STATUS)), "GO runs the calculation");
        EXPECT_TRUE(control(w, ID_GO)->isEnabled());
        press(w, ID_EXIT);
    });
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
    open_result = "***** ERROR OPENING FILE: SAMPLE.ZOR" + std::string(20, ' ');
    choose_sample();
    script.when_titled(RUN_CAPTION, [](QWidget* w) { press(w, ID_GO); });
    script.when_titled("Error", [](QWidget* w) {
        EXPECT_EQ(text_of(control(w, ID_MESSAGE)), "***** ERROR OPENING FILE: SAMPLE.ZOR");
        EXPECT_TRUE(qobject_cast<QPushButton*>(control(w, ID_OK))->isDefault());
        press(w, ID_OK);
    });
    script.when_titled(RUN_CAPTION, [](QWidget* w) {
        EXPECT_EQ(text_of(control(w, ID_STATUS)), "GO runs the calculation");
        press(w, ID_EXIT);
    });
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(status_in_run, "");
}

TEST_F(QtRunDialog, StopInARunShowsItsMessageAndEndsWithStatus3)
{
    stop_message = "JOB KILLED BY INVERT";
    choose_sample();
    script.when_titled(RUN_CAPTION, [](QWidget* w) { press(w, ID_GO); });
    script.when_titled("Error", [](QWidget* w) {
        EXPECT_EQ(text_of(control(w, ID_MESSAGE)), "JOB KILLED BY INVERT");
        press(w, ID_OK);
    });
    EXPECT_EQ(start(), 3);
    EXPECT_EQ(status_in_run, "ZOR Started");
}

void run_without_display()
{
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    char name[] = "zor76";
    char* argv[] = {name, nullptr};
    auto run = std::make_unique<Run>();
    std::exit(run_dialog_app(1, argv, *run, {}));
}

TEST(QtRunDialogDeathTest, WithoutADisplayItSaysSoAndExitsWith2)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_without_display(), ::testing::ExitedWithCode(2), "no display can be opened");
}

}  // namespace
}  // namespace zor::frontend
