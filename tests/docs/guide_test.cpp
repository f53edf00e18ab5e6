// The user guide against the program: its example decks run clean, and every keyword and
// every text the program can write into a listing is in it.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "io/layout.hpp"
#include "test_run.hpp"

namespace zor {
namespace {

namespace fs = std::filesystem;

const fs::path SOURCE_DIR(ZOR_SOURCE_DIR);

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of_text(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

const std::vector<std::string>& guide_lines()
{
    static const std::vector<std::string> lines =
        lines_of_text(slurp(SOURCE_DIR / "docs/guide.md"));
    return lines;
}

// ---- Layouts of the source -------------------------------------------------------------

struct SourceLayout {
    std::string where;  // file:NAME, for the failure message
    std::string text;   // the layout as written, adjacent string literals joined
};

// Every `Layout NAME{"..." "..."}` of src/, read as the compiler would join its literals.
std::vector<SourceLayout> source_layouts()
{
    const std::regex definition(R"re(Layout\s+([A-Z_0-9]+)\s*\{((?:\s*"(?:[^"\\]|\\.)*")+)\s*\})re");
    const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    std::vector<SourceLayout> layouts;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(SOURCE_DIR / "src"))
        if (e.path().extension() == ".cpp" || e.path().extension() == ".hpp")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string source = slurp(file);
        // Every definition must be read whole: one this search cannot read (a comment between
        // its literals, say) would otherwise go unchecked.
        const std::regex start(R"re(Layout\s+([A-Z_0-9]+)\s*\{)re");
        for (std::sregex_iterator m(source.begin(), source.end(), start), end; m != end; ++m) {
            std::smatch whole;
            const bool read = std::regex_search(source.begin() + m->position(), source.end(),
                                                whole, definition,
                                                std::regex_constants::match_continuous);
            if (!read)
                ADD_FAILURE() << file.string() << ": the layout " << (*m)[1]
                              << " is not a plain list of string literals; write it as one";
        }
        for (std::sregex_iterator m(source.begin(), source.end(), definition), end; m != end;
             ++m) {
            const std::string body = (*m)[2];
            std::string text;
            for (std::sregex_iterator l(body.begin(), body.end(), literal); l != end; ++l) {
                const std::string piece = (*l)[1];
                for (std::size_t i = 0; i < piece.size(); ++i) {
                    // Layout texts hold no escapes but \" and \\; keep the escaped character.
                    if (piece[i] == '\\' && i + 1 < piece.size())
                        ++i;
                    text += piece[i];
                }
            }
            layouts.push_back(
                {fs::relative(file, SOURCE_DIR).string() + ":" + std::string((*m)[1]), text});
        }
    }
    return layouts;
}

// The fixed texts of each record a layout writes, in order, as the listing file shows them:
// a record's first character is the printer's control, which the file does not keep. A
// field or a skip between two texts may print anything, so it splits them; texts without a
// letter or a digit (a lone "*", "- ", ")") tell nothing and are dropped. "/" ends a record.
std::vector<std::vector<std::string>> record_texts(const std::string& layout)
{
    std::vector<std::vector<std::string>> records(1);
    std::string pending;  // literals that follow one another directly
    bool record_start = true;
    auto flush = [&] {
        const std::size_t first = pending.find_first_not_of(' ');
        const std::size_t last = pending.find_last_not_of(' ');
        if (first != std::string::npos) {
            std::string piece = pending.substr(first, last - first + 1);
            bool telling = false;
            for (char ch : piece)
                telling = telling || std::isalnum(static_cast<unsigned char>(ch));
            if (telling)
                records.back().push_back(piece);
        }
        pending.clear();
    };
    std::size_t i = 0;
    while (i < layout.size()) {
        const char ch = layout[i];
        if (ch == '\'') {
            bool control = record_start;
            record_start = false;
            for (++i; i < layout.size(); ++i) {
                if (layout[i] == '\'') {
                    if (i + 1 < layout.size() && layout[i + 1] == '\'') {
                        pending += '\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (control)
                    control = false;
                else
                    pending += layout[i];
            }
        } else if (ch == ',' || ch == '(' || ch == ')' || ch == ' ') {
            // Separators and groups: a literal after a literal still follows it directly,
            // unless a repeated group could come between them.
            if (ch != ',')
                flush();
            ++i;
        } else if (ch == '/') {
            flush();
            records.emplace_back();
            record_start = true;
            ++i;
        } else {
            // An edit descriptor (with its repeat count): it prints something of its own.
            flush();
            record_start = false;
            while (i < layout.size() && layout[i] != ',' && layout[i] != ')' && layout[i] != '/' &&
                   layout[i] != '\'')
                ++i;
        }
    }
    flush();
    std::vector<std::vector<std::string>> kept;
    for (auto& r : records)
        if (!r.empty())
            kept.push_back(std::move(r));
    return kept;
}

// A line of the guide shows the record when it holds its fixed texts in their order.
bool line_shows(const std::string& line, const std::vector<std::string>& texts)
{
    std::size_t at = 0;
    for (const std::string& t : texts) {
        at = line.find(t, at);
        if (at == std::string::npos)
            return false;
        at += t.size();
    }
    return true;
}

TEST(GuideMessages, RecordTextsSplitAtFieldsAndRecords)
{
    struct Case {
        const char* layout;
        std::vector<std::vector<std::string>> texts;
    };
    const Case CASES[] = {
        {"(/,/,'*** ERROR: DETERMINANT OF SYMEQ CARD',I3,' IS',F8.3)",
         {{"** ERROR: DETERMINANT OF SYMEQ CARD", "IS"}}},
        // Adjacent literals are one text, blanks between them kept.
        {"(/,/,' ERROR ON CELL CARD: ILLEGAL CRYSTAL SYSTEM   ',' INDICATOR ',A4)",
         {{"ERROR ON CELL CARD: ILLEGAL CRYSTAL SYSTEM    INDICATOR"}}},
        {"(/,/,'***',' ERROR: ATOM ',A6,' APPEARS TWICE',/,TR5,'CARD IGNORED')",
         {{"** ERROR: ATOM", "APPEARS TWICE"}, {"CARD IGNORED"}}},
        // The control character of a record that starts with a skip is the skip's blank.
        {"(TR5,'CARD IGNORED')", {{"CARD IGNORED"}}},
        {"(' DIMENSION CHECK: NUMBER OF TETRAHEDRAL ATOMS ''LIMITED TO',I4)",
         {{"DIMENSION CHECK: NUMBER OF TETRAHEDRAL ATOMS 'LIMITED TO"}}},
        {"(TR1,I2,E12.3,TR4,'0 =',TR1,4(A1,F4.1,'*',A4,A6,')',TR1))", {{"0 ="}}},
        {"(' (CYC./APID/SET)',TR6,'TEST')", {{"(CYC./APID/SET)", "TEST"}}},
        {"('OTHE FOLLOWING CARD IS NOT ALLOWED:')", {{"THE FOLLOWING CARD IS NOT ALLOWED:"}}},
        {"(TR7,A4,TR9,6F10.4)", {}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(record_texts(c.layout), c.texts);
    }
    EXPECT_TRUE(line_shows("| `** ERROR: DETERMINANT OF SYMEQ CARD g IS d` | cause |",
                           {"** ERROR: DETERMINANT OF SYMEQ CARD", "IS"}));
    EXPECT_FALSE(line_shows("IS ** ERROR: DETERMINANT OF SYMEQ CARD",
                            {"** ERROR: DETERMINANT OF SYMEQ CARD", "IS"}));
}

TEST(GuideMessages, EveryTextTheProgramWritesIsInTheGuide)
{
    const std::vector<SourceLayout> layouts = source_layouts();
    // The reader's own layouts are there; an empty list means the search is broken.
    ASSERT_GT(layouts.size(), 50u);
    const std::vector<std::string>& guide = guide_lines();
    ASSERT_FALSE(guide.empty());
    for (const SourceLayout& layout : layouts) {
        for (const std::vector<std::string>& texts : record_texts(layout.text)) {
            bool shown = false;
            for (const std::string& line : guide)
                shown = shown || line_shows(line, texts);
            std::string wanted;
            for (const std::string& t : texts)
                wanted += (wanted.empty() ? "" : " ... ") + t;
            EXPECT_TRUE(shown) << layout.where << " writes a record that docs/guide.md "
                               << "does not show on one line: " << wanted;
        }
    }
}

// The program parses a layout when it first uses it: every one of them is parsed here, so
// that a mistyped layout fails this test rather than the run that reaches it.
TEST(SourceLayouts, EveryOneParses)
{
    const std::vector<SourceLayout> layouts = source_layouts();
    ASSERT_GT(layouts.size(), 200u);
    for (const SourceLayout& layout : layouts)
        EXPECT_NO_THROW(io::Layout{std::string_view(layout.text)}) << layout.where;
}

TEST(GuideMessages, EveryKeywordHasItsCardSection)
{
    // The keywords as the card reader's table holds them.
    const std::string reader = slurp(SOURCE_DIR / "src/deck/datin.cpp");
    const std::regex entry(R"re(\{model::Label\("([^"]+)"\),)re");
    std::vector<std::string> keywords;
    for (std::sregex_iterator m(reader.begin(), reader.end(), entry), end; m != end; ++m)
        keywords.push_back((*m)[1]);
    ASSERT_EQ(keywords.size(), 19u);
    for (const std::string& k : keywords) {
        SCOPED_TRACE(k);
        bool heading = false;
        for (const std::string& line : guide_lines())
            heading = heading || (line.rfind("###", 0) == 0 &&
                                  line.find("`" + k + "`") != std::string::npos);
        EXPECT_TRUE(heading) << "no ### heading of docs/guide.md names `" << k << "`";
    }
}

// ---- Example decks ---------------------------------------------------------------------

struct GuideDeck {
    int line = 0;        // where the block starts in the guide
    bool converges = false;
    bool chained = false;  // reads the refined deck of the deck before it as unit 9
    std::string cards;
};

// Fenced blocks whose info string is "deck", optionally followed by "converges" and
// "chained".
std::vector<GuideDeck> guide_decks()
{
    std::vector<GuideDeck> decks;
    const std::vector<std::string>& lines = guide_lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("```deck", 0) != 0)
            continue;
        GuideDeck d;
        d.line = static_cast<int>(i + 1);
        d.converges = lines[i].find("converges") != std::string::npos;
        d.chained = lines[i].find("chained") != std::string::npos;
        for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i)
            d.cards += lines[i] + "\n";
        decks.push_back(d);
    }
    return decks;
}

int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(GuideDecks, EveryExampleRunsWithoutInputErrors)
{
    const std::vector<GuideDeck> decks = guide_decks();
    ASSERT_GE(decks.size(), 8u);
    const fs::path dir = fs::temp_directory_path() / ("zor_guide_" + std::to_string(::getpid()));
    std::string refined_deck;  // of the deck before, as a user would copy it
    for (const GuideDeck& d : decks) {
        SCOPED_TRACE("deck at line " + std::to_string(d.line) + " of docs/guide.md");
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "GUIDE.ZOR", std::ios::binary) << d.cards;
        if (d.chained)
            std::ofstream(dir / "fort.9", std::ios::binary) << refined_deck;
        const std::string command = std::string("'") + ZOR_BINARY + "' --date '" +
                                    testing::TEST_DATE + "' '" + (dir / "GUIDE.ZOR").string() +
                                    "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string listing = slurp(dir / "GUIDE.OUT");
        refined_deck = slurp(dir / "GUIDE.NEW");
        for (const std::string& line : testing::lines_of(listing)) {
            EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
            EXPECT_EQ(line.find("DIMENSION CHECK"), std::string::npos) << line;
            EXPECT_EQ(line.find("NOT ALLOWED"), std::string::npos) << line;
        }
        EXPECT_EQ(count_of(listing, "FATAL ERRORS IN THIS"), 0);
        if (d.converges) {
            // Every job of the deck, not only one of them.
            int jobs = 0;
            for (const std::string& card : lines_of_text(d.cards))
                jobs += card.rfind("END", 0) == 0;
            EXPECT_GE(count_of(listing, "CONVERGENCE TEST POSITIVE"), jobs);
        }
    }
    fs::remove_all(dir);
}

// ---- Manual page -----------------------------------------------------------------------

TEST(ManualPage, RendersWithoutWarnings)
{
    const fs::path out = fs::temp_directory_path() / ("zor_man_" + std::to_string(::getpid()));
    const std::string command = "groff -ww -b -z -t -man -Tutf8 '" +
                                (SOURCE_DIR / "docs/zor76.1").string() + "' 2>'" +
                                out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << slurp(out);
    EXPECT_EQ(slurp(out), "");
    fs::remove(out);
}

}  // namespace
}  // namespace zor
