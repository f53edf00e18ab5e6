// The program run as a process in a folder of its own, for the tests of what it does to
// files, signals and memory.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "temp_folder.hpp"

namespace zor::testing {

// In a forked child: becomes zor76 with `args`; a child that cannot exits with 121.
[[noreturn]] inline void exec_program(std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>(ZOR_BINARY)};
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(ZOR_BINARY, argv.data());
    ::_exit(121);
}

struct Ended {
    int status = -1;  // exit status, or -1 when a signal ended it
    int signal = 0;
    std::string err;  // what it wrote to standard error
};

class ProgramInFolder : public ::testing::Test {
public:
    std::string path(const std::string& name) const { return folder->path() + "/" + name; }
    void put(const std::string& name, const std::string& bytes) { folder->write(name, bytes); }
    std::string get(const std::string& name) const { return folder->read(name); }

    // Starts zor76 in the folder with `args` as they are, standard error into a file;
    // `in_child` changes the child before the program starts.
    pid_t start(std::vector<std::string> args, const std::function<void()>& in_child = nullptr)
    {
        const std::string err = path("stderr.txt");
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(folder->path().c_str()) != 0)
                ::_exit(120);
            int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 2);
            ::close(fd);
            int null_fd = ::open("/dev/null", O_WRONLY);
            ::dup2(null_fd, 1);
            ::close(null_fd);
            if (in_child)
                in_child();
            exec_program(args);
        }
        return pid;
    }

    Ended wait_for(pid_t pid)
    {
        int wait_status = 0;
        ::waitpid(pid, &wait_status, 0);
        Ended e;
        if (WIFEXITED(wait_status))
            e.status = WEXITSTATUS(wait_status);
        else
            e.signal = WTERMSIG(wait_status);
        e.err = get("stderr.txt");
        ::unlink(path("stderr.txt").c_str());
        return e;
    }

    // A run with a fixed date in the page headers.
    Ended run(std::vector<std::string> args, const std::function<void()>& in_child = nullptr)
    {
        args.insert(args.begin(), {"--date", " 1-JAN-27"});
        return wait_for(start(std::move(args), in_child));
    }

    void fresh_folder() { folder = std::make_unique<TempFolder>(); }

    std::unique_ptr<TempFolder> folder = std::make_unique<TempFolder>();
};

}  // namespace zor::testing
