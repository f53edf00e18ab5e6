// The CIF, the picture and the imported deck against links, failures, interrupts and
// memory limits: written whole or not at all, never over another file of the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/program_in_folder.hpp"

namespace zor::frontend {
namespace {

namespace fs = std::filesystem;
using testing::Ended;

const std::string SOD = std::string(ZOR_SOURCE_DIR) + "/examples/SOD.ZOR";
const std::string CIF_DIR = std::string(ZOR_SOURCE_DIR) + "/tests/data/cif/";

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class OutputSafetyTest : public testing::ProgramInFolder {
public:
    // Every entry of the folder (links as links) with its bytes.
    std::vector<std::pair<std::string, std::string>> snapshot() const
    {
        std::vector<std::pair<std::string, std::string>> all;
        for (const auto& e : fs::directory_iterator(folder->path())) {
            const std::string name = e.path().filename().string();
            std::error_code error;
            if (e.is_symlink())
                all.emplace_back(name, "-> " + fs::read_symlink(e.path(), error).string());
            else if (e.is_regular_file())
                all.emplace_back(name, get(name));
            else
                all.emplace_back(name, "(not a file)");
        }
        std::sort(all.begin(), all.end());
        return all;
    }
    int count_of(const std::string& text, const std::string& what) const
    {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // A deck of `jobs` copies of the sodalite job.
    void put_jobs(const std::string& name, int jobs)
    {
        std::string job = file_text(SOD);
        job.erase(job.find("FINISH"));
        std::string deck;
        for (int i = 0; i < jobs; ++i)
            deck += job;
        put(name, deck + "FINISH\n");
    }
};

// Whatever links stand at the outputs' names, pointing at files that exist or not yet, an
// output never replaces the deck or another output: the run is refused before anything is
// emptied or made.
TEST_F(OutputSafetyTest, LinksNeverLetOneOutputReplaceAnother)
{
    struct Case {
        const char* link;
        const char* target;
        std::vector<std::string> args;
        const char* message;
    };
    const Case CASES[] = {
        {"S.cif", "S.OUT", {"--cif"}, "the CIF ./S.cif would replace ./S.OUT"},
        {"S.svg", "S.OUT", {"--svg"}, "the picture ./S.svg would replace ./S.OUT"},
        {"S.svg", "S.CNT", {"--svg"}, "the picture ./S.svg would replace ./S.CNT"},
        {"S.cif", "S.NEW", {"--cif"}, "the CIF ./S.cif would replace ./S.NEW"},
        {"S.cif", "S.svg", {"--cif", "--svg"}, "the picture ./S.svg would replace ./S.cif"},
        {"S.svg", "S.cif", {"--cif", "--svg"}, "the picture ./S.svg would replace ./S.cif"},
        {"S.OUT", "S.cif", {"--cif"}, "the CIF ./S.cif would replace ./S.OUT"},
        {"S.svg", "S.ZOR", {"--svg"}, "the picture ./S.svg would replace S.ZOR"},
        {"S.cif", "sub/../S.OUT", {"--cif"}, "the CIF ./S.cif would replace ./S.OUT"},
        {"S.cif", "no/such/folder.cif", {"--cif"}, "cannot write ./S.cif: No such file or directory"},
        {"S.cif", "S.cif", {"--cif"}, "its links go round in a circle"},
        {"S.svg", "/dev/null", {"--svg"}, "cannot write ./S.svg: it is a device"},
        {"fort.20", "S.OUT", {"--cif", "--unit", "20=S.cif"},
         "the CIF ./S.cif would replace S.cif (unit 20)"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.link) + " -> " + c.target);
        fresh_folder();
        fs::create_directory(path("sub"));
        put("S.ZOR", file_text(SOD));
        put("S.NEW", "AN EARLIER REFINED DECK\n");
        fs::create_symlink(c.target, path(c.link));
        const auto before = snapshot();
        std::vector<std::string> args = c.args;
        args.push_back("S.ZOR");
        Ended e = run(args);
        EXPECT_EQ(e.status, 1);
        EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
        EXPECT_EQ(e.err.find("ZOR Started"), std::string::npos) << e.err;
        EXPECT_EQ(snapshot(), before);
    }
}

// A CIF or picture that cannot be written is found before the listing, the refined deck and
// the structure file of the earlier run are emptied.
TEST_F(OutputSafetyTest, AnOutputThatCannotBeWrittenEmptiesNothing)
{
    struct Case {
        const char* what;
        std::function<void(OutputSafetyTest&)> setup;
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> CASES{
        {"CIF is a folder", [](OutputSafetyTest& t) { fs::create_directory(t.path("S.cif")); },
         {"--cif"}, "cannot write ./S.cif: it is a folder"},
        {"picture is a FIFO", [](OutputSafetyTest& t) { ::mkfifo(t.path("S.svg").c_str(), 0644); },
         {"--svg"}, "cannot write ./S.svg: it is a FIFO"},
        {"CIF the user brought",
         [](OutputSafetyTest& t) { t.put("S.cif", "data_mine\n"); }, {"--cif"},
         "./S.cif was not written by zor76 --cif and is not replaced"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        fresh_folder();
        put("S.ZOR", file_text(SOD));
        put("S.OUT", "AN EARLIER LISTING\n");
        put("S.NEW", "AN EARLIER REFINED DECK\n");
        put("S.CNT", "AN EARLIER STRUCTURE FILE\n");
        c.setup(*this);
        const auto before = snapshot();
        std::vector<std::string> args = c.args;
        args.push_back("S.ZOR");
        Ended e = run(args);
        EXPECT_EQ(e.status, 1);
        EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
        EXPECT_EQ(snapshot(), before);
    }
}

// The parameters of a FILES card may not go into a file that the run writes otherwise,
// whatever name the unit's file has.
TEST_F(OutputSafetyTest, AFilesUnitThatIsAnOutputIsRefused)
{
    std::string deck = file_text(SOD);
    deck.insert(deck.find("END"), "FILES   0    20\n");
    for (const char* output : {"S.cif", "S.OUT", "S.CNT"}) {
        SCOPED_TRACE(output);
        fresh_folder();
        put("S.ZOR", deck);
        fs::create_symlink(output, path("fort.20"));
        Ended e = run({"--cif", "S.ZOR"});
        EXPECT_EQ(e.status, 0) << e.err;
        EXPECT_NE(get("S.OUT").find("** ERROR ON FILES CARD: PARAMETERS CANNOT BE WRITTEN ON FILE 20"),
                  std::string::npos);
        EXPECT_EQ(get("S.cif").find("FILES"), std::string::npos);
    }
}

// The import's deck is renamed into place too: a failure keeps the deck that was there, a
// folder or a FIFO named as the output is never removed, and a CIF that is not a file or
// is too large is refused before anything is read.
TEST_F(OutputSafetyTest, ImportNeverLosesTheFileItWouldReplace)
{
    struct Case {
        const char* what;
        std::function<void(OutputSafetyTest&)> setup;
        std::vector<std::string> args;
        std::function<void()> in_child;
        const char* message;
    };
    auto small_files = [] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit r{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &r);
    };
    const std::vector<Case> CASES{
        {"file-size limit", [](OutputSafetyTest& t) { t.put("D.ZOR", "MY DECK\n"); },
         {"SOD.cif", "--output", "D.ZOR"}, small_files, "cannot write D.ZOR: File too large"},
        {"a folder", [](OutputSafetyTest& t) { fs::create_directory(t.path("D.ZOR")); },
         {"SOD.cif", "--output", "D.ZOR"}, nullptr, "cannot write D.ZOR: it is a folder"},
        {"a FIFO", [](OutputSafetyTest& t) { ::mkfifo(t.path("D.ZOR").c_str(), 0644); },
         {"SOD.cif", "--output", "D.ZOR"}, nullptr, "cannot write D.ZOR: it is a FIFO"},
        {"a CIF that fails", [](OutputSafetyTest& t) { t.put("D.ZOR", "MY DECK\n"); },
         {"S.ZOR", "--output", "D.ZOR"}, nullptr, "is not a CIF file"},
        {"the CIF itself through a link",
         [](OutputSafetyTest& t) { fs::create_symlink("SOD.cif", t.path("D.ZOR")); },
         {"SOD.cif", "--output", "D.ZOR"}, nullptr, "the deck would replace SOD.cif itself"},
        {"a device as the CIF", [](OutputSafetyTest&) {}, {"/dev/zero"}, nullptr,
         "cannot read /dev/zero: it is not a regular file"},
        {"a FIFO as the CIF", [](OutputSafetyTest& t) { ::mkfifo(t.path("F.cif").c_str(), 0644); },
         {"F.cif", "--output", "D.ZOR"}, nullptr, "cannot read F.cif: it is not a regular file"},
        {"a CIF over the limit",
         [](OutputSafetyTest& t) {
             t.put("BIG.cif", "data_big\n");
             ::truncate(t.path("BIG.cif").c_str(), (off_t{64} << 20) + 1);
         },
         {"BIG.cif", "--output", "D.ZOR"}, nullptr, "BIG.cif is larger than the 64 MiB a CIF may have"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        fresh_folder();
        fs::copy_file(CIF_DIR + "SOD.cif", path("SOD.cif"));
        put("S.ZOR", "not a CIF {\n");
        c.setup(*this);
        const auto before = snapshot();
        std::vector<std::string> args{"import"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Ended e = wait_for(start(args, c.in_child));
        EXPECT_EQ(e.status, 1);
        EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
        EXPECT_EQ(snapshot(), before);
    }
}

}  // namespace
}  // namespace zor::frontend
