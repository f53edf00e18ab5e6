// The run dialog's actions and states, driven through the scripted dialog facility.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/run_dialog.hpp"
#include "frontend/run_files.hpp"
#include "frontend/scripted_dialog.hpp"
#include "page/program_stop.hpp"
#include "test_run.hpp"

namespace zor::frontend {
namespace {

namespace fs = std::filesystem;
using testing::click;
using testing::type;
using testing::UserStep;

// Reads in binary mode so that form feeds and CR LF pairs reach the comparisons byte for byte. A
// file that cannot be opened gives an empty string, not an error.
std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// One call of the fake open action. The defaulted equality compares both strings, so whole vectors
// of calls can be checked at once, order included.
struct Open {
    std::string folder;
    std::string bare_name;
    bool operator==(const Open&) const = default;
};

class RunDialogTest : public ::testing::Test {
protected:
    RunDialogTest()
    {
        // The process id and the test's name keep concurrently running tests out of each other's
        // folder. The fixture is constructed while its test is already current, so the name is
        // available here.
        folder = fs::temp_directory_path() /
                 ("zor_dialog_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        // Each temporary stream closes at the end of its statement, so the decks are on disk
        // before a test starts. A.B.ZOR has two dots, to show that the bare name is handled whole.
        for (const char* name : {"SAMPLE.ZOR", "SAMPLE.DAT", "A.B.ZOR"})
            std::ofstream(folder / name) << "TITLE\n";
    }
    ~RunDialogTest() override { fs::remove_all(folder); }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    // Replaces whatever steps are still queued, whereas answers() below adds to the chooser's
    // queue. A test that runs several cases therefore resets the chooser between them.
    void script(std::vector<UserStep> steps) { facility.steps.assign(steps.begin(), steps.end()); }
    // Names are relative to the test's folder and are queued as full paths. A nullopt stands for a
    // cancelled chooser. The named file need not exist, which is how an unreadable choice is made.
    void answers(std::vector<std::optional<std::string>> names)
    {
        for (const auto& name : names)
            chooser.answers.push_back(name ? std::optional(path(*name)) : std::nullopt);
    }

    // Runs the dialog to its end with both actions faked and returns its exit status. The first
    // fake records the call and returns open_result, where nullopt lets the run go ahead. The
    // second notes the status text and then hands over to during_run.
    int start()
    {
        RunActions actions{
            [this](zor::Run& r, const std::string& f, std::string_view bare) {
                // Comparing addresses shows that the dialog passes on the very run it was given
                // and not a copy.
                EXPECT_EQ(&r, &*test_run);
                opens.push_back({f, std::string(bare)});
                return open_result;
            },
            [this](zor::Run& r) {
                EXPECT_EQ(&r, &*test_run);
                // Taken before during_run is called, so the first entry of each run is the text
                // the dialog itself set before starting the driver.
                status_in_run.push_back(facility.text(RUN_DIALOG, ID_STATUS));
                // Calling an empty std::function would throw, and many tests leave it unset.
                if (during_run)
                    during_run(r);
            },
        };
        return run_dialog(*test_run, facility, chooser, actions);
    }

    std::string edit_text() const { return facility.text(RUN_DIALOG, ID_EXPNAME); }
    std::string status() const { return facility.text(RUN_DIALOG, ID_STATUS); }
    bool go_enabled() const { return facility.enabled(RUN_DIALOG, ID_GO); }

    fs::path folder;
    testing::TestRun test_run;
    testing::ScriptedFacility facility;
    testing::ScriptedChooser chooser;
    std::optional<OpenFailure> open_result;  // what the fake open_run_files returns
    std::function<void(zor::Run&)> during_run;   // what the fake job driver does
    // Calls pile up over repeated start() calls in one test, so the loops that compare this list
    // clear it first.
    std::vector<Open> opens;
    std::vector<std::string> status_in_run;  // the status text while the driver ran
};

TEST_F(RunDialogTest, StartShowsTheEmptyFormAndExitEndsTheProgram)
{
    script({click(ID_EXIT)});
    EXPECT_EQ(start(), 0);
    const std::vector<std::string> expected{
        "101 1001 text=",
        "101 1000 disabled",
        "101 1002 text=Select a File",
    };
    // Comparing the full list, not just the final state, also catches extra or reordered changes
    // while the form is set up.
    EXPECT_EQ(facility.changes, expected);
    EXPECT_EQ(facility.created(RUN_DIALOG), 1);
    EXPECT_EQ(facility.released(RUN_DIALOG), 1);
    EXPECT_TRUE(facility.steps.empty());
    EXPECT_TRUE(test_run->console.captured().empty());
}

TEST_F(RunDialogTest, MissingResourceSaysSoOnTheConsole)
{
    facility.missing = {RUN_DIALOG};
    script({click(ID_EXIT)});
    EXPECT_EQ(start(), 2);
    const std::vector<std::string> expected{"Error: dialog not found"};
    EXPECT_EQ(test_run->console.captured(), expected);
    // The Exit click is still queued: the dialog returned 2 without taking any input.
    EXPECT_EQ(facility.steps.size(), 1u);
}

TEST_F(RunDialogTest, BrowseAsksForAnExistingDeckWithTheZorFilterSelected)
{
    answers({"SAMPLE.ZOR"});
    script({click(ID_BROWSE)});
    // The script holds no Exit; running out of steps ends the dialog as well.
    start();
    ASSERT_EQ(chooser.requests.size(), 1u);
    const OpenFileRequest& r = chooser.requests[0];
    EXPECT_EQ(r.title, "Open Input Data File");
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].name, "All Files");
    EXPECT_EQ(r.filters[0].pattern, "*.*");
    EXPECT_EQ(r.filters[1].name, "ZOR Control");
    EXPECT_EQ(r.filters[1].pattern, "*.zor");
    // The selection counts from 1, so 2 means the second entry, "*.zor", which is filters[1]
    // above.
    EXPECT_EQ(r.selected_filter, 2);
    EXPECT_TRUE(r.file_must_exist);
    EXPECT_TRUE(r.read_only_checked);
    EXPECT_EQ(r.default_extension, "dat");
    EXPECT_EQ(r.preset_path, "");
}

// The state the form is left in after a sequence of user steps.
TEST_F(RunDialogTest, FormStateAfterEachSequence)
{
    // One row: the chooser's answers and the user's steps go in, and the edit text, status text
    // and state of Go are expected back. An edit text of one blank differs from an empty one: the
    // rows show the blank after typing or a failed choice with nothing remembered, and the empty
    // text at the start and after Cancel.
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> chooser_answers;
        std::vector<UserStep> steps;
        const char* edit;
        const char* status;
        bool go;
    };
    const auto BROWSE = click(ID_BROWSE);
    // A failed second choice disables Go and blanks the name but leaves the earlier status text
    // standing, so status and Go must be checked separately. Cancel, in contrast, resets the text
    // as well yet keeps the remembered file, which the next typing brings back.
    const Case CASES[] = {
        {"nothing done yet", {}, {}, "", "Select a File", false},
        {"a readable deck chosen", {"SAMPLE.ZOR"}, {BROWSE}, "SAMPLE.ZOR",
         "GO runs the calculation", true},
        {"typing before any Browse", {}, {type(ID_EXPNAME, "SAMPLE.ZOR")}, " ", "Select a File",
         false},
        {"chooser cancelled before any choice", {std::nullopt}, {BROWSE}, " ", "Select a File",
         false},
        {"chosen file cannot be read", {"MISSING.ZOR"}, {BROWSE}, " ", "Select a File", false},
        {"chooser cancelled after a good choice", {"SAMPLE.ZOR", std::nullopt}, {BROWSE, BROWSE},
         " ", "GO runs the calculation", false},
        {"unreadable file after a good choice", {"SAMPLE.ZOR", "MISSING.ZOR"}, {BROWSE, BROWSE},
         " ", "GO runs the calculation", false},
        {"a second good choice replaces the first", {"SAMPLE.ZOR", "A.B.ZOR"}, {BROWSE, BROWSE},
         "A.B.ZOR", "GO runs the calculation", true},
        {"typing after a choice shows the chosen name again", {"SAMPLE.ZOR"},
         {BROWSE, type(ID_EXPNAME, "OTHER")}, "SAMPLE.ZOR", "GO runs the calculation", true},
        {"Cancel after a choice", {"SAMPLE.ZOR"}, {BROWSE, click(ID_CANCEL)}, "",
         "Select a File", false},
        {"Cancel keeps the choice: typing brings it back", {"SAMPLE.ZOR"},
         {BROWSE, click(ID_CANCEL), type(ID_EXPNAME, "X")}, "SAMPLE.ZOR",
         "GO runs the calculation", true},
        {"a disabled Go does nothing", {}, {click(ID_GO)}, "", "Select a File", false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so the facility, the chooser and the recorded calls are
        // emptied to keep a row from seeing what the previous one left.
        facility = {};
        chooser = {};
        opens.clear();
        answers(c.chooser_answers);
        script(c.steps);
        // No row clicks Exit, so this also fixes the result for a script that simply runs out: 0.
        EXPECT_EQ(start(), 0);
        EXPECT_EQ(edit_text(), c.edit);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(go_enabled(), c.go);
        EXPECT_TRUE(opens.empty());
        // Each queued answer was used, so no Browse in the row was skipped.
        EXPECT_TRUE(chooser.answers.empty());
    }
}

// The chooser opens with the remembered path while a file is remembered; otherwise with
// whatever its buffer last held.
TEST_F(RunDialogTest, ChooserPresetFollowsTheRememberedPath)
{
    // Five answers serve five Browse clicks. A request is recorded with its preset before its own
    // answer has any effect, so each preset reflects the answer before it: the fourth shows
    // MISSING.ZOR, which was returned but could not be read.
    answers({"SAMPLE.ZOR", std::nullopt, "MISSING.ZOR", "A.B.ZOR", std::nullopt});
    script({click(ID_BROWSE), click(ID_BROWSE), click(ID_BROWSE), click(ID_BROWSE),
            type(ID_EXPNAME, "typed"), click(ID_BROWSE)});
    start();
    std::vector<std::string> presets;
    for (const OpenFileRequest& r : chooser.requests)
        presets.push_back(r.preset_path);
    const std::vector<std::string> expected{
        "",
        path("SAMPLE.ZOR"),   // remembered
        path("SAMPLE.ZOR"),   // forgotten after the cancel; the buffer still holds it
        path("MISSING.ZOR"),  // the last path returned
        "typed",              // remembered, with what was typed since
    };
    EXPECT_EQ(presets, expected);
}

TEST_F(RunDialogTest, GoRunsTheChosenDeckAndShowsItsProgress)
{
    // Reports sets 0, 1 and 2 of job 4 and reads the status after each report. With the entry
    // start() adds first, that makes four texts; set 0 gives the text without a set number.
    during_run = [this](zor::Run& r) {
        for (int set : {0, 1, 2}) {
            r.progress.job = 4;
            r.progress.set = set;
            r.progress.report();
            status_in_run.push_back(status());
        }
    };
    std::vector<int> heard_before;  // a listener from before the Go
    // Installed before the dialog starts, so it hears the reports only if the dialog's own
    // listener passes them on, and keeps hearing them only if it is put back after the run.
    test_run->progress.listener = [&](const Progress& p) { heard_before.push_back(p.set); };
    answers({"SAMPLE.ZOR"});
    script({click(ID_BROWSE), click(ID_GO)});
    start();
    const std::vector<Open> expected_opens{{folder.string(), "SAMPLE.ZOR"}};
    EXPECT_EQ(opens, expected_opens);
    EXPECT_EQ(status_in_run, (std::vector<std::string>{"ZOR Started", "Refining job 4",
                                                       "Refining job 4, set 1",
                                                       "Refining job 4, set 2"}));
    EXPECT_EQ(heard_before, (std::vector<int>{0, 1, 2}));
    // After the run the dialog no longer listens.
    test_run->progress.report();
    // Three reports came during the run and the fourth from the line above. The earlier listener
    // heard it, while the status text checked next did not change.
    EXPECT_EQ(heard_before.size(), 4u);
    EXPECT_EQ(status(), "ZOR Run Complete");
    // Go's own "101 1000 disabled" already occurs when the form is set up, so it cannot mark the
    // start of the run. The search finds the first entry that belongs to the run alone and steps
    // back one.
    const auto go = std::find(facility.changes.begin(), facility.changes.end(),
                              "101 2 disabled") - 1;
    const std::vector<std::string> from_go(go, facility.changes.end());
    // The order matters: the busy look ends before the controls come back, and the completion text
    // follows both. Go is not enabled again here, and the name is cleared, so another run needs
    // typing or a Browse first.
    const std::vector<std::string> expected{
        // Busy: nothing to press or type into until the run is over.
        "101 1000 disabled",
        "101 2 disabled",
        "101 3 disabled",
        "101 4 disabled",
        "101 1001 disabled",
        "101 busy",
        "101 1002 text=ZOR Started",
        "101 1002 text=Refining job 4",
        "101 1002 text=Refining job 4, set 1",
        "101 1002 text=Refining job 4, set 2",
        "101 idle",
        "101 2 enabled",
        "101 3 enabled",
        "101 4 enabled",
        "101 1001 enabled",
        "101 1002 text=ZOR Run Complete",
        "101 1000 disabled",
        "101 1001 text=",
    };
    EXPECT_EQ(from_go, expected);
}

// What the user does during a run is dropped, whether it reaches the dialog while the run
// goes on or only as the run ends; after it the dialog behaves as after any run.
TEST_F(RunDialogTest, InputDuringARunIsDropped)
{
    // One of each kind of input, with Exit last. If Exit got through, the dialog would end before
    // taking the final "after" step.
    const std::vector<UserStep> MEANWHILE{click(ID_CANCEL), click(ID_GO), type(ID_EXPNAME, "x"),
                                          click(ID_BROWSE), click(ID_EXIT)};
    // Covers both ways input can arrive. The report takes in the steps scripted after Go, and then
    // a second batch is queued that no further report will take in.
    during_run = [&](zor::Run& r) {
        r.progress.job = 1;
        r.progress.report();  // takes in what the script gave during the run
        EXPECT_TRUE(facility.steps.empty() || !facility.steps.front().during_run);
        // Given after the last change the run made: it reaches the dialog at the end.
        for (auto it = MEANWHILE.rbegin(); it != MEANWHILE.rend(); ++it)
            facility.steps.push_front(testing::while_running(*it));
    };
    answers({"SAMPLE.ZOR"});
    std::vector<UserStep> steps{click(ID_BROWSE), click(ID_GO)};
    for (const UserStep& s : MEANWHILE)
        steps.push_back(testing::while_running(s));
    script(steps);
    // An ordinary step, not marked as given during the run, so it must get through once the run is
    // over.
    facility.steps.push_back(type(ID_EXPNAME, "after"));
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(facility.steps.empty());
    EXPECT_EQ(opens.size(), 1u);
    EXPECT_EQ(chooser.requests.size(), 1u);
    // Typing was scripted three times: "x" in each batch and "after". Only one may leave a trace.
    EXPECT_EQ(std::count_if(facility.changes.begin(), facility.changes.end(),
                            [](const std::string& c) { return c.find("typed=") != c.npos; }),
              1);
    const auto complete = std::find(facility.changes.begin(), facility.changes.end(),
                                    "101 1002 text=ZOR Run Complete");
    ASSERT_NE(complete, facility.changes.end());
    // The two entries after the completion text disable Go and clear the name, as after any run.
    // The third is the first input accepted again.
    EXPECT_EQ(*(complete + 3), "101 1001 typed=after");
    EXPECT_EQ(edit_text(), "SAMPLE.ZOR");
    EXPECT_EQ(status(), "GO runs the calculation");
}

// When the status says the run is complete, its files are what a run from the command line
// leaves: the listing's last record ended, everything on disk.
TEST_F(RunDialogTest, FilesAreCompleteWhenTheRunIsSaidToBe)
{
    const std::string listing = path("SAMPLE.OUT");
    const std::string deck = path("SAMPLE.NEW");
    // Leaves both units open on purpose, so that closing them falls to the dialog. Unit 12 is
    // opened with the extra flag and gets records with a leading control character; unit 8 gets
    // plain text.
    during_run = [&](zor::Run& r) {
        r.units.open_replace(12, listing, true);
        r.units.open_replace(8, deck);
        r.units.for_writing(12)->write_record("1PAGE");
        r.units.for_writing(12)->write_record(" LAST LINE");
        r.units.for_writing(8)->write_record("TITLE");
    };
    // A text no file would give, so a hook that never fired cannot be mistaken for an empty file.
    std::string listing_then = "not read";
    std::string deck_then = "not read";
    // Reads the files at the very moment the status changes. Reading them after start() would also
    // pass if they were closed only when the dialog ended.
    facility.on_change = [&](const std::string& change) {
        if (change == "101 1002 text=ZOR Run Complete") {
            listing_then = file_bytes(listing);
            deck_then = file_bytes(deck);
        }
    };
    answers({"SAMPLE.ZOR"});
    script({click(ID_BROWSE), click(ID_GO)});
    start();
    // The first character of a listing record is carriage control and is not printed: "1" becomes
    // a form feed and a blank adds nothing. The deck's record below is written as it stands.
    EXPECT_EQ(listing_then, "\fPAGE\r\nLAST LINE\r\n");
    EXPECT_EQ(deck_then, "TITLE\r\n");
}

TEST(ProgressStatus, NamesTheJobAndTheApidSet)
{
    struct Case {
        int job, set;
        const char* text;
    };
    const Case CASES[] = {
        {1, 0, "Refining job 1"},
        {12, 1, "Refining job 12, set 1"},
        {3, 99, "Refining job 3, set 99"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.text);
        Progress p;
        p.job = c.job;
        p.set = c.set;
        // A value that must not show up in the text, which is made from job and set alone.
        p.cycle = 7;
        EXPECT_EQ(progress_status(p), c.text);
    }
}

TEST_F(RunDialogTest, AfterARunTypingOrBrowsingEnablesGoAgain)
{
    // A finished run leaves Go disabled and the name cleared. Either of these steps must bring
    // back the name, the status text and Go.
    for (UserStep again : {type(ID_EXPNAME, "x"), click(ID_BROWSE)}) {
        SCOPED_TRACE(again.kind == UserStep::Type ? "typing" : "Browse");
        facility = {};
        chooser = {};
        // The second answer is for the pass that browses again; the typing pass leaves it unused.
        answers({"SAMPLE.ZOR", "SAMPLE.ZOR"});
        script({click(ID_BROWSE), click(ID_GO), again});
        start();
        EXPECT_EQ(edit_text(), "SAMPLE.ZOR");
        EXPECT_EQ(status(), "GO runs the calculation");
        EXPECT_TRUE(go_enabled());
    }
}

// The run's files are named from the chosen file's bare name in its folder; the base is
// taken from the bare name by open_run_files.
TEST_F(RunDialogTest, GoPassesTheFolderAndBareNameOfTheChosenFile)
{
    fs::create_directories(folder / "two words");
    std::ofstream(folder / "two words" / "X.ZOR") << "TITLE\n";
    // Covers another extension, a name with two dots and a folder with a blank in its name. The
    // bare name must arrive with its extension, and the folder must be the chosen file's own, not
    // the test's top folder.
    for (const char* name : {"SAMPLE.ZOR", "SAMPLE.DAT", "A.B.ZOR", "two words/X.ZOR"}) {
        SCOPED_TRACE(name);
        facility = {};
        chooser = {};
        opens.clear();
        answers({name});
        script({click(ID_BROWSE), click(ID_GO)});
        start();
        fs::path chosen = folder / name;
        const std::vector<Open> expected{{chosen.parent_path().string(),
                                          chosen.filename().string()}};
        EXPECT_EQ(opens, expected);
    }
}

// The chooser's "*.zor" filter offers mine.zor; Go runs it and writes mine.OUT.
TEST_F(RunDialogTest, GoRunsADeckWhoseExtensionIsInLowerCase)
{
    std::ofstream(folder / "mine.zor") << "TITLE\n";
    answers({"mine.zor"});
    script({click(ID_BROWSE), click(ID_GO), click(ID_EXIT)});
    // Uses the real open action, so actual files are created, with a driver that does nothing.
    RunActions actions{frontend::open_run_files, [](zor::Run&) {}};
    EXPECT_EQ(run_dialog(*test_run, facility, chooser, actions), 0);
    // Closing the units before reading makes sure no listing text is still held in a buffer.
    test_run->units.close_all();
    EXPECT_EQ(facility.created(ERROR_DIALOG), 0);
    EXPECT_EQ(status(), "ZOR Run Complete");
    // The listing keeps the deck's lower-case base but takes an upper-case extension, and quotes
    // the deck's name as it was chosen.
    EXPECT_NE(file_bytes(path("mine.OUT")).find("CONTROL FILE FOR THIS RUN: mine.zor"),
              std::string::npos);
}

TEST_F(RunDialogTest, FailedOpenShowsTheErrorAndEndsTheGo)
{
    open_result = OpenFailure{"SAMPLE.ZOR", "No such file or directory"};
    answers({"SAMPLE.ZOR"});
    // The OK click is addressed to the error dialog; the Exit after it goes to the run dialog,
    // which must still be there to take it.
    script({click(ID_BROWSE), click(ID_GO), click(ID_OK, ERROR_DIALOG), click(ID_EXIT)});
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(opens.size(), 1u);
    // The driver was not called, since its fake would have added an entry.
    EXPECT_TRUE(status_in_run.empty());
    EXPECT_EQ(facility.created(ERROR_DIALOG), 1);
    EXPECT_EQ(facility.released(ERROR_DIALOG), 1);
    // The message names the file only; the reason given in the OpenFailure is not part of it.
    EXPECT_EQ(facility.text(ERROR_DIALOG, ID_MESSAGE), "***** ERROR OPENING FILE: SAMPLE.ZOR");
    // The form is back as it was before Go, so the user can try again without choosing the file
    // anew.
    EXPECT_EQ(status(), "GO runs the calculation");
    EXPECT_EQ(edit_text(), "SAMPLE.ZOR");
    EXPECT_TRUE(go_enabled());
    EXPECT_TRUE(facility.steps.empty());
}

TEST_F(RunDialogTest, ErrorDialogShowsTheMessageUpToFiveBlanks)
{
    const std::string sixty(60, 'N');
    struct Case {
        std::string message;
        std::string shown;
    };
    // The message ends at the first five blanks in a row. Four blanks between A and B are kept,
    // five cut the text to "A", and five at the very start leave nothing. Sixty letters without a
    // blank show that length alone does not cut it.
    const Case CASES[] = {
        {"***** ERROR OPENING FILE: " + sixty, "***** ERROR OPENING FILE: " + sixty},
        {"***** ERROR OPENING FILE: " + sixty + std::string(14, ' '),
         "***** ERROR OPENING FILE: " + sixty},
        {"***** ERROR OPENING FILE: A    B.ZOR", "***** ERROR OPENING FILE: A    B.ZOR"},
        {"***** ERROR OPENING FILE: A     B.ZOR", "***** ERROR OPENING FILE: A"},
        {"     LEADING", ""},
        {"", ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.message);
        facility = {};
        facility.steps.push_back(click(ID_OK, ERROR_DIALOG));
        show_error_dialog(facility, c.message);
        EXPECT_EQ(facility.text(ERROR_DIALOG, ID_MESSAGE), c.shown);
        EXPECT_TRUE(facility.steps.empty());
        EXPECT_EQ(facility.released(ERROR_DIALOG), 1);
    }
}

TEST_F(RunDialogTest, SeveralRunsInOneProcessKeepTheJobModel)
{
    // Each run adds one to the same model, so a final count of 3 shows that it is not reset
    // between runs.
    during_run = [](zor::Run& r) { ++r.model.cycle_count; };
    answers({"SAMPLE.ZOR", "A.B.ZOR"});
    // Typing, even an empty text, enables Go again for the remembered file, which is why
    // SAMPLE.ZOR runs twice before A.B.ZOR is chosen.
    script({click(ID_BROWSE), click(ID_GO), type(ID_EXPNAME, ""), click(ID_GO),
            click(ID_BROWSE), click(ID_GO), click(ID_EXIT)});
    EXPECT_EQ(start(), 0);
    const std::vector<Open> expected{
        {folder.string(), "SAMPLE.ZOR"},
        {folder.string(), "SAMPLE.ZOR"},
        {folder.string(), "A.B.ZOR"},
    };
    EXPECT_EQ(opens, expected);
    EXPECT_EQ(test_run.model().cycle_count, 3);
    EXPECT_EQ(status(), "ZOR Run Complete");
}

// A stop that escapes the computation ends the program at once with its message shown; a stop
// that ended one job or set of the deck shows its message after the run, which goes on; Exit
// ends the program. Either way the files are closed, which ends the listing's last line.
TEST_F(RunDialogTest, EndOfTheProgramClosesTheFiles)
{
    // Holds five blanks in a row before JOB, the pattern at which show_error_dialog cuts a
    // message. Finding it whole below shows that a stop's message is displayed uncut.
    const std::string STOP =
        " *** WARNING: DIAGONAL ELEMENT   2 VANISHES ***     JOB KILLED BY INVERT";
    struct Case {
        const char* name;
        bool stops;
        bool job_stopped;
        int status;
        std::size_t steps_left;
    };
    // A stop of either kind gives status 3, but only the escaping one leaves the Exit click in the
    // queue. The stopped job takes all four steps and ends through Exit.
    const Case CASES[] = {
        {"stop", true, false, 3, 1},  // Exit is never needed
        {"job stopped", false, true, 3, 0},
        {"exit", false, false, 0, 0},
    };
    const std::string listing = path("SAMPLE.OUT");
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        facility = {};
        // Otherwise stops counted in one case could carry over into the exit case, which expects
        // 0.
        test_run->stops = 0;  // a process of its own each time
        during_run = [&](zor::Run& r) {
            r.units.open_replace(12, listing, true);
            r.units.for_writing(12)->write_record("1PAGE");
            // Thrown out of the driver while the listing is open and the dialog looks busy, so
            // closing the file, releasing the dialog and ending the busy look must all happen on
            // the exception's way out.
            if (c.stops)
                throw page::ProgramStop{STOP};
            if (c.job_stopped)
                page::end_stopped_unit(r, page::ProgramStop{STOP}, 0);
        };
        answers({"SAMPLE.ZOR"});
        if (c.stops || c.job_stopped)
            script({click(ID_BROWSE), click(ID_GO), click(ID_OK, ERROR_DIALOG), click(ID_EXIT)});
        else
            script({click(ID_BROWSE), click(ID_GO), click(ID_EXIT)});
        EXPECT_EQ(start(), c.status);
        EXPECT_EQ(facility.steps.size(), c.steps_left);
        EXPECT_EQ(facility.released(RUN_DIALOG), 1);
        if (c.stops || c.job_stopped)  // the whole message, as the computation gave it
            EXPECT_EQ(facility.text(ERROR_DIALOG, ID_MESSAGE), STOP);
        else
            EXPECT_EQ(facility.created(ERROR_DIALOG), 0);
        if (c.job_stopped)
            EXPECT_EQ(status(), "ZOR Run Complete");
        else
            EXPECT_EQ(file_bytes(listing), "\fPAGE\r\n");
        // The busy look is undone on the way out, also by a stop.
        const auto& changes = facility.changes;
        // Exactly one, since each case makes a single run: the busy look is ended once, neither
        // left on nor ended twice.
        EXPECT_EQ(std::count(changes.begin(), changes.end(), "101 idle"), 1);
    }
}

}  // namespace
}  // namespace zor::frontend
