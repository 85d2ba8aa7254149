// The decoder process started by hand: whatever argument it gets that is not the descriptor of
// a socket the program handed it, it refuses with one line saying what it is and what to run
// instead, and exit code 2, without waiting for anything.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct DecoderRun {
    int status = -1;
    std::string errors;
};

// Runs the decoder process of the run folder with the given arguments, stdin from /dev/null and
// `extraFd` (when not -1) left open under its own number.
DecoderRun RunDecoder(const std::vector<std::string>& arguments, int extraFd = -1) {
    int errorPipe[2];
    EXPECT_EQ(pipe2(errorPipe, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(errorPipe[1], STDERR_FILENO);
        if (extraFd >= 0) fcntl(extraFd, F_SETFD, 0);
        std::string path = std::string(RUN_DIR) + "/spaceflight-decoder";
        std::vector<char*> argv = {const_cast<char*>("spaceflight-decoder")};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(errorPipe[1]);
    DecoderRun run;
    char buffer[512];
    for (ssize_t got; (got = read(errorPipe[0], buffer, sizeof buffer)) > 0;)
        run.errors.append(buffer, static_cast<size_t>(got));
    close(errorPipe[0]);
    waitpid(pid, &run.status, 0);
    return run;
}

TEST(DecoderProcess, RefusesAnArgumentThatIsNotTheProgramsSocket) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const std::string notSocket = std::to_string(pipeFds[0]);
    const struct {
        const char* what;
        std::vector<std::string> arguments;
    } cases[] = {
        {"no argument", {}},
        {"two arguments", {"3", "4"}},
        {"not a number", {"socket"}},
        {"a number and more", {"5x"}},
        {"standard input", {"0"}},
        {"a descriptor that is not open", {"999"}},
        {"past the range of descriptors", {"99999999999"}},
        {"an open pipe, not a socket", {notSocket}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DecoderRun run = RunDecoder(c.arguments, pipeFds[0]);
        ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
        EXPECT_EQ(WEXITSTATUS(run.status), 2);
        EXPECT_EQ(run.errors,
                  "spaceflight-decoder: this is a part of spaceflight, which starts it; run "
                  "spaceflight instead\n");
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
}

}  // namespace
