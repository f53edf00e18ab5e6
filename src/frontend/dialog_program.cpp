// Finding the run dialog's program, telling it from any other file, and starting it.
#include "frontend/dialog_program.hpp"

#include <elf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "frontend/program_end.hpp"

namespace zor::frontend {

namespace {

// Notes are a few hundred bytes; a segment larger than this is not the dialog's.
constexpr std::uint64_t MAX_NOTES = 1 << 16;

void say(const std::string& problem)
{
    std::fprintf(stderr, "%s%s; give a DECK to run without it\n", PROGRAM_PREFIX,
                 problem.c_str());
}

// True only when all the bytes were read. A failed read leaves the stream failed, so later reads
// through it fail as well.
bool read_at(std::ifstream& in, std::uint64_t offset, void* to, std::size_t size)
{
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(to), static_cast<std::streamsize>(size));
    return in && static_cast<std::size_t>(in.gcount()) == size;
}

// Whether the notes of one segment hold the dialog's. Sizes come from the file and are
// checked against what was read before they are used.
bool holds_dialog_note(std::string_view notes, std::size_t align)
{
    // Both lengths count the closing NUL, as the sizes in the note do: "zor76" is 6 bytes.
    const std::string_view name(DIALOG_NOTE_NAME, sizeof DIALOG_NOTE_NAME);
    const std::string_view version(ZOR_VERSION, sizeof ZOR_VERSION);
    // Rounds up to the alignment: with 4, a name of 6 bytes takes 8, so the descriptor of a note
    // at 0 starts at 12 + 8 = 20.
    auto padded = [align](std::size_t n) { return (n + align - 1) / align * align; };
    std::size_t at = 0;
    // The padding of the last note may carry at beyond the end; testing that first keeps the
    // subtraction from wrapping round.
    while (at <= notes.size() && notes.size() - at >= sizeof(Elf64_Nhdr)) {
        Elf64_Nhdr note;
        std::memcpy(&note, notes.data() + at, sizeof note);
        const std::size_t name_at = at + sizeof note;
        const std::size_t desc_at = name_at + padded(note.n_namesz);
        // The descriptor's size is compared with what remains after desc_at, which the first test
        // has shown to be within the notes.
        if (desc_at > notes.size() || note.n_descsz > notes.size() - desc_at)
            return false;
        if (note.n_type == DIALOG_NOTE_TYPE && notes.substr(name_at, note.n_namesz) == name &&
            notes.substr(desc_at, note.n_descsz) == version)
            return true;
        at = desc_at + padded(note.n_descsz);
    }
    return false;
}

}  // namespace

// Looks beside the running executable, then in the lib directory next to its own: /opt/bin/zor76
// gives /opt/bin and /opt/lib/zor76. Without a readable link only the bare name is left, relative
// to the working directory.
std::vector<std::string> dialog_program_candidates()
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {DIALOG_PROGRAM_FILE};
    return {(exe.parent_path() / DIALOG_PROGRAM_FILE).string(),
            (exe.parent_path() / "../lib/zor76" / DIALOG_PROGRAM_FILE).lexically_normal().string()};
}

bool is_dialog_program(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr elf;
    // The read comes first, so that no unfilled header is examined. The 64-bit class makes the
    // Elf64 structs fit, and the entry size makes the fixed step through the program headers
    // right.
    if (!read_at(in, 0, &elf, sizeof elf) || std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 ||
        elf.e_ident[EI_CLASS] != ELFCLASS64 || elf.e_phentsize != sizeof(Elf64_Phdr))
        return false;
    for (std::uint64_t i = 0; i < elf.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (!read_at(in, elf.e_phoff + i * sizeof segment, &segment, sizeof segment))
            return false;
        // The size is limited before the string is allocated, since it comes from the file.
        if (segment.p_type != PT_NOTE || segment.p_filesz > MAX_NOTES)
            continue;
        std::string notes(segment.p_filesz, '\0');
        // Any alignment but 8 is taken as 4, which also keeps a 0 in the file from becoming a
        // divisor in padded.
        if (read_at(in, segment.p_offset, notes.data(), notes.size()) &&
            holds_dialog_note(notes, segment.p_align == 8 ? 8 : 4))
            return true;
    }
    return false;
}

// The first candidate that exists decides, even if it is refused or cannot be started. On success
// execv does not return, and the new program sees argv unchanged, the program name included.
int start_run_dialog(char** argv, const std::vector<std::string>& candidates)
{
    std::error_code error;
    for (const std::string& path : candidates) {
        if (!std::filesystem::exists(path, error))
            continue;
        if (!is_dialog_program(path)) {
            say(path + " is not the run dialog program of this zor76");
            return EXIT_USAGE;
        }
        ::execv(path.c_str(), argv);
        // Kept at once, because building the message may change errno.
        const int failure = errno;
        say("the run dialog program " + path + " cannot be started: " + std::strerror(failure));
        return EXIT_USAGE;
    }
    say("the run dialog program " +
        (candidates.empty() ? std::string(DIALOG_PROGRAM_FILE) : candidates[0]) + " is missing");
    return EXIT_USAGE;
}

}  // namespace zor::frontend
