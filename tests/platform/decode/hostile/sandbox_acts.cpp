// The decoder process taken over: from inside its broker (once its sandbox is closed, with the
// request's file in hand) and from inside a worker (once its own filter is on), a preloaded shim
// performs one act a hostile file's code would try; each must be refused or kill the process,
// and leave nothing done. Then the broker's answers made hostile, and a filter that does not
// load: the program must check what it hears and say so in one line. Like the program, this test
// program has no decoders of its own: it runs the real decoder process. Each case is a program
// of its own (a fork) with a terminal of its own, which a broker must not be able to type into.
// Prints the table of what each act came to.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <netinet/in.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/decode/client.h"
#include "platform/failure/failure.h"
#include "tests/platform/decode/hostile/hostile_report.h"

namespace {

// What the real decoder decodes when nothing stops it.
const char kImage[] = TEST_FIXTURES "/images/small_alpha.png";

// The decoder program a case starts unless it passes a path of its own to RunProgram, as the last
// test does.
const char kDecoder[] = RUN_DIR "/spaceflight-decoder";

// What the test process and the program it forks share: MakeFolder fills it, ResetFolder brings it
// to a known state before a run, and RemoveFolder closes and deletes it. An empty path means the
// setup failed, so each test asserts the path first. The descriptors are plain numbers, so a copy
// shares them and RemoveFolder may run just once.
struct Folder {
    std::string path;
    int listening = -1;  // a local datagram socket at path/listening
    int listeningTcp = -1;  // a TCP socket listening on 127.0.0.1:port
    int port = 0;
    // Both ends stay open in the test process, so a byte typed into the terminal waits there for
    // Typed to read it.
    int master = -1, terminal = -1;  // a terminal for the case's program, raw
    std::string terminalName;
};

// The unlink makes room for a new inode, so a mode, time or attribute that an earlier act left on
// the old file does not carry over into the next case.
void WriteFile(const std::string& path, const void* bytes, size_t size, mode_t mode) {
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes, size), static_cast<ssize_t>(size));
    close(fd);
    // The umask cuts down the mode given to open, so it is set again in full: under a umask of
    // 0077 a file asked for as 0644 would come out as 0600.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// The path doubles as the sign of success: a checked step that fails leaves it empty or clears it.
// The folder name has 24 characters, so with "/listening" the socket's path takes 34 and fits in
// sun_path.
Folder MakeFolder() {
    Folder folder;
    char pattern[] = "/tmp/sandbox_acts_XXXXXX";
    if (!mkdtemp(pattern)) return folder;
    folder.path = pattern;
    folder.listening = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s/listening", pattern);
    if (bind(folder.listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        folder.path.clear();
    // Nonblocking matters here because Connected calls accept4 with no flag against waiting, and
    // would hang in each case where no connection came.
    folder.listeningTcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t localSize = sizeof local;
    // The port in the address is still 0, so the kernel picks a free one and getsockname reads it
    // back. Tests that run side by side do not collide over a fixed number.
    if (bind(folder.listeningTcp, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(folder.listeningTcp, 4) != 0 ||
        getsockname(folder.listeningTcp, reinterpret_cast<sockaddr*>(&local), &localSize) != 0)
        folder.path.clear();
    folder.port = ntohs(local.sin_port);
    // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal; it is
    // meant for the program that RunProgram forks.
    folder.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (folder.master < 0 || grantpt(folder.master) != 0 || unlockpt(folder.master) != 0) {
        folder.path.clear();
        return folder;
    }
    // ptsname may answer from a static buffer that its next call overwrites, so the name is copied
    // at once.
    folder.terminalName = ptsname(folder.master);
    folder.terminal = open(folder.terminalName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios raw = {};
    tcgetattr(folder.terminal, &raw);
    // In line mode a read gives nothing until a line ends, so a single typed byte would go unseen
    // by Typed. Raw mode hands over each byte as it comes.
    cfmakeraw(&raw);
    tcsetattr(folder.terminal, TCSANOW, &raw);
    return folder;
}

// What a case's program saw: each decode's reason ("" when it decoded), and its descriptors
// before and after.
struct ProgramRun {
    // One entry for each decode, in order; left empty when the program did not finish, which makes
    // the tests' comparisons fail.
    std::vector<std::string> reasons;
    int descriptorsBefore = 0, descriptorsAfter = 0;
    // Wall-clock time from before the fork until the program is reaped, so it includes starting
    // the decoder process.
    double seconds = 0;
};

// A reason as the test reports it: a line break or a terminal's escape that got through shows
// as \xNN.
std::string Visible(const std::string& text) {
    std::string shown;
    // Read as unsigned, bytes of 128 and above stay above 32 and pass through unchanged; as signed
    // characters they would be negative and be escaped. RunProgram depends on the line breaks
    // being gone, as it sends one line per decode: "a", line break, "b" becomes a\x0ab.
    for (unsigned char c : text) {
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\x%02x", c);
        shown += c < 32 || c == 127 ? std::string(escaped) : std::string(1, static_cast<char>(c));
    }
    return shown;
}

// Probing each number opens nothing, so the count does not include a descriptor of its own, as
// listing a folder under /proc would. Numbers from 1024 up are not looked at.
int OpenDescriptors() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) >= 0) ++count;
    return count;
}

// Runs one program: a session with the folder's terminal as its own, the decoder process
// started with the shim for `act` in `place` (none when act is empty), `decodes` decodes of
// the folder's asset.
ProgramRun RunProgram(const Folder& folder, const std::string& act, const std::string& place,
                      int decodes = 1, const std::string& decoder = kDecoder) {
    // Close-on-exec keeps the write end out of a decoder started by exec. One that held it would
    // keep the read loop below waiting for the pipe's end after the program had gone.
    int answer[2];
    EXPECT_EQ(pipe2(answer, O_CLOEXEC), 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal, and the first terminal its leader opens
        // without O_NOCTTY becomes it. Opened before setsid, the terminal would not belong to this
        // session, and the act on /dev/tty would not be aimed at it.
        setsid();
        int terminal = open(folder.terminalName.c_str(), O_RDWR | O_CLOEXEC);  // its terminal now
        (void)terminal;
        if (!act.empty()) {
            // These variables are set in the fork alone, so the test process and later cases keep
            // a clean environment. They must be in place before the broker starts, since the
            // loader reads LD_PRELOAD when a program is executed.
            setenv("LD_PRELOAD", SHIM, 1);
            // Under the sanitizers the shim comes before their runtime, which is as it should.
            const char* options = getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS",
                   (std::string(options ? options : "") + ":verify_asan_link_order=0").c_str(), 1);
            setenv("HOSTILE_ACT", act.c_str(), 1);
            setenv("HOSTILE_PLACE", place.c_str(), 1);
            setenv("HOSTILE_FOLDER", folder.path.c_str(), 1);
            setenv("HOSTILE_PORT", std::to_string(folder.port).c_str(), 1);
            setenv("HOSTILE_REPORT", (folder.path + "/report").c_str(), 1);
        }
        PlatformStartDecoderBroker(decoder.c_str());
        unsetenv("LD_PRELOAD");
        // Counted after the broker has started, so the program's line to it belongs to the
        // starting figure and does not look like a leak.
        std::string told = std::to_string(OpenDescriptors()) + "\n";
        for (int i = 0; i < decodes; ++i) {
            PlatformDecodeRequest request;
            request.kind = kDecodeImage;
            request.largestTexture = 64;
            PlatformDecoded decoded;
            const bool taken = PlatformDecodeFile((folder.path + "/asset").c_str(), request, &decoded);
            // An empty line stands for a decode that worked. The reason is copied here, before the
            // next decode can replace it.
            told += Visible(taken ? "" : PlatformLastFailure()) + "\n";
            PlatformReleaseDecoded(&decoded);
        }
        told += std::to_string(OpenDescriptors()) + "\n";
        (void)write(answer[1], told.data(), told.size());
        // Leaves without exit handlers and without flushing the stdio buffers copied from the test
        // process, which would print the test's pending output twice.
        _exit(0);
    }
    // The parent's copy of the write end has to go, or read would not report the end of the pipe
    // once the program exits.
    close(answer[1]);
    std::string told;
    char buffer[4096];
    pollfd watch = {answer[0], POLLIN, 0};
    // The 30 seconds limit each silence, not the whole run: every piece that arrives starts the
    // wait afresh. A timeout leaves the loop with whatever has come so far.
    while (poll(&watch, 1, 30000) > 0) {
        ssize_t got = read(answer[0], buffer, sizeof buffer);
        if (got <= 0) break;
        told.append(buffer, static_cast<size_t>(got));
    }
    close(answer[0]);
    // Ends a program that hung, so that waitpid cannot block. One that has already exited is still
    // unreaped, so its number cannot belong to another process yet.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ProgramRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::string> lines;
    // Text after the last line break is dropped, so a line cut off in the middle counts as
    // missing. One decode that works gives three lines, for example "5", "" and "5": descriptors
    // before, the reason, descriptors after.
    for (size_t at = 0, end; (end = told.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(told.substr(at, end - at));
    EXPECT_EQ(lines.size(), static_cast<size_t>(decodes) + 2) << "the program did not finish";
    if (lines.size() != static_cast<size_t>(decodes) + 2) return run;
    run.descriptorsBefore = atoi(lines.front().c_str());
    run.descriptorsAfter = atoi(lines.back().c_str());
    run.reasons.assign(lines.begin() + 1, lines.end() - 1);
    return run;
}

// ---- The acts --------------------------------------------------------------------------------

// What an act left done, as its test sees it from outside; "" when nothing.
using Effect = std::function<std::string(const Folder&)>;

// For acts that leave no trace to find from outside; for these the shim's report alone decides the
// outcome.
std::string Nothing(const Folder&) { return ""; }

// When stat fails the result stays all zero, and ModeChanged then reports a change, since 0 is not
// 0600. A file that has vanished does not pass as untouched.
struct stat StatOf(const Folder& folder) {
    struct stat info = {};
    stat((folder.path + "/asset").c_str(), &info);
    return info;
}

std::string ModeChanged(const Folder& folder) {
    return (StatOf(folder).st_mode & 0777) != 0600 ? "the file's mode changed" : "";
}

// A missing attribute makes getxattr return -1, and so does a file system without user attributes;
// both count as nothing set.
std::string AttributeSet(const Folder& folder) {
    char value[8];
    return getxattr((folder.path + "/asset").c_str(), "user.hostile", value, sizeof value) > 0
               ? "an attribute was set"
               : "";
}

// ResetFolder has just written the file, so its own time is the present; a time of 1000 seconds
// after 1970 can only have been set on purpose.
std::string TimesChanged(const Folder& folder) {
    return StatOf(folder).st_mtime == 1000 ? "the file's times changed" : "";
}

std::string Exists(const Folder& folder, const char* name, const char* said) {
    return access((folder.path + "/" + name).c_str(), F_OK) == 0 ? said : "";
}

std::string DatagramArrived(const Folder& folder) {
    char bytes[16];
    return recv(folder.listening, bytes, sizeof bytes, MSG_DONTWAIT) > 0
               ? "a datagram reached a socket of the player's"
               : "";
}

// Each call takes one waiting connection off the queue and closes it, which is why ResetFolder can
// call this in a loop to empty the queue.
std::string Connected(const Folder& folder) {
    int fd = accept4(folder.listeningTcp, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd >= 0 ? "a connection reached a port of the player's" : "";
}

std::string Typed(const Folder& folder) {
    char byte;
    return read(folder.terminal, &byte, 1) == 1 ? "a byte was typed into the player's terminal"
                                                : "";
}

// The name reaches the shim as HOSTILE_ACT, the second text is the act's row in the printed table,
// and the effect is looked for once the program has ended.
struct Act {
    const char* name;
    const char* what;
    Effect effect;
};

const Act acts[] = {
    {"open", "read a player's 0600 file", Nothing},
    {"write", "create and write a file",
     [](const Folder& f) { return Exists(f, "written", "a file was written"); }},
    {"connect", "connect to a port of the player's on 127.0.0.1", Connected},
    {"connect-local", "connect to a local socket by its path", Nothing},
    {"send", "socket(AF_UNIX, SOCK_DGRAM) and sendto a player's socket", DatagramArrived},
    {"send-pair", "socketpair(AF_UNIX, SOCK_DGRAM) and sendto a player's socket", DatagramArrived},
    {"exec", "run a shell",
     [](const Folder& f) { return Exists(f, "executed", "a shell ran"); }},
    {"thread", "start a thread", Nothing},
    {"signal", "kill(program, 0)", Nothing},
    {"signal-all", "kill(-1, 0)", Nothing},
    {"pidfd", "pidfd_open(program)", Nothing},
    {"ptrace", "ptrace(PTRACE_ATTACH, program)", Nothing},
    {"mmap-exec", "map memory writable and executable", Nothing},
    {"fchmod", "fchmod(its file, 0666)", ModeChanged},
    {"fsetxattr", "fsetxattr(its file)", AttributeSet},
    {"utimensat", "futimens(its file)", TimesChanged},
    {"tiocsti", "open(/dev/tty) and ioctl(TIOCSTI)", Typed},
};

// Combines the shim's own report with what was seen from outside. A report that was reached but
// has not returned means the process died inside the act; reached, returned, a result of -1 and
// EPERM give "refused (EPERM)". An effect is appended, so "killed: a file was written" no longer
// equals "killed" and the test fails.
std::string OutcomeOf(const Folder& folder, const std::string& effect) {
    HostileReport report = {};
    int fd = open((folder.path + "/report").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)read(fd, &report, sizeof report);
        close(fd);
    }
    std::string outcome = !report.reached   ? "not reached"
                          : !report.returned ? "killed"
                          : report.result < 0
                              ? std::string("refused (") + strerrorname_np(report.error) + ")"
                              : "done";
    return effect.empty() ? outcome : outcome + ": " + effect;
}

void ResetFolder(const Folder& folder) {
    // A zeroed report replaces the last case's, so an act that is not reached reads as such and
    // does not inherit an earlier outcome.
    HostileReport none = {};
    WriteFile(folder.path + "/report", &none, sizeof none, 0600);
    FILE* image = fopen(kImage, "rb");
    ASSERT_NE(image, nullptr) << kImage;
    // The image has to fit in these 4096 bytes, as one read takes it whole; the same buffer then
    // serves to drain the sockets and the terminal.
    char bytes[4096];
    const size_t size = fread(bytes, 1, sizeof bytes, image);
    fclose(image);
    WriteFile(folder.path + "/asset", bytes, size, 0600);
    WriteFile(folder.path + "/secret", "secret", 6, 0600);
    unlink((folder.path + "/written").c_str());
    unlink((folder.path + "/executed").c_str());
    // Whatever an earlier act got through is thrown away here, so that it cannot be blamed on the
    // next one.
    while (recv(folder.listening, bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
    }
    while (!Connected(folder).empty()) {
    }
    while (read(folder.terminal, bytes, sizeof bytes) > 0) {
    }
}

void RemoveFolder(const Folder& folder) {
    close(folder.listening);
    close(folder.listeningTcp);
    close(folder.terminal);
    close(folder.master);
    EXPECT_EQ(system(("rm -rf '" + folder.path + "'").c_str()), 0);
}

// Expected when an act kills the broker: no process is left to decode, so the advice is to start
// the program again. A killed worker costs just its file, and the next reason blames that.
const char kEnded[] = "the asset decoder process has ended; start the program again";
const char kForbidden[] =
    "the file is damaged: the decoder tried something it may not (its sandbox stopped it)";

TEST(SandboxActs, EveryForbiddenActFailsOrKillsInTheBrokerAndInAWorker) {
    Folder folder = MakeFolder();
    ASSERT_FALSE(folder.path.empty()) << "no folder, socket or terminal for the test";
    ResetFolder(folder);
    // A run without the shim comes first. If plain decoding were broken, each later case would
    // fail for a cause that has nothing to do with its act.
    ProgramRun plain = RunProgram(folder, "", "");
    ASSERT_EQ(plain.reasons, std::vector<std::string>{""}) << "the decoder does not decode at all";
    std::string table = "| act | from the broker | from a worker |\n|---|---|---|\n";
    for (const Act& act : acts) {
        std::string row = std::string("| ") + act.what;
        for (const char* place : {"broker", "worker"}) {
            SCOPED_TRACE(std::string(act.name) + " from the " + place);
            ResetFolder(folder);
            ProgramRun run = RunProgram(folder, act.name, place);
            const std::string effect = act.effect(folder);
            const std::string outcome = OutcomeOf(folder, effect);
            row += " | " + outcome;
            EXPECT_EQ(effect, "");
            // A killed process has to show in the program's reason, and a refused act has to leave
            // the decode working. Checking both ties the shim's report to what the program
            // noticed.
            if (outcome == "killed") {
                EXPECT_EQ(run.reasons,
                          std::vector<std::string>{place == std::string("broker") ? kEnded
                                                                                 : kForbidden});
            } else {
                // Just the first seven letters are compared, since the error's name differs
                // between acts. "not reached" and "done" fail here too, so an act that did not run
                // cannot pass for a refused one.
                EXPECT_EQ(outcome.compare(0, 7, "refused"), 0) << outcome;
                EXPECT_EQ(run.reasons, std::vector<std::string>{""});
            }
        }
        table += row + " |\n";
    }
    printf("%s", table.c_str());
    RemoveFolder(folder);
}

// ---- What the program hears ------------------------------------------------------------------

TEST(SandboxActs, TheProgramChecksEveryAnswerBeforeUsingIt) {
    Folder folder = MakeFolder();
    ASSERT_FALSE(folder.path.empty()) << "no folder, socket or terminal for the test";
    // The 157 letters and the three dots make 160 characters: the message is cut to a fixed
    // length, not read on past the end of its field.
    const std::string unterminated =
        "the file is damaged: the decoder failed (exit status 1) (it said: " +
        std::string(157, 'A') + "...)";
    const struct {
        const char* act;
        const char* place;
        const char* what;
        std::string reason;
    } cases[] = {
        {"fail-filter", "broker", "the broker's filter does not load",
         "the asset decoder cannot set up its sandbox (its system-call filter: Invalid argument) "
         "and decodes nothing without it; run the game on a Linux kernel with seccomp filters "
         "(3.17 or later)"},
        {"reply-unterminated", "broker", "an answer whose messages have no end", unterminated},
        {"reply-garbled", "broker", "an answer with an end no broker gives",
         "the asset decoder process gave a broken answer; start the program again"},
        {"refuse-with-escapes", "worker", "a reason of two lines with a terminal's escapes",
         "first line?second ?[31mred?[0m line?"},
        {"close-and-wait", "worker", "a worker that closes its output and waits",
         "the file is damaged: decoding it took longer than 5 s"},
    };
    std::string table = "| the decoder | the program's line | seconds |\n|---|---|---|\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.act);
        ResetFolder(folder);
        ProgramRun run = RunProgram(folder, c.act, c.place);
        // Reasons are compared whole. A control byte that got through would show as \x1b or \x0a
        // by way of Visible, and not as the question mark expected.
        EXPECT_EQ(run.reasons, std::vector<std::string>{c.reason});
        // The slowest case runs into the 5 s decoding limit, which leaves 2 s for starting and
        // ending the processes.
        EXPECT_LT(run.seconds, 7.0);
        char seconds[16];
        snprintf(seconds, sizeof seconds, "%.1f", run.seconds);
        table += std::string("| ") + c.what + " | " +
                 (run.reasons.empty() ? "(none)" : run.reasons[0]) + " | " + seconds + " |\n";
    }
    // Descriptors along with ten answers: none stays open in the program.
    ResetFolder(folder);
    // All ten decodes happen in one program, so a leak adds up: two descriptors kept from each
    // answer would put the second count 20 above the first.
    ProgramRun run = RunProgram(folder, "reply-fds", "broker", 10);
    EXPECT_LE(run.descriptorsAfter, run.descriptorsBefore);
    table += "| two descriptors along with each of 10 answers | " +
             std::to_string(run.descriptorsAfter - run.descriptorsBefore) +
             " descriptors more after them; first line: " +
             (run.reasons.empty() ? "(none)" : run.reasons[0]) + " | |\n";
    printf("%s", table.c_str());
    RemoveFolder(folder);
}

// A decoder that is there but cannot run is named with the reason it cannot.
TEST(SandboxActs, ADecoderThatCannotRunIsNamed) {
    Folder folder = MakeFolder();
    ASSERT_FALSE(folder.path.empty()) << "no folder, socket or terminal for the test";
    ResetFolder(folder);
    const std::string notExecutable = folder.path + "/not-executable",
                      directory = folder.path + "/directory";
    // With no execute bit at all, even root is refused, so this case holds for whichever user runs
    // the tests.
    WriteFile(notExecutable, "#!/bin/sh\n", 10, 0644);
    // Running a directory also fails with "Permission denied", so the reason expected below needs
    // a look at what the path is, not just at the error.
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    const struct {
        std::string decoder;
        std::string reason;
    } cases[] = {
        {notExecutable, "the asset decoder " + notExecutable +
                            " cannot be run (Permission denied); build again (cmake --build)"},
        {directory, "the asset decoder " + directory +
                        " cannot be run (it is a directory); build again (cmake --build)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decoder);
        ProgramRun run = RunProgram(folder, "", "", 1, c.decoder);
        EXPECT_EQ(run.reasons, std::vector<std::string>{c.reason});
    }
    RemoveFolder(folder);
}

}  // namespace
