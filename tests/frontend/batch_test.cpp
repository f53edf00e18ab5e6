// Runs of several decks from one command line, with summaries, pictures and the progress line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/command_line.hpp"
#include "frontend/progress_line.hpp"
#include "temp_folder.hpp"
#include "test_run.hpp"

namespace zor::frontend {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempFolder;

// Exercises the program from outside and from within. Most tests fill a temporary folder with
// decks, run the built binary there through a shell, and check the exit status, the two output
// streams and the files left behind. The others call the command line parser and the progress line
// code in the test process itself. Tests that compare two runs take the first run's files into
// memory before the second starts, because both write the same names in the same folder.
const fs::path SOURCE(ZOR_SOURCE_DIR);

struct Result {
    // Stays -1 when the pipe cannot be opened or the shell does not exit normally, so no real exit
    // status can be mistaken for it.
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// The program in `folder` with `args` (each quoted), standard error kept in a file.
Result run_program_in(const TempFolder& folder, const std::vector<std::string>& args)
{
    // The folder and each argument are put in single quotes as they are, so none may contain a
    // single quote. The same date goes to every run, which lets whole files be compared.
    std::string command = "cd '" + folder.path() + "' && '" + ZOR_BINARY + "' --date '" +
                          testing::TEST_DATE + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    // The pipe carries standard output only, so standard error needs a file. The name is relative
    // and lands in the folder because the shell has changed into it by then.
    command += " 2>zor-stderr.txt";
    Result r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return r;
    char buffer[4096];
    // Read to the end before pclose: closing early could stop a program that is still writing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        r.out.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = folder.read("zor-stderr.txt");
    std::error_code ignored;
    // Removed once read, so that the folder keeps only what the test and the run put there. A
    // failure to remove it is ignored.
    fs::remove(fs::path(folder.path()) / "zor-stderr.txt", ignored);
    return r;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Each line of standard output must be one JSON value. The parser throws on anything else, even an
// empty line, so a test using this also fails on stray output.
std::vector<json> summaries(const std::string& out)
{
    std::vector<json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    return lines;
}

// An existing file of that name is replaced, but a folder named in `as` must already exist. A
// failed copy throws and ends the test.
void copy_in(const TempFolder& folder, const fs::path& from, const std::string& as)
{
    fs::copy_file(from, fs::path(folder.path()) / as, fs::copy_options::overwrite_existing);
}

// Names without their extension, sorted because a directory iterator gives no fixed order.
std::vector<std::string> example_decks()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(SOURCE / "examples"))
        if (e.path().extension() == ".ZOR")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CommandLine, DecksInOrderAndTheOptionsThatNeedThem)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> decks;
        bool summary;
        bool svg;
        const char* error;
    };
    // An option that needs a deck is still recorded as set when the deck is missing and the error
    // is given. With --help no deck is asked for.
    const Case CASES[] = {
        {{"A.ZOR"}, {"A.ZOR"}, false, false, ""},
        {{"--summary", "A.ZOR", "--svg", "B.ZOR", "C.ZOR"}, {"A.ZOR", "B.ZOR", "C.ZOR"}, true, true, ""},
        {{"--summary"}, {}, true, false, "--summary needs a DECK"},
        {{"--svg"}, {}, false, true, "--svg needs a DECK"},
        {{"--svg", "--help"}, {}, false, true, ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.args.front());
        const ParsedCommandLine p = parse_command_line(c.args);
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(p.options.decks, c.decks);
        // `deck` mirrors the first entry of `decks` and is empty when there is none.
        EXPECT_EQ(p.options.deck, c.decks.empty() ? "" : c.decks.front());
        EXPECT_EQ(p.options.summary, c.summary);
        EXPECT_EQ(p.options.svg, c.svg);
    }
}

TEST(SeveralDecks, RunToTheEndWithTheWorstStatusAndEachItsOwnFiles)
{
    TempFolder folder;
    copy_in(folder, SOURCE / "examples/SOD.ZOR", "SOD.ZOR");
    copy_in(folder, SOURCE / "examples/LTA.ZOR", "LTA.ZOR");
    copy_in(folder, SOURCE / "tests/refine/data/zero_pivot.ZOR", "ZP.ZOR");
    // The same deck name in another folder is no clash, since its output goes beside it: of the
    // three decks in the last case only ./SOD.ZOR is refused.
    fs::create_directory(fs::path(folder.path()) / "sub");
    copy_in(folder, SOURCE / "examples/SOD.ZOR", "sub/SOD.ZOR");

    struct Case {
        const char* name;
        std::vector<std::string> decks;
        int status;
        // A missing or refused deck gives no summary, while one that stops with status 3 still
        // does.
        std::vector<std::string> summarised;  // the decks of the summaries, in order
    };
    // The exit status is the highest of the decks' own: 3 from ZP.ZOR and 1 from MISSING.ZOR give
    // 3, whichever comes last.
    const Case CASES[] = {
        {"all good", {"SOD.ZOR", "LTA.ZOR"}, 0, {"SOD.ZOR", "LTA.ZOR"}},
        {"a deck that is not there", {"SOD.ZOR", "MISSING.ZOR", "LTA.ZOR"}, 1,
         {"SOD.ZOR", "LTA.ZOR"}},
        {"a stop outweighs a missing deck", {"ZP.ZOR", "MISSING.ZOR", "LTA.ZOR"}, 3,
         {"ZP.ZOR", "LTA.ZOR"}},
        // The second would replace the first's files.
        {"one experiment twice", {"SOD.ZOR", "./SOD.ZOR", "sub/SOD.ZOR"}, 1,
         {"SOD.ZOR", "sub/SOD.ZOR"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--summary"};
        args.insert(args.end(), c.decks.begin(), c.decks.end());
        Result r = run_program_in(folder, args);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> decks;
        for (const json& s : summaries(r.out))
            decks.push_back(s["deck"]);
        EXPECT_EQ(decks, c.summarised);
    }

    // A deck run among others leaves what it leaves when run alone.
    const std::string listing = folder.read("LTA.OUT");
    const std::string refined = folder.read("LTA.NEW");
    const std::string structure = folder.read("LTA.CNT");
    // Without this, two empty listings would compare equal and prove nothing.
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(run_program_in(folder, {"LTA.ZOR"}).status, 0);
    // Compared inside EXPECT_TRUE so that a difference does not print both files in full.
    EXPECT_TRUE(folder.read("LTA.OUT") == listing);
    EXPECT_TRUE(folder.read("LTA.NEW") == refined);
    EXPECT_TRUE(folder.read("LTA.CNT") == structure);
}

// Among several decks each status text names its deck as given; a deck alone keeps them bare.
TEST(SeveralDecks, StatusTextsNameTheirDeck)
{
    TempFolder folder;
    copy_in(folder, SOURCE / "examples/SOD.ZOR", "SOD.ZOR");
    copy_in(folder, SOURCE / "examples/LTA.ZOR", "LTA.ZOR");
    copy_in(folder, SOURCE / "tests/refine/data/zero_pivot.ZOR", "ZP.ZOR");
    // Keeps only the lines that begin with "ZOR ", so other messages, such as those about a deck
    // that stops, do not disturb the comparison.
    auto status_lines = [](const std::string& err) {
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("ZOR ", 0) == 0)
                lines.push_back(line);
        return lines;
    };
    // ZP.ZOR stops, so it has a start but no completion, and the deck after it still runs. The
    // "./" of the last name is kept as typed.
    EXPECT_EQ(status_lines(run_program_in(folder, {"SOD.ZOR", "ZP.ZOR", "./LTA.ZOR"}).err),
              (std::vector<std::string>{"ZOR Started (SOD.ZOR)", "ZOR Run Complete (SOD.ZOR)",
                                        "ZOR Started (ZP.ZOR)", "ZOR Started (./LTA.ZOR)",
                                        "ZOR Run Complete (./LTA.ZOR)"}));
    EXPECT_EQ(status_lines(run_program_in(folder, {"SOD.ZOR"}).err),
              (std::vector<std::string>{"ZOR Started", "ZOR Run Complete"}));
}

TEST(SeveralDecks, OptionsChangeNoRunFileAndShowNoProgressOffATerminal)
{
    TempFolder folder;
    copy_in(folder, SOURCE / "examples/PTY.ZOR", "PTY.ZOR");
    Result plain = run_program_in(folder, {"PTY.ZOR"});
    ASSERT_EQ(plain.status, 0);
    // Standard output belongs to the summaries; without --summary nothing is written there.
    EXPECT_EQ(plain.out, "");
    std::vector<std::string> files;
    for (const char* ext : {".OUT", ".NEW", ".CNT"})
        files.push_back(folder.read(std::string("PTY") + ext));
    EXPECT_FALSE(fs::exists(fs::path(folder.path()) / "PTY.svg"));

    Result with = run_program_in(folder, {"--summary", "--svg", "PTY.ZOR"});
    ASSERT_EQ(with.status, 0);
    std::size_t i = 0;
    for (const char* ext : {".OUT", ".NEW", ".CNT"}) {
        SCOPED_TRACE(ext);
        // The index relies on both loops going through the extensions in the same order.
        EXPECT_TRUE(folder.read(std::string("PTY") + ext) == files[i++]);
    }
    // Standard error is a file here: the status texts only.
    EXPECT_EQ(plain.err, "ZOR Started\nZOR Run Complete\n");
    EXPECT_EQ(with.err, plain.err);
}

// Every golden run, all options on: the run's own files are the golden ones.
TEST(SeveralDecks, GoldenRunsAreTheSameWithEveryOption)
{
    const fs::path golden = SOURCE / "tests/golden";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(golden))
        if (e.path().extension() == ".ZOR")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    // With no golden decks the loop below would pass without checking anything.
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TempFolder folder;
        copy_in(folder, golden / (name + ".ZOR"), name + ".ZOR");
        for (const auto& e : fs::directory_iterator(golden)) {
            const std::string f = e.path().filename().string();
            // Input files of a run are stored under its name and copied without it: for a run X,
            // X.fort.9 becomes fort.9. The fresh folder keeps one run's units from reaching the
            // next.
            if (f.rfind(name + ".fort.", 0) == 0)
                copy_in(folder, e.path(), f.substr(name.size() + 1));
        }
        Result r = run_program_in(folder, {"--summary", "--svg", "--cif", name + ".ZOR"});
        // A golden run may end with any exit status; only one that did not exit normally fails
        // here.
        EXPECT_NE(r.status, -1);
        for (const char* ext : {".OUT", ".NEW", ".CNT"}) {
            SCOPED_TRACE(ext);
            // A golden file that does not exist reads as empty text.
            std::ifstream in(golden / (name + ext), std::ios::binary);
            std::ostringstream expected;
            expected << in.rdbuf();
            EXPECT_TRUE(folder.read(name + ext) == expected.str());
        }
        for (const json& s : summaries(r.out))
            EXPECT_EQ(s["deck"], name + ".ZOR");
    }
}

TEST(SeveralDecks, PictureNeverReplacesAFileTheRunUses)
{
    struct Case {
        const char* name;
        const char* deck_as;
        std::vector<std::string> args;
        const char* kept;  // a file that must stay as it was
        const char* error;
    };
    // The picture takes the deck's name with .svg as its extension. A deck called SOD.svg would
    // thus be overwritten by its own picture, and SOD.ZOR would overwrite the file given to unit
    // 9.
    const Case CASES[] = {
        {"the deck itself", "SOD.svg", {"--svg", "SOD.svg"}, "SOD.svg", "would replace SOD.svg"},
        {"a unit's file", "SOD.ZOR", {"--svg", "--unit", "9=SOD.svg", "SOD.ZOR"}, "SOD.svg",
         "would replace SOD.svg"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        copy_in(folder, SOURCE / "examples/SOD.ZOR", c.deck_as);
        // In the first case the kept file is the deck, already copied in; only the second needs
        // one made.
        if (!fs::exists(fs::path(folder.path()) / c.kept))
            folder.write(c.kept, "KEEP ME\n");
        const std::string before = folder.read(c.kept);
        Result r = run_program_in(folder, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_TRUE(folder.read(c.kept) == before);
        // The refusal must come before the run writes anything, so there is no listing either.
        EXPECT_FALSE(fs::exists(fs::path(folder.path()) / "SOD.OUT"));
    }

    // Refused for another reason after the picture's check: no empty picture is left.
    TempFolder folder;
    copy_in(folder, SOURCE / "examples/SOD.ZOR", "SOD.ZOR");
    // The SOD.cif already in the folder is what makes the run with --cif refuse.
    folder.write("SOD.cif", "data_mine\n");
    EXPECT_EQ(run_program_in(folder, {"--cif", "--svg", "SOD.ZOR"}).status, 1);
    EXPECT_FALSE(fs::exists(fs::path(folder.path()) / "SOD.svg"));
}

// Every example deck: the picture holds an R point for every R the listing gives, a dot for
// every atom of the deck and a label for each of its T atoms, and a real renderer draws it.
TEST(RunPicture, EveryExampleDeckIsDrawnAndRendered)
{
    TempFolder folder;
    const std::vector<std::string> names = example_decks();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        copy_in(folder, SOURCE / "examples" / (name + ".ZOR"), name + ".ZOR");
        ASSERT_EQ(run_program_in(folder, {"--svg", name + ".ZOR"}).status, 0);
        const std::string svg = folder.read(name + ".svg");
        ASSERT_EQ(svg.rfind("<?xml", 0), 0u);
        EXPECT_EQ(count_of(svg, "<g class=\"panel\">"), 1);

        const std::string listing = folder.read(name + ".OUT");
        // The R records; the distance and tetrahedral listings say BEFORE CYCLE as well.
        EXPECT_EQ(count_of(svg, "class=\"cycle\""),
                  count_of(listing, "SUM(W*DO)**2 )="));

        int atoms = 0;
        std::vector<std::string> t_atoms;
        std::istringstream deck(folder.read(name + ".ZOR"));
        for (std::string card; std::getline(deck, card);) {
            if (card.rfind("ATOM  ", 0) != 0)
                continue;
            ++atoms;
            // Columns 40 and 41 holding SI mark a T atom. Its name runs from column 8 to the next
            // blank: a blank in column 11 gives the three characters of columns 8 to 10.
            if (card.substr(39, 2) == "SI")
                t_atoms.push_back(card.substr(7, card.find(' ', 7) - 7));
        }
        // A lower bound only. The pattern has no closing quote, so class names that merely begin
        // with "atom" count as well.
        EXPECT_GE(count_of(svg, "class=\"atom"), atoms);
        EXPECT_EQ(count_of(svg, "class=\"label\""), static_cast<int>(t_atoms.size()));
        for (const std::string& t : t_atoms)
            EXPECT_NE(svg.find("class=\"label\" font-size=\"9\">" + t + "</text>"),
                      std::string::npos)
                << t;
        EXPECT_GT(count_of(svg, "class=\"bond\""), 0);

        const std::string png = (fs::path(folder.path()) / (name + ".png")).string();
        // rsvg-convert has to be installed: without it this test fails and is not skipped.
        const std::string render = "rsvg-convert -o '" + png + "' '" + folder.path() + "/" +
                                   name + ".svg' 2>&1";
        ASSERT_EQ(std::system(render.c_str()), 0);
        const std::string bytes = folder.read(name + ".png");
        ASSERT_GT(bytes.size(), 1000u);
        // A PNG file starts with one non-text byte followed by these three letters.
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
    }
}

// A run whose models all fail still has a picture that says so.
TEST(RunPicture, RunWithoutFinalModelsIsAPictureToo)
{
    TempFolder folder;
    copy_in(folder, SOURCE / "tests/refine/data/zero_pivot.ZOR", "ZP.ZOR");
    // The picture is written even though the run ends with status 3.
    ASSERT_EQ(run_program_in(folder, {"--svg", "ZP.ZOR"}).status, 3);
    const std::string svg = folder.read("ZP.svg");
    EXPECT_NE(svg.find("No job or set of this run reached a final model."), std::string::npos);
    const std::string render =
        "rsvg-convert -o '" + folder.path() + "/ZP.png' '" + folder.path() + "/ZP.svg'";
    EXPECT_EQ(std::system(render.c_str()), 0);
}

// On a terminal (made by script(1)) the line is drawn and gone at the end; the listing is
// the same as without one.
TEST(ProgressLine, ShownOnATerminalOnly)
{
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script(1) is not installed";
    TempFolder folder;
    copy_in(folder, SOURCE / "examples/SOD.ZOR", "SOD.ZOR");
    copy_in(folder, SOURCE / "examples/LTA.ZOR", "LTA.ZOR");
    // The run without a terminal comes first, and its listing is read before the run under script
    // writes LTA.OUT again.
    ASSERT_EQ(run_program_in(folder, {"LTA.ZOR"}).status, 0);
    const std::string listing = folder.read("LTA.OUT");
    // With -e script returns the program's own exit status, so the check below covers the run as
    // well. Standard error is not redirected inside the quotes, so it reaches the terminal that
    // script records.
    const std::string command = "cd '" + folder.path() + "' && script -qec \"'" + ZOR_BINARY +
                                "' --date '" + testing::TEST_DATE +
                                "' SOD.ZOR LTA.ZOR\" typescript.txt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string terminal = folder.read("typescript.txt");
    // The carriage return goes back to the first column and the escape sequence erases what a
    // longer earlier text left to the right.
    EXPECT_NE(terminal.find("\rSOD.ZOR (1 of 2): job 1\033[K"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\rLTA.ZOR (2 of 2): job 1\033[K"), std::string::npos);
    // Each deck's line is cleared before its "ZOR Run Complete".
    EXPECT_EQ(count_of(terminal, "\r\033[KZOR Run Complete"), 2);
    EXPECT_TRUE(folder.read("LTA.OUT") == listing);
}

TEST(ProgressLine, TextNamesJobSetCycleAndBestR)
{
    struct Case {
        Progress p;
        int sets;
        float best;
        const char* text;
    };
    // Counts that are zero are left out of the text, and so is a best R that is NAN. The third row
    // shows the field order: its 2 is the cycle and its 1 the APID cycle.
    const Case CASES[] = {
        {{1, 0, 0, 0, false, {}}, 0, NAN, "SOD.ZOR: job 1"},
        {{2, 0, 3, 0, false, {}}, 0, 0.0123f, "SOD.ZOR: job 2, cycle 3, best R 0.012300"},
        {{1, 4, 2, 1, false, {}}, 20, 0.5f, "SOD.ZOR: job 1, set 4 of 20, APID cycle 1, cycle 2, best R 0.500000"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(progress_text("SOD.ZOR", c.p, c.sets, c.best), c.text);
    }
}

TEST(ProgressLine, UpdatesInPlaceMakesRoomForConsoleLinesAndLeavesNothingBehind)
{
    testing::TestRun t;
    // A temporary file takes the place of the terminal, so every byte drawn can be read back; it
    // disappears when closed.
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    std::vector<int> earlier;
    // Set before the line is made, to show that the line passes each report on to the listener it
    // found.
    t->progress.listener = [&](const Progress& p) { earlier.push_back(p.job); };
    {
        // The inner block ends the line's life before the checks: its destructor does the last
        // clearing and gives back the hooks.
        ProgressLine line(*t, "D.ZOR", out);
        t->progress.job = 1;
        t->progress.report();
        t->model.r_factor = 0.25f;
        t->progress.cycle = 1;
        t->progress.job = 2;  // a new job is drawn at once
        t->progress.report();
        // Called as the console would before writing, this clears the drawn line and accounts for
        // the lone erase in the middle of the expected text.
        t->console.before_line();
        t->progress.job = 3;
        // With the cycle back at 0 the text shows neither cycle nor best R, though r_factor still
        // holds 0.25.
        t->progress.cycle = 0;
        t->progress.report();
    }
    EXPECT_EQ(earlier, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(t->progress.listener == nullptr);
    EXPECT_TRUE(t->console.before_line == nullptr);
    // Going back to the start is also what allows reading from a stream that was just written.
    std::rewind(out);
    std::string text;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        text.append(buffer, n);
    std::fclose(out);
    EXPECT_EQ(text,
              "\rD.ZOR: job 1\033[K"
              "\rD.ZOR: job 2, cycle 1, best R 0.250000\033[K"
              "\r\033[K"
              "\rD.ZOR: job 3\033[K"
              "\r\033[K");
}

}  // namespace
}  // namespace zor::frontend
