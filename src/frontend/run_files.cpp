// Naming and opening the four files of a run, and the banner of the listing.
#include "frontend/run_files.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include "io/layout.hpp"
#include "listing/pages.hpp"
#include "model/text.hpp"

namespace zor::frontend {
namespace {

using FileName = model::Text<550>;
using BareName = model::Text<512>;

const io::Layout BANNER{
    "(/,/,' *',72A1,'* ',/,' *',TR72,'* ',/,' *',TR72,'* ',/,"
    "' *',TR11,A49,TR12,'* ',/,3(' *',TR11,A49,TR12,'* ',/),"
    "' *',TR72,'* ',/,' *',72A1,'* ',/,/)"};
const io::Layout CONTROL_FILE{"('  CONTROL FILE FOR THIS RUN: ',A64,/)"};

const char* const PROGRAM_TITLE = "                 ZOR76-02A                       ";
const char* const CREDITS[3] = {"ZOR76", "LINUX IMPLEMENTATION", ""};

std::string centred(std::string_view text, std::size_t width)
{
    std::string out((width - text.size()) / 2, ' ');
    out += text;
    out.resize(width, ' ');
    return out;
}

std::string path_in(const std::string& folder, const FileName& name)
{
    std::string_view text = name.view();
    text = text.substr(0, text.find_last_not_of(' ') + 1);
    return folder + "/" + std::string(text);
}

void write_banner(Run& run)
{
    std::vector<std::string_view> edge(72, "*");
    std::vector<std::string> credits;
    for (const char* c : CREDITS)
        credits.push_back(centred(c, 49));
    listing::write(run, BANNER, edge, PROGRAM_TITLE, credits, edge);
}

}  // namespace

// Without a ".", the name ends at its first run of three blanks, as in the blank-padded field.
std::string experiment_name(std::string_view bare_name)
{
    const BareName field(bare_name);
    std::string_view name = field.view();
    std::size_t dot = name.find('.');
    if (dot != std::string_view::npos)
        return std::string(name.substr(0, dot));
    return std::string(name.substr(0, name.find("   ")));
}

std::string shipped_space_group_file()
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    std::vector<fs::path> candidates;
    if (!error) {
        candidates.push_back(exe.parent_path() / "../share/zor76/space_groups.dat");
        candidates.push_back(exe.parent_path() / "../data/space_groups.dat");
    }
    candidates.push_back(fs::path(ZOR_DATA_DIR) / "space_groups.dat");
    for (const fs::path& p : candidates)
        if (fs::is_regular_file(p, error))
            return p.lexically_normal().string();
    return candidates.back().string();
}

void connect_symmetry_file(Run& run, const std::string& given)
{
    if (!given.empty())
        run.units.connect(10, given);
    else
        run.units.set_fallback(10, shipped_space_group_file());
}

std::string open_run_files(Run& run, const std::string& folder, std::string_view bare_name)
{
    model::JobModel& m = run.model;
    m.input_unit = 7;
    m.listing_unit = 12;
    m.nfilea = 8;
    const std::string base = experiment_name(bare_name);

    run.units.reset();
    run.units.set_folder(folder);
    struct Open {
        const char* extension;
        int unit;
        bool replace;
        bool carriage_control;
    };
    const Open OPENS[] = {
        {".ZOR", m.input_unit, false, false},
        {".OUT", m.listing_unit, true, true},
        {".NEW", m.nfilea, true, false},
        {".CNT", 50, true, false},
    };
    for (const Open& o : OPENS) {
        FileName name(base + o.extension);
        std::string path = path_in(folder, name);
        bool opened = o.replace ? run.units.open_replace(o.unit, path, o.carriage_control)
                                : run.units.open_old(o.unit, path);
        if (!opened)
            return "***** ERROR OPENING FILE: " + std::string(name.view().substr(0, 60));
    }

    write_banner(run);
    listing::write(run, CONTROL_FILE, FileName(base + ".ZOR").view().substr(0, 64));
    return "";
}

}  // namespace zor::frontend
