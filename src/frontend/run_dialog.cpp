// The run dialog's actions and states.
#include "frontend/run_dialog.hpp"

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "frontend/program_end.hpp"

namespace zor::frontend {

namespace {

// A message is kept blank-padded; the padding begins at the first run of five blanks.
constexpr std::string_view MESSAGE_END = "     ";

void show_message(DialogFacility& facility, std::string_view text)
{
    std::unique_ptr<Dialog> dialog = facility.create(ERROR_DIALOG);
    if (!dialog)
        return;
    dialog->set_text(ID_MESSAGE, text);
    dialog->run_modal();
}

std::string_view after_last_slash(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string folder_of(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

class RunDialog {
public:
    RunDialog(Run& run, DialogFacility& facility, FileChooser& chooser, RunActions actions,
              Dialog& dialog)
        : run_(run), facility_(facility), chooser_(chooser), actions_(std::move(actions)),
          dialog_(dialog)
    {
    }

    void start()
    {
        reset_form();
        dialog_.on_control(ID_CANCEL, [this](int) { reset_form(); });
        dialog_.on_control(ID_GO, [this](int) { go(); });
        dialog_.on_control(ID_BROWSE, [this](int id) { browse_or_edit(id); });
        dialog_.on_control(ID_EXPNAME, [this](int id) { browse_or_edit(id); });
    }

private:
    // Start and Cancel: the remembered file stays remembered, so an edit brings it back.
    void reset_form()
    {
        dialog_.set_text(ID_EXPNAME, "");
        dialog_.set_enabled(ID_GO, false);
        dialog_.set_text(ID_STATUS, STATUS_SELECT_FILE);
    }

    void browse_or_edit(int id)
    {
        if (id == ID_BROWSE)
            choose_input_file();
        else
            chosen_path_ = dialog_.text(ID_EXPNAME);  // only presets the next Browse
        if (file_remembered_) {
            dialog_.set_text(ID_EXPNAME, bare_name_);
            dialog_.set_text(ID_STATUS, STATUS_READY);
            dialog_.set_enabled(ID_GO, true);
        } else {
            dialog_.set_enabled(ID_GO, false);
            dialog_.set_text(ID_EXPNAME, " ");
        }
    }

    void choose_input_file()
    {
        if (file_remembered_)
            file_buffer_ = chosen_path_;
        std::optional<std::string> path = chooser_.choose({
            .title = "Open Input Data File",
            .filters = {{"All Files", "*.*"}, {"ZOR Control", "*.zor"}},
            .selected_filter = 2,
            .file_must_exist = true,
            .read_only_checked = true,
            .default_extension = "dat",
            .preset_path = file_buffer_,
        });
        if (!path) {
            file_remembered_ = false;
            return;
        }
        file_buffer_ = *path;
        if (!std::ifstream(*path).is_open()) {
            file_remembered_ = false;
            return;
        }
        chosen_path_ = *path;
        bare_name_ = after_last_slash(*path);
        folder_ = folder_of(*path);
        file_remembered_ = true;
    }

    void go()
    {
        if (const std::optional<OpenFailure> failure =
                actions_.open_run_files(run_, folder_, bare_name_)) {
            // Without all four files there is nothing to run.
            show_error_dialog(facility_, failure->message());
            return;
        }
        const int stops = run_.stops;
        {
            BusyRun busy(*this);
            dialog_.set_text(ID_STATUS, STATUS_STARTED);
            actions_.job_driver(run_);
            // Byte for byte what a run from the command line leaves: a user may open the
            // files as soon as the run is said to be complete.
            run_.units.close_all();
        }
        dialog_.set_text(ID_STATUS, STATUS_COMPLETE);
        dialog_.set_enabled(ID_GO, false);
        dialog_.set_text(ID_EXPNAME, "");
        // A stop ended a job or set of the deck: its message is shown as a stop always was.
        if (run_.stops > stops)
            show_message(facility_, run_.last_stop);
    }

    // While the job driver runs, nothing the user does may act (it would reach the program
    // only after the run, as if given then), and the status line follows the run. Undone
    // also when the computation stops.
    class BusyRun {
    public:
        explicit BusyRun(RunDialog& d) : d_(d)
        {
            for (int id : INPUT_CONTROLS)
                d_.dialog_.set_enabled(id, false);
            d_.dialog_.set_busy(true);
            // Whoever listened before goes on hearing of the run.
            earlier_listener_ =
                std::exchange(d_.run_.progress.listener, [this](const Progress& p) {
                    d_.dialog_.set_text(ID_STATUS, progress_status(p));
                    if (earlier_listener_)
                        earlier_listener_(p);
                });
        }
        ~BusyRun()
        {
            d_.run_.progress.listener = std::move(earlier_listener_);
            d_.dialog_.set_busy(false);
            for (int id : INPUT_CONTROLS)
                if (id != ID_GO)
                    d_.dialog_.set_enabled(id, true);
        }
        BusyRun(const BusyRun&) = delete;
        BusyRun& operator=(const BusyRun&) = delete;

    private:
        static constexpr int INPUT_CONTROLS[] = {ID_GO, ID_CANCEL, ID_EXIT, ID_BROWSE,
                                                 ID_EXPNAME};
        RunDialog& d_;
        std::function<void(const Progress&)> earlier_listener_;
    };

    Run& run_;
    DialogFacility& facility_;
    FileChooser& chooser_;
    RunActions actions_;
    Dialog& dialog_;

    std::string file_buffer_;  // what the chooser opens with
    std::string chosen_path_;
    std::string bare_name_;    // the chosen path without its folder
    std::string folder_;       // the chosen file's folder: the run's files are there
    bool file_remembered_ = false;
};

}  // namespace

int run_dialog(Run& run, DialogFacility& facility, FileChooser& chooser, RunActions actions)
{
    std::unique_ptr<Dialog> dialog = facility.create(RUN_DIALOG);
    if (!dialog) {
        run.console.line(DIALOG_NOT_FOUND);
        return EXIT_USAGE;
    }
    RunDialog logic(run, facility, chooser, std::move(actions), *dialog);
    logic.start();
    return run_program(
        run,
        [&dialog] {
            dialog->run_modal();
            return EXIT_RUN_FINISHED;
        },
        [&facility](const std::string& message) { show_message(facility, message); });
}

std::string progress_status(const Progress& progress)
{
    std::string text = "Refining job " + std::to_string(progress.job);
    if (progress.set > 0)
        text += ", set " + std::to_string(progress.set);
    return text;
}

void show_error_dialog(DialogFacility& facility, std::string_view message)
{
    show_message(facility, message.substr(0, message.find(MESSAGE_END)));
}

}  // namespace zor::frontend
