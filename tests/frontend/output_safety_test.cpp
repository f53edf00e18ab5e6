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
    // A pipe full to the brim: the next write to it waits until the other end reads.
    static void full_pipe(int p[2])
    {
        ASSERT_EQ(::pipe(p), 0);
        ::fcntl(p[1], F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(p[1], block.data(), block.size()) > 0) {
        }
        ::fcntl(p[1], F_SETFL, 0);
    }
    // Waits until the program waits for the pipe to be read.
    static bool waits_on_pipe(pid_t pid)
    {
        for (int i = 0; i < 1000; ++i) {
            std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
            std::string where;
            std::getline(wchan, where);
            if (where.find("pipe_write") != std::string::npos)
                return true;
            ::usleep(5000);
        }
        return false;
    }
    // What is left in the pipe until its writer ends, without the bytes that filled it.
    static std::string drain(int fd)
    {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        text.erase(0, text.find_first_not_of('x'));
        return text;
    }
    // Starts the program with `fd` of it on a full pipe, and waits until it is held there;
    // returns the pipe's end to read.
    int start_held(pid_t& pid, int fd, std::vector<std::string> args)
    {
        int p[2];
        full_pipe(p);
        args.insert(args.begin(), {"--date", " 1-JAN-27"});
        pid = start(args, [&] {
            ::dup2(p[1], fd);
            ::close(p[0]);
            ::close(p[1]);
        });
        ::close(p[1]);
        EXPECT_TRUE(waits_on_pipe(pid));
        return p[0];
    }
    bool temporary_files_left() const
    {
        for (const auto& [name, bytes] : snapshot())
            if (name[0] == '.')
                return true;
        return false;
    }
    // A run of S.ZOR with `args` is refused with `message` and changes nothing in the folder.
    void expect_refused(std::vector<std::string> args, const std::string& message)
    {
        const auto before = snapshot();
        args.push_back("S.ZOR");
        Ended e = run(args);
        EXPECT_EQ(e.status, 1);
        EXPECT_NE(e.err.find(message), std::string::npos) << e.err;
        EXPECT_EQ(e.err.find("ZOR Started"), std::string::npos) << e.err;
        EXPECT_EQ(snapshot(), before);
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
        expect_refused(c.args, c.message);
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
        expect_refused(c.args, c.message);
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

// An interrupt by a real signal: held before any job has ended, the run leaves the CIF and
// the picture of the earlier run as they were; held after the first job, both are put in
// place whole with that job. Standard error says which files are from this run.
TEST_F(OutputSafetyTest, AnInterruptLeavesTheCifAndThePictureWhole)
{
    put_jobs("S.ZOR", 3);
    ASSERT_EQ(run({"--cif", "--svg", "S.ZOR"}).status, 0);
    put_jobs("S.ZOR", 1);
    ASSERT_EQ(run({"--cif", "--svg", "S.ZOR"}).status, 0);
    const std::string earlier_cif = get("S.cif"), earlier_svg = get("S.svg");
    put_jobs("S.ZOR", 3);

    // Held writing "ZOR Started".
    pid_t pid = 0;
    int err = start_held(pid, 2, {"--cif", "--svg", "S.ZOR"});
    ::kill(pid, SIGINT);
    std::string messages = drain(err);
    Ended e = wait_for(pid);
    EXPECT_EQ(e.signal, SIGINT);
    EXPECT_NE(messages.find("zor76: interrupted before a job or set ended: ./S.OUT, ./S.NEW and "
                            "./S.CNT are from this run, up to the interrupt; ./S.cif and ./S.svg "
                            "are left as they were"),
              std::string::npos)
        << messages;
    EXPECT_EQ(get("S.cif"), earlier_cif);
    EXPECT_EQ(get("S.svg"), earlier_svg);
    EXPECT_FALSE(temporary_files_left());

    // Held writing the summary of job 1.
    int out = start_held(pid, 1, {"--cif", "--svg", "--summary", "S.ZOR"});
    ::kill(pid, SIGTERM);
    drain(out);
    e = wait_for(pid);
    EXPECT_EQ(e.signal, SIGTERM);
    EXPECT_NE(e.err.find("zor76: interrupted: ./S.OUT, ./S.NEW and ./S.CNT are from this run, up "
                         "to the interrupt; ./S.cif and ./S.svg hold the job or set that ended"),
              std::string::npos)
        << e.err;
    EXPECT_EQ(e.err.find("Run Complete"), std::string::npos);
    const std::string cif = get("S.cif"), svg = get("S.svg");
    EXPECT_EQ(count_of(cif, "\ndata_S_"), 1);
    EXPECT_EQ(cif.substr(cif.size() - 5), " T-T\n");
    EXPECT_EQ(count_of(svg, "class=\"panel\""), 1);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_NE(get("S.OUT").find("SODALITE FRAMEWORK"), std::string::npos);
    EXPECT_FALSE(temporary_files_left());
}

// A deck cut while it runs: the run says so in the listing and on standard error and fails.
TEST_F(OutputSafetyTest, ADeckChangedWhileItRunsFailsTheRun)
{
    put_jobs("S.ZOR", 3);
    pid_t pid = 0;
    int err = start_held(pid, 2, {"S.ZOR"});
    put_jobs("S.ZOR", 1);
    const std::string messages = drain(err);
    Ended e = wait_for(pid);
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(messages.find("zor76: the deck ./S.ZOR was changed while the run read it"),
              std::string::npos)
        << messages;
    EXPECT_EQ(messages.find("Run Complete"), std::string::npos) << messages;
    EXPECT_NE(get("S.OUT").find("** ERROR: THE DECK ./S.ZOR WAS CHANGED WHILE THE RUN READ IT"),
              std::string::npos);
}

// However many jobs a run has, the CIF is written as they end and the picture keeps a
// bounded number of panels: 100 000 jobs with both run in an address space of 64 MiB.
TEST_F(OutputSafetyTest, MemoryDoesNotGrowWithTheJobsOfTheRun)
{
    auto limited = [](rlim_t bytes) {
        return [bytes] {
            struct rlimit r{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &r);
        };
    };
    const rlim_t limit = rlim_t{64} << 20;
    if (run({"--version"}, limited(limit)).status != 0)
        GTEST_SKIP() << "the program does not start in 64 MiB (a sanitizer build)";
    // One short cycle per job; the listing goes nowhere, it is not what is measured.
    const std::string job = "TITLE  ONE CYCLE\n"
                            "ZOR-76   0 0 0 1 0 0 1 0 0 0 0 0 0 0 0   0 0 0 0 0\n"
                            "CELL   CUB          8.965     8.965     8.965     90.0      90.0"
                            "      90.0\n"
                            "ATOM   O1    0.1467  0.5     0.8533    O   X,1/2,-X+1\n"
                            "ATOM   T1    0.25    0.5     0.0       SI  1/4,1/2,0\n"
                            "SYMEQ  O1     O1A    X,Y,Z-1\n"
                            "SYMEQ  T1     T1B    Y,X,Z\n"
                            "DISTAN T1     O1A    1.61      1.0\n"
                            "DISTAN T1     T1B    3.07      0.5\n"
                            "END\n";
    std::string deck;
    const int jobs = 100000;
    deck.reserve(job.size() * jobs + 8);
    for (int i = 0; i < jobs; ++i)
        deck += job;
    put("S.ZOR", deck + "FINISH\n");
    fs::create_symlink("/dev/null", path("S.OUT"));
    Ended e = run({"--cif", "--svg", "S.ZOR"}, limited(limit));
    EXPECT_EQ(e.status, 0) << e.err << " signal " << e.signal;
    std::ifstream cif(path("S.cif"), std::ios::binary);
    cif.seekg(-8192, std::ios::end);
    std::string end(8192, '\0');
    cif.read(end.data(), 8192);
    EXPECT_NE(end.find("\ndata_S_100000\n"), std::string::npos);
    const std::string svg = get("S.svg");
    EXPECT_EQ(count_of(svg, "class=\"panel\""), 80);
    EXPECT_NE(svg.find("99920 more final models of this run are left out here: the picture "
                       "shows the first 40 and the last 40."),
              std::string::npos);
    EXPECT_NE(svg.find("height=\"31274.0\""), std::string::npos);
    EXPECT_NE(svg.find("JOB 100000  ONE CYCLE"), std::string::npos);
}

}  // namespace
}  // namespace zor::frontend
