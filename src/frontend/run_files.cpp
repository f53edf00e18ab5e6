// Naming and opening the four files of a run, and the banner of the listing.
#include "frontend/run_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "io/files.hpp"
#include "io/layout.hpp"
#include "page/pages.hpp"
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

// A file name as the messages show it: without the field's blanks.
std::string display(const FileName& name)
{
    std::string_view text = name.view();
    return std::string(text.substr(0, text.find_last_not_of(' ') + 1));
}


// A name that differs from <base>.ZOR only in the case of its extension.
bool deck_in_other_case(const std::string& name, const std::string& base)
{
    if (name.size() != base.size() + 4 || name.compare(0, base.size() + 1, base + ".") != 0)
        return false;
    std::string extension = name.substr(base.size() + 1);
    for (char& c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension == "ZOR";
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

bool runs_as_deck(const std::string& file_name)
{
    return deck_in_other_case(file_name, experiment_name(file_name));
}

// A folder that cannot be listed offers no other deck: the open of <base>.ZOR then says why.
std::string find_deck(const std::string& folder, const std::string& base, std::string& deck)
{
    namespace fs = std::filesystem;
    deck = base + ".ZOR";
    std::error_code error;
    if (fs::symlink_status(fs::path(folder) / deck, error).type() != fs::file_type::not_found)
        return "";
    std::vector<std::string> others;
    for (fs::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (deck_in_other_case(name, base))
            others.push_back(std::move(name));
    }
    std::sort(others.begin(), others.end());
    if (others.size() == 1)
        deck = others.front();
    if (others.size() < 2)
        return "";
    std::string names = others[0];
    for (std::size_t i = 1; i < others.size(); ++i)
        names += (i + 1 == others.size() ? " and " : ", ") + others[i];
    return "***** ERROR OPENING FILE: " + deck.substr(0, 60) + " does not exist, and " + names +
           (others.size() == 2 ? " both" : " all") + " differ from it only in case";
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
        run.units.connect(model::SYMMETRY_FILE_UNIT, given);
    else
        run.units.set_fallback(model::SYMMETRY_FILE_UNIT,
                               std::function<std::string()>(shipped_space_group_file));
}

std::string OpenFailure::message() const
{
    if (file.empty())
        return reason;
    // The reason follows after five blanks: the error dialog shows the text before them.
    return "***** ERROR OPENING FILE: " + std::string(FileName(file).view().substr(0, 60)) +
           "     (" + reason + ")";
}

std::string OpenFailure::console_line() const
{
    if (file.empty())
        return reason;
    return "***** ERROR OPENING FILE: " + file + " (" + reason + ")";
}

// Nothing is replaced until every output is open, none of them is a file the run reads or
// the file named, and the listing is locked against a second run of the same experiment.
std::optional<OpenFailure> open_run_files(Run& run, const std::string& folder,
                                          std::string_view bare_name)
{
    model::JobModel& m = run.model;
    m.input_unit = model::INPUT_FILE_UNIT;
    m.listing_unit = model::LISTING_FILE_UNIT;
    m.nfilea = model::REFINED_DECK_UNIT;
    const std::string base = experiment_name(bare_name);

    run.units.reset();
    run.units.set_folder(folder);
    auto failed_open = [](const FileName& name, const std::string& why) {
        return OpenFailure{display(name), why};
    };
    auto refusal = [](const std::string& text) { return OpenFailure{"", text}; };

    std::string deck_file;
    std::string why = find_deck(folder, base, deck_file);
    if (!why.empty())
        return refusal(why);
    const FileName deck_name(deck_file);
    std::unique_ptr<io::InputFile> deck = io::InputFile::open(path_in(folder, deck_name), why);
    if (!deck)
        return failed_open(deck_name, why);
    try {
        why = io::text_problem(*deck);
    } catch (const io::Error& e) {
        return refusal(e.what());
    }
    if (!why.empty())
        return refusal("the deck " + display(deck_name) + " cannot be run: " + why);

    struct Output {
        const char* extension;
        int unit;
        bool carriage_control;
        std::unique_ptr<io::OutputFile> file;
        bool created = false;
    };
    Output outputs[] = {
        {".OUT", m.listing_unit, true, nullptr},
        {".NEW", m.nfilea, false, nullptr},
        {".CNT", 50, false, nullptr},
    };
    // Until the end, a refusal takes back the files this run made.
    auto refuse = [&](const OpenFailure& failure) {
        for (Output& o : outputs)
            if (o.file) {
                std::string path = o.file->path();
                o.file->abandon();
                if (o.created)
                    ::unlink(path.c_str());
            }
        return failure;
    };
    for (Output& o : outputs) {
        const FileName name(base + o.extension);
        const std::string path = path_in(folder, name);
        // A file made by a run starting at the same moment is opened as an existing one.
        for (int attempt = 0; attempt < 2 && !o.file; ++attempt) {
            o.file = io::OutputFile::open(path, io::OutputFile::Mode::existing, why);
            if (o.file || errno != ENOENT)
                break;
            o.file = io::OutputFile::open(path, io::OutputFile::Mode::create_new, why);
            o.created = o.file != nullptr;
            if (!o.file && errno != EEXIST)
                break;
        }
        if (!o.file)
            return refuse(failed_open(name, why));
    }

    // The files an output must not be: the ones the run reads, the one named, each other.
    struct Kept {
        std::string name;
        io::FileIdentity identity;
    };
    std::vector<Kept> kept{{display(deck_name), deck->identity()}};
    // The file named is the deck when the names agree: the deck is kept already.
    io::FileIdentity named;
    const std::string named_path = folder + "/" + std::string(bare_name);
    if (bare_name != deck_file && io::identity_of(named_path, named))
        kept.push_back({"the file named to run", named});
    for (const auto& [n, path] : run.units.connected()) {
        io::FileIdentity unit;
        if (io::identity_of(path, unit))
            kept.push_back({path + " (unit " + std::to_string(n) + ")", unit});
    }
    for (Output& o : outputs) {
        const std::string name = display(FileName(base + o.extension));
        if (o.file->identity().regular)
            for (const Kept& k : kept)
                if (k.identity == o.file->identity())
                    return refuse(refusal(name + " is the same file as " + k.name +
                                          ": nothing was replaced"));
        kept.push_back({name, o.file->identity()});
    }
    if (outputs[0].file->identity().regular && !outputs[0].file->try_lock())
        return refuse(refusal(display(FileName(base + ".OUT")) + " is in use by another run of " +
                              base + ": nothing was replaced"));
    for (Output& o : outputs)
        if (!o.file->truncate(why))
            return refuse(failed_open(FileName(base + o.extension), why));

    run.units.attach_input(m.input_unit, std::move(deck), true);
    for (Output& o : outputs)
        run.units.attach_output(o.unit, std::move(o.file), o.carriage_control);

    write_banner(run, deck_file);
    return std::nullopt;
}

void write_banner(Run& run, const std::string& deck_file)
{
    std::vector<std::string_view> edge(72, "*");
    std::vector<std::string> credits;
    for (const char* c : CREDITS)
        credits.push_back(centred(c, 49));
    page::write(run, BANNER, edge, PROGRAM_TITLE, credits, edge);
    page::write(run, CONTROL_FILE, FileName(deck_file).view().substr(0, 64));
}

}  // namespace zor::frontend
