// The built program, run whole: a pseudo-terminal as its console keyboard,
// standard input from a file, a pipe or the terminal, standard output to a
// file for exact bytes, and small shell scripts as the command interpreter.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <libgen.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(20);

const std::string title = "Programm zur Berechnung des ggT und kgV\r\n";
const std::string separator = "- - - - - - - - - - - - - - - - - - - -  \r\n";
const std::string first_prompt = "\r\nBitte geben sie die erste Zahl ein:  ";
const std::string second_prompt = "\r\nBitte geben sie die zweite Zahl ein: ";
const std::string question = "Noch eine Berechnung? (j = ja)";

std::string calculation(const std::string& divisor, const std::string& multiple) {
    return first_prompt + second_prompt + "\r\n\r\n" + "ggT: " + divisor + "\r\n" + "kgV: " + multiple +
           "\r\n" + "\r\n\r\n" + question + "\r\n";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void write_file(const std::string& path, const std::string& content, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), mode);
}

int count(const std::string& haystack, const std::string& needle) {
    int found = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
        ++found;
    }
    return found;
}

// A fresh directory per run, which is also the program's working directory.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/ggtkgv-e2e-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~Scratch() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // An interpreter stand-in: records how it was called, exits with `status`.
    std::string interpreter(const std::string& name, int status, const std::string& extra = "") const {
        const std::string file = *this / name;
        ::mkdir(::dirname(std::string(file).data()), 0755);
        write_file(file,
                   "#!/bin/sh\n"
                   "for argument in \"$0\" \"$@\"; do printf '%s\\n' \"$argument\"; done > '" +
                       *this / "called" + "'\n" + extra + "exit " + std::to_string(status) + "\n",
                   0755);
        return file;
    }
    std::string called() const { return read_file(*this / "called"); }
    bool was_called() const { return ::access((*this / "called").c_str(), F_OK) == 0; }

private:
    std::string path_;
};

enum class Input { file, pipe, terminal };

struct Options {
    std::string input;  // the bytes on standard input (file or pipe)
    Input input_kind = Input::file;
    std::vector<std::string> environment;
    bool controlling_terminal = true;
    // Signals the program inherits as ignored, as from a parent that set them
    // so; every other signal starts with its default action.
    std::vector<int> ignored_signals{};
    // Standard input's file description is non-blocking, as a pipeline's
    // other end or a crashed program may leave it.
    bool nonblocking_input = false;
    // A pipe's bytes arrive only when the test calls Session::feed.
    bool input_arrives_late = false;
    // Standard output is a non-blocking pipe of this capacity, which the test
    // reads with Session::collect_output; 0 for a file.
    int output_pipe_size = 0;
    // Started as a background job: a stand-in shell leads the terminal's
    // session and holds its foreground, and the program runs in a process
    // group of its own, as after `ggtkgv &`.
    bool background = false;
    // Started as a foreground job: the same stand-in shell, with the
    // program's process group holding the terminal's foreground, as after
    // `ggtkgv`. Like dash, the shell leaves the terminal's mode as it is when
    // the job stops.
    bool foreground_job = false;
};

struct Outcome {
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;
    std::string output;
    std::string errors;
};

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::vector<std::string> base_environment(const Scratch& scratch) {
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "COMSPEC=" + scratch.interpreter("cmd", 0)};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    return environment;
}

// The signal actions an interactive shell gives the program, whatever this
// test was started with (a caller's ignored SIGINT would survive the exec).
void give_default_signal_actions() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        std::signal(signal_number, SIG_DFL);  // fails harmlessly for SIGKILL, SIGSTOP
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Built for another CPU, the program and these tests run under qemu-user,
// which cmake/run-under-qemu names here. A few things the tests look at are
// then the emulator's own doing, not the program's: the checks of those skip,
// saying why, after everything else has been checked. Null when run natively.
const char* emulator() { return std::getenv("GGTKGV_EMULATOR"); }

// One run of the program, driven from the terminal's side.
class Session {
public:
    Session(const Scratch& scratch, Options options)
        : scratch_(scratch), job_(options.background || options.foreground_job) {
        output_path_ = scratch / "stdout";
        errors_path_ = scratch / "stderr";
        write_file(scratch / "stdin", options.input);
        int pipe_ends[2] = {-1, -1};
        if (options.input_kind == Input::pipe) {
            EXPECT_EQ(::pipe(pipe_ends), 0);
        }
        int output_ends[2] = {-1, -1};
        if (options.output_pipe_size > 0) {
            EXPECT_EQ(::pipe(output_ends), 0);
            EXPECT_GE(::fcntl(output_ends[1], F_SETPIPE_SZ, options.output_pipe_size), 0);
        }
        termios initial{};
        ::cfmakeraw(&initial);
        initial.c_iflag = ICRNL | IXON | BRKINT | IUTF8;
        initial.c_oflag = OPOST | ONLCR;
        initial.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
        initial.c_cflag |= CS8 | CREAD;
        initial.c_cc[VINTR] = 3;
        initial.c_cc[VEOF] = 4;
        initial.c_cc[VMIN] = 1;
        settings_before_ = initial;

        if (options.controlling_terminal) {
            child_ = ::forkpty(&master_, nullptr, &initial, nullptr);
        } else {
            child_ = ::fork();
            if (child_ == 0) {
                ::setsid();  // a new session has no controlling terminal
            }
        }
        if (child_ == 0) {
            start_program(options, pipe_ends, output_ends);
        }
        if (options.input_kind == Input::pipe) {
            ::close(pipe_ends[0]);
            input_ = pipe_ends[1];
            if (!options.input_arrives_late) {
                feed(options.input);
            }
        }
        if (options.output_pipe_size > 0) {
            ::close(output_ends[1]);
            output_pipe_ = output_ends[0];
        }
        if (master_ >= 0) {
            ::fcntl(master_, F_SETFL, O_NONBLOCK);
        }
    }

    ~Session() {
        if (child_ > 0 && !reaped_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        for (const int fd : {master_, input_, output_pipe_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // Writes `bytes` into the standard-input pipe and closes it.
    void feed(const std::string& bytes) {
        EXPECT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(input_);
        input_ = -1;
    }

    // Reads the standard-output pipe until every writer has closed it.
    std::string collect_output() {
        std::string collected;
        char buffer[4096];
        for (;;) {
            drain();
            pollfd ready{output_pipe_, POLLIN, 0};
            if (::poll(&ready, 1, 20000) <= 0) {
                ADD_FAILURE() << "standard output stalled after " << collected.size() << " bytes";
                break;
            }
            const ssize_t got = ::read(output_pipe_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            collected.append(buffer, static_cast<std::size_t>(got));
        }
        return collected;
    }

    // The program itself (for a job, not its stand-in shell).
    pid_t pid() const {
        if (!job_) {
            return child_;
        }
        const std::string recorded = read_file(scratch_ / "program-pid");
        return recorded.empty() ? child_ : static_cast<pid_t>(std::stol(recorded));
    }
    void send(int signal) const { ::kill(pid(), signal); }

    // The terminal put back into its initial mode, as a shell does for itself
    // while a job is stopped.
    void reset_terminal() { ::tcsetattr(master_, TCSANOW, &settings_before_); }

    bool is_in_line_mode() const { return terminal_settings().c_lflag & ICANON; }
    bool has_initial_settings() const { return same_settings(terminal_settings(), settings_before_); }

    // Waits until the program is stopped (state T in /proc).
    void wait_until_stopped() {
        wait_until([&] { return process_state() == 'T'; }, "stop");
    }

    // The signals the program has a handler for, from /proc.
    unsigned long long caught_signals() const {
        std::istringstream status(read_file("/proc/" + std::to_string(pid()) + "/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigCgt:", 0) == 0) {
                return std::stoull(line.substr(7), nullptr, 16);
            }
        }
        ADD_FAILURE() << "no SigCgt line";
        return 0;
    }

    // Waits until standard output holds `text` `times` times.
    void wait_for_output(const std::string& text, int times = 1) {
        wait_until([&] { return count(read_file(output_path_), text) >= times; }, "output " + text);
    }

    // Waits until the program waits for a key: its question is out and the
    // terminal is out of line mode.
    void wait_for_key_read(int question_number) {
        wait_for_output(question, question_number);
        wait_until([&] { return !(terminal_settings().c_lflag & ICANON); }, "key read");
    }

    void type(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Answers the n-th question (counted from 1) with `key`.
    void answer(int question_number, const std::string& key) {
        wait_for_key_read(question_number);
        type(key);
    }

    Outcome finish() {
        Outcome outcome;
        int status = 0;
        wait_until([&] { return ::waitpid(child_, &status, WNOHANG) == child_; }, "exit");
        reaped_ = true;
        if (WIFEXITED(status)) {
            outcome.status = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            outcome.signal = WTERMSIG(status);
        }
        outcome.output = read_file(output_path_);
        outcome.errors = read_file(errors_path_);
        if (master_ >= 0) {
            EXPECT_TRUE(same_settings(terminal_settings(), settings_before_)) << "terminal settings changed";
        }
        return outcome;
    }

private:
    // The child's signal actions are set here, not inherited from whatever
    // started the tests: every signal at its default, none blocked, then the
    // ones the case wants ignored.
    static void set_signal_actions(const std::vector<int>& ignored) {
        give_default_signal_actions();
        for (const int signal : ignored) {
            std::signal(signal, SIG_IGN);  // survives the exec, as from such a parent
        }
    }

    // The session leader waits for the program in its own process group; it
    // keeps the terminal's foreground, as a shell would, unless the program
    // is to have it.
    void start_as_job(bool in_foreground) {
        const pid_t program = ::fork();
        if (program == 0) {
            ::setpgid(0, 0);
            if (in_foreground) {
                // Not yet in the foreground, it may take it only with SIGTTOU
                // blocked; the signal actions are set afresh below.
                sigset_t stop_on_output;
                sigemptyset(&stop_on_output);
                sigaddset(&stop_on_output, SIGTTOU);
                ::sigprocmask(SIG_BLOCK, &stop_on_output, nullptr);
                ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
            }
            return;
        }
        ::setpgid(program, program);
        write_file(scratch_ / "program-pid.new", std::to_string(program));
        ::rename((scratch_ / "program-pid.new").c_str(), (scratch_ / "program-pid").c_str());
        int status = 0;
        while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
    }

    [[noreturn]] void start_program(const Options& options, const int (&pipe_ends)[2],
                                    const int (&output_ends)[2]) {
        if (options.background || options.foreground_job) {
            start_as_job(options.foreground_job);
        }
        set_signal_actions(options.ignored_signals);
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT ends it without a core file
        int input = -1;
        if (options.input_kind == Input::file) {
            input = ::open((scratch_ / "stdin").c_str(), O_RDONLY);
        } else if (options.input_kind == Input::pipe) {
            ::close(pipe_ends[1]);
            input = pipe_ends[0];
        }
        if (input >= 0) {
            ::dup2(input, STDIN_FILENO);
        }
        if (options.nonblocking_input) {
            ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
        }
        int output = output_ends[1];
        if (output >= 0) {
            ::close(output_ends[0]);
            ::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK);
        } else {
            output = ::open(output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        const int errors = ::open(errors_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(errors, STDERR_FILENO);
        if (::chdir(scratch_.path().c_str()) != 0) {
            ::_exit(126);
        }
        std::vector<char*> environment;
        for (const std::string& entry : options.environment) {
            environment.push_back(const_cast<char*>(entry.c_str()));
        }
        environment.push_back(nullptr);
        char program[] = GGTKGV_PROGRAM;
        char* arguments[] = {program, nullptr};
        ::execve(program, arguments, environment.data());
        ::_exit(127);
    }

    char process_state() const {
        const std::string stat = read_file("/proc/" + std::to_string(pid()) + "/stat");
        const auto after_name = stat.rfind(") ");
        return after_name == std::string::npos ? '?' : stat[after_name + 2];
    }

    termios terminal_settings() const {
        termios settings{};
        ::tcgetattr(master_, &settings);
        return settings;
    }

    // Keeps the terminal's output drained (echo must never block the program).
    void drain() {
        char buffer[4096];
        while (master_ >= 0 && ::read(master_, buffer, sizeof buffer) > 0) {
        }
    }

    template <typename Condition>
    void wait_until(Condition condition, const std::string& what) {
        const auto deadline = Clock::now() + patience;
        while (!condition()) {
            drain();
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "timed out waiting for " << what << "; output so far:\n"
                              << read_file(output_path_);
                ::kill(child_, SIGKILL);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    const Scratch& scratch_;
    bool job_ = false;
    std::string output_path_;
    std::string errors_path_;
    termios settings_before_{};
    int master_ = -1;
    int input_ = -1;        // the write end of a standard-input pipe
    int output_pipe_ = -1;  // the read end of a standard-output pipe
    pid_t child_ = -1;
    bool reaped_ = false;
};

const std::string greeting = title + separator;

// --- The worked example ---------------------------------------------------

TEST(EndToEnd, WorkedExampleByteForByte) {
    Scratch scratch;
    Session session(scratch, {"12\n18\n", Input::file, base_environment(scratch)});
    session.answer(1, "n");
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.output, greeting + calculation("6", "36"));
    EXPECT_EQ(outcome.output.size(), 219u);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(scratch.called(), scratch / "cmd" + "\n/c\npause\n");
}

TEST(EndToEnd, ExitStatusIsTheInterpreters) {
    Scratch scratch;
    std::vector<std::string> environment = base_environment(scratch);
    environment[1] = "COMSPEC=" + scratch.interpreter("cmd42", 42);
    Session session(scratch, {"1 1\n", Input::pipe, environment});
    session.answer(1, "x");
    EXPECT_EQ(session.finish().status, 42);
}

// --- The answer key ---------------------------------------------------------

struct KeyCase {
    const char* name;
    std::vector<std::string> keys;  // one per question
    int calculations;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

const KeyCase key_cases[] = {
    {"j_then_n", {"j", "n"}, 2},
    {"upper_case_j", {"J"}, 1},
    {"enter", {"\r"}, 1},
    {"space", {" "}, 1},
    {"escape", {"\x1B"}, 1},
    {"digit", {"1"}, 1},
    {"arrow_up", {"\x1B[A"}, 1},
    {"f1", {"\x1BOP"}, 1},
    {"f5", {"\x1B[15~"}, 1},
    {"ctrl_c", {"\x03"}, 1},
    {"umlaut", {"\xC3\xA4"}, 1},
    {"ctrl_space_nul", {std::string(1, '\0')}, 1},
    {"alt_j_is_j", {"\x1Bj", "n"}, 2},
    {"three_times_j", {"j", "j", "j", "q"}, 4},
};

class AnswerKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(AnswerKeys, OnlyJGoesOn) {
    const KeyCase& c = GetParam();
    Scratch scratch;
    Session session(scratch, {"12 18\n12 -18\n-12 18\n-12 -18\n", Input::file, base_environment(scratch)});
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
        session.answer(static_cast<int>(i) + 1, c.keys[i]);
    }
    const Outcome outcome = session.finish();
    const std::string all[] = {calculation("6", "36"), calculation("-6", "36"), calculation("6", "-36"),
                               calculation("-6", "-36")};
    std::string expected = greeting;
    for (int i = 0; i < c.calculations; ++i) {
        expected += all[i];
    }
    EXPECT_EQ(outcome.output, expected);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(scratch.was_called());
}

INSTANTIATE_TEST_SUITE_P(Keys, AnswerKeys, testing::ValuesIn(key_cases),
                         [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST(EndToEnd, KeyTypedAheadAnswersTheQuestion) {
    // Both numbers and the answer typed before the question appears.
    Scratch scratch;
    Session session(scratch, {"", Input::terminal, base_environment(scratch)});
    session.wait_for_output("erste Zahl ein:  ");
    session.type("12\r18\rj");
    session.wait_for_output("erste Zahl ein:  ", 2);
    session.type("4\r6\r");
    session.answer(2, "n");
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.output, greeting + calculation("6", "36") + calculation("2", "12"));
    EXPECT_EQ(outcome.status, 0);
}

// Keys typed in one burst, with standard input the same terminal: they are
// taken in the order typed, one line a number read, and what follows the
// numbers still answers the next question.
TEST(EndToEnd, KeysTypedInABurstAreTakenInOrder) {
    struct Schedule {
        const char* name;
        std::string at_prompt;    // typed once the first prompt is out
        std::string at_question;  // typed once the first question awaits its key
    };
    const Schedule schedules[] = {
        {"burst_at_the_question", "12\r18\r", "j5\r6\rn"},
        {"whole_session_ahead", "12\r18\rj5\r6\rn", ""},
    };
    for (const Schedule& schedule : schedules) {
        SCOPED_TRACE(schedule.name);
        Scratch scratch;
        Session session(scratch, {"", Input::terminal, base_environment(scratch)});
        session.wait_for_output("erste Zahl ein:  ");
        session.type(schedule.at_prompt);
        if (!schedule.at_question.empty()) {
            session.answer(1, schedule.at_question);
        }
        const Outcome outcome = session.finish();
        EXPECT_EQ(outcome.output, greeting + calculation("6", "36") + calculation("1", "30"));
        EXPECT_EQ(outcome.status, 0);
    }
}

TEST(EndToEnd, JAfterTheSecondNumberStaysInStandardInput) {
    Scratch scratch;
    Session session(scratch, {"", Input::terminal, base_environment(scratch)});
    session.wait_for_output("erste Zahl ein:  ");
    session.type("12\r18 j\r");
    // The first read of the next calculation meets that j and fails (0); the
    // second fails at once and keeps its 18.
    session.answer(1, "j");
    session.answer(2, "n");
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.output, greeting + calculation("6", "36") + calculation("18", "0"));
}

// --- Standard input ---------------------------------------------------------

struct InputCase {
    const char* name;
    std::string input;
    Input kind;
    std::string results;  // the calculations, answered j, j, n
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

const InputCase input_cases[] = {
    {"two_on_one_line_from_a_pipe", "12 18 24\n36\n", Input::pipe,
     calculation("6", "36") + calculation("12", "72") + calculation("12", "72")},
    {"crlf_lines", "-4\r\n6\r\n0\r\n5\r\n", Input::file,
     calculation("2", "-12") + calculation("5", "0") + calculation("5", "0")},
    {"edges", "2147483647 -2147483648\n-2147483648 -1\n0 0\n", Input::file,
     calculation("-1", "4611686016279904256") + calculation("-1", "-2147483648") + calculation("0", "0")},
    {"hex_prefix", "0x1F\n7 8\n", Input::file,
     calculation("0", "0") + calculation("0", "0") + calculation("0", "0")},
    {"letters", "abc\n", Input::file, calculation("0", "0") + calculation("0", "0") + calculation("0", "0")},
    {"out_of_range", "5 2147483648\n", Input::file,
     calculation("5", "0") + calculation("5", "0") + calculation("5", "0")},
    {"last_number_without_line_feed", "8 12", Input::file,
     calculation("4", "24") + calculation("4", "24") + calculation("4", "24")},
    {"ctrl_z_ends_input", "3 5\n\x1A" "7 9\n", Input::file,
     calculation("1", "15") + calculation("1", "15") + calculation("1", "15")},
    {"empty", "", Input::file, calculation("0", "0") + calculation("0", "0") + calculation("0", "0")},
};

class StandardInput : public testing::TestWithParam<InputCase> {};

TEST_P(StandardInput, FeedsTheCalculations) {
    const InputCase& c = GetParam();
    Scratch scratch;
    Session session(scratch, {c.input, c.kind, base_environment(scratch)});
    session.answer(1, "j");
    session.answer(2, "j");
    session.answer(3, "n");
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.output, greeting + c.results);
    EXPECT_EQ(outcome.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, StandardInput, testing::ValuesIn(input_cases),
                         [](const testing::TestParamInfo<InputCase>& info) { return info.param.name; });

// --- The command interpreter -------------------------------------------------

TEST(EndToEnd, WithoutComspecCmdExeIsFoundAlongPath) {
    Scratch scratch;
    scratch.interpreter("first/other", 9);
    const std::string found = scratch.interpreter("second/CMD.EXE", 5);
    scratch.interpreter("third/CMD.EXE", 6);
    const std::string path = "PATH=" + scratch / "first" + "::" + scratch / "second" + ":" + scratch / "third";
    Session session(scratch, {"1 2\n", Input::file, {path}});
    session.answer(1, "n");
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.status, 5);
    EXPECT_EQ(scratch.called(), found + "\n/c\npause\n");
}

struct NoInterpreterCase {
    const char* name;
    std::vector<std::string> environment;  // "@" stands for the scratch directory
};

void PrintTo(const NoInterpreterCase& c, std::ostream* out) { *out << c.name; }

const NoInterpreterCase no_interpreter_cases[] = {
    {"comspec_names_nothing", {"PATH=/usr/bin:/bin", "COMSPEC=@/missing"}},
    {"comspec_empty", {"PATH=/usr/bin:/bin", "COMSPEC="}},
    {"comspec_is_a_directory", {"PATH=/usr/bin:/bin", "COMSPEC=@"}},
    {"no_cmd_exe_on_path", {"PATH=/usr/bin:/bin"}},
    {"no_path_at_all", {}},
    // A CMD.EXE planted in the working directory, or below it, is never run:
    // not through an empty PATH entry, nor through any relative one ("#"
    // stands for the scratch directory's own name).
    {"planted_in_working_directory", {"PATH=/usr/bin::/bin:"}},
    {"dot_entry", {"PATH=/usr/bin:."}},
    {"dot_slash_entry", {"PATH=./"}},
    {"dot_dot_entry", {"PATH=/usr/bin:../#"}},
    {"relative_subdirectory", {"PATH=bin:/usr/bin"}},
    {"dot_slash_subdirectory", {"PATH=./bin"}},
    {"up_and_down_again", {"PATH=bin/.."}},
};

class NoInterpreter : public testing::TestWithParam<NoInterpreterCase> {};

TEST_P(NoInterpreter, EndsQuietlyWithMinusOne) {
    Scratch scratch;
    scratch.interpreter("CMD.EXE", 0);  // in the working directory
    scratch.interpreter("bin/CMD.EXE", 0);
    const std::string name = scratch.path().substr(scratch.path().rfind('/') + 1);
    std::vector<std::string> environment;
    for (std::string entry : GetParam().environment) {
        if (const auto at = entry.find('@'); at != std::string::npos) {
            entry.replace(at, 1, scratch.path());
        }
        if (const auto at = entry.find('#'); at != std::string::npos) {
            entry.replace(at, 1, name);
        }
        environment.push_back(entry);
    }
    Session session(scratch, {"12\n18\n", Input::file, environment});
    session.answer(1, "n");
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.output, greeting + calculation("6", "36"));
    EXPECT_EQ(outcome.errors, "");
    EXPECT_FALSE(scratch.was_called());
    if (emulator() && std::string(GetParam().name) == "comspec_is_a_directory") {
        GTEST_SKIP() << emulator() << " turns the C library's vfork-style clone into fork, so posix_spawn "
                     << "cannot report the failed exec: the status is the child's 127, not 255";
    }
    EXPECT_EQ(outcome.status, 255);
}

INSTANTIATE_TEST_SUITE_P(Environments, NoInterpreter, testing::ValuesIn(no_interpreter_cases),
                         [](const testing::TestParamInfo<NoInterpreterCase>& info) { return info.param.name; });

// The same planted file, named by an absolute entry, is what PATH asks for.
TEST(EndToEnd, AbsolutePathEntryToTheWorkingDirectoryIsSearched) {
    Scratch scratch;
    const std::string found = scratch.interpreter("bin/CMD.EXE", 3);
    Session session(scratch, {"12\n18\n", Input::file, {"PATH=/usr/bin:bin:" + scratch / "bin"}});
    session.answer(1, "n");
    EXPECT_EQ(session.finish().status, 3);
    EXPECT_EQ(scratch.called(), found + "\n/c\npause\n");
}

TEST(EndToEnd, ExitStatusSurvivesAParentThatIgnoresChildren) {
    Scratch scratch;
    std::vector<std::string> environment = base_environment(scratch);
    environment[1] = "COMSPEC=" + scratch.interpreter("cmd7", 7);
    Options options{"1 1\n", Input::file, environment};
    options.ignored_signals = {SIGCHLD};
    Session session(scratch, options);
    session.answer(1, "n");
    EXPECT_EQ(session.finish().status, 7);
}

TEST(EndToEnd, InterpreterGetsTheDefaultBrokenPipeAction) {
    Scratch scratch;
    std::vector<std::string> environment = base_environment(scratch);
    environment[1] = "COMSPEC=" + scratch.interpreter(
        "cmd", 0, "grep SigIgn /proc/$$/status > '" + scratch / "ignored" + "'\n");
    Session session(scratch, {"1 1\n", Input::file, environment});
    session.answer(1, "n");
    EXPECT_EQ(session.finish().status, 0);
    const std::string ignored = read_file(scratch / "ignored");
    ASSERT_EQ(ignored.rfind("SigIgn:", 0), 0u) << ignored;
    const unsigned long long mask = std::stoull(ignored.substr(7), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);
}

// --- No terminal, and the interrupt key --------------------------------------

TEST(EndToEnd, WithoutATerminalOneCalculationThenThePause) {
    Scratch scratch;
    Options options{"12\n18\n", Input::file, base_environment(scratch)};
    options.controlling_terminal = false;
    Session session(scratch, options);
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.output, greeting + calculation("6", "36"));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(scratch.was_called());
}

TEST(EndToEnd, CtrlCWhileReadingANumberEndsAtOnce) {
    Scratch scratch;
    Session session(scratch, {"", Input::terminal, base_environment(scratch)});
    session.wait_for_output("erste Zahl ein:  ");
    session.type("1");
    session.type("\x03");
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.signal, SIGINT);
    EXPECT_EQ(outcome.output, greeting + first_prompt);
    EXPECT_FALSE(scratch.was_called());
}

TEST(EndToEnd, CtrlCDuringThePauseEndsTheProgramToo) {
    Scratch scratch;
    std::vector<std::string> environment = base_environment(scratch);
    environment[1] = "COMSPEC=" + scratch.interpreter("cmd", 0, "touch '" + scratch / "waiting" + "'; sleep 20\n");
    Session session(scratch, {"1 1\n", Input::file, environment});
    session.answer(1, "n");
    for (auto deadline = Clock::now() + patience;
         ::access((scratch / "waiting").c_str(), F_OK) != 0 && Clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    session.type("\x03");
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.signal, SIGINT);
}

// --- Non-blocking standard streams --------------------------------------------

TEST(EndToEnd, NonBlockingInputPipeWaitsForNumbersThatComeLate) {
    Scratch scratch;
    Options options{"", Input::pipe, base_environment(scratch)};
    options.nonblocking_input = true;
    options.input_arrives_late = true;
    Session session(scratch, options);
    session.wait_for_output("erste Zahl ein:  ");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session.feed("12\n18\n");
    session.answer(1, "n");
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.output, greeting + calculation("6", "36"));
    EXPECT_EQ(outcome.status, 0);
}

TEST(EndToEnd, NonBlockingTerminalAsInputStillLetsTheUserType) {
    Scratch scratch;
    Options options{"", Input::terminal, base_environment(scratch)};
    options.nonblocking_input = true;
    Session session(scratch, options);
    session.wait_for_output("erste Zahl ein:  ");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    session.type("12\r");
    session.wait_for_output("zweite Zahl ein: ");
    session.type("18\r");
    session.answer(1, "j");
    session.wait_for_output("erste Zahl ein:  ", 2);
    session.type("4\r6\r");
    session.answer(2, "n");
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.output, greeting + calculation("6", "36") + calculation("2", "12"));
    EXPECT_EQ(outcome.status, 0);
}

TEST(EndToEnd, NonBlockingOutputPipeReadLateLosesNothing) {
    constexpr int calculations = 120;
    Scratch scratch;
    std::string input;
    std::string keys;
    std::string expected = greeting;
    for (int i = 1; i <= calculations; ++i) {
        input += std::to_string(i) + " " + std::to_string(2 * i) + "\n";
        keys += i < calculations ? "j" : "n";
        expected += calculation(std::to_string(i), std::to_string(2 * i));
    }
    Options options{input, Input::file, base_environment(scratch)};
    options.output_pipe_size = 4096;
    Session session(scratch, options);
    session.type(keys);  // every answer typed ahead: the output is not watched
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the reader starts late
    const std::string output = session.collect_output();
    const Outcome outcome = session.finish();
    EXPECT_GT(output.size(), 4u * 4096);
    EXPECT_EQ(output, expected);
    EXPECT_EQ(outcome.status, 0);
}

// --- Signals from outside while the terminal is raw ---------------------------

constexpr unsigned long long bit(int signal) { return 1ull << (signal - 1); }
constexpr unsigned long long terminal_signals =
    bit(SIGTERM) | bit(SIGHUP) | bit(SIGINT) | bit(SIGQUIT) | bit(SIGCONT) | bit(SIGTSTP);

const std::string up_to_the_key = greeting + calculation("6", "36").substr(0, calculation("6", "36").size() - 2);

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class EndingSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, AtTheQuestionEndsTheProgramWithTheTerminalPutBack) {
    Scratch scratch;
    Session session(scratch, {"12\n18\n", Input::file, base_environment(scratch)});
    session.wait_for_key_read(1);
    session.send(GetParam().signal);
    const Outcome outcome = session.finish();  // also compares the terminal settings
    EXPECT_EQ(outcome.signal, GetParam().signal);
    EXPECT_EQ(outcome.output, up_to_the_key);
    EXPECT_FALSE(scratch.was_called());
    if (emulator() && GetParam().signal == SIGQUIT) {
        GTEST_SKIP() << emulator() << " writes \"uncaught target signal 3 (Quit) - core dumped\" to standard error";
    }
    EXPECT_EQ(outcome.errors, "");
}

const SignalCase ending_signals[] = {
    {"terminate", SIGTERM}, {"hang_up", SIGHUP}, {"interrupt", SIGINT}, {"quit", SIGQUIT}};

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::ValuesIn(ending_signals),
                         [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

TEST(EndToEnd, IgnoredHangUpStaysIgnoredAtTheQuestion) {
    Scratch scratch;
    Options options{"12\n18\n", Input::file, base_environment(scratch)};
    options.ignored_signals = {SIGHUP};
    Session session(scratch, options);
    session.wait_for_key_read(1);
    const unsigned long long caught = session.caught_signals();
    session.send(SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    session.type("n");
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.output, greeting + calculation("6", "36"));
    EXPECT_EQ(outcome.status, 0);
    if (emulator()) {
        GTEST_SKIP() << emulator() << "'s own signal handlers are what /proc/PID/status shows";
    }
    EXPECT_EQ(caught & bit(SIGHUP), 0u);
}

TEST(EndToEnd, HandlersExistOnlyWhileTheKeyIsAwaited) {
    if (emulator()) {
        GTEST_SKIP() << emulator() << "'s own signal handlers are what /proc/PID/status shows";
    }
    Scratch scratch;
    std::vector<std::string> environment = base_environment(scratch);
    environment[1] = "COMSPEC=" + scratch.interpreter(
        "cmd", 0, "grep SigCgt /proc/$PPID/status > '" + scratch / "caught" + "'\n");
    Session session(scratch, {"", Input::terminal, environment});
    session.wait_for_output("erste Zahl ein:  ");
    EXPECT_EQ(session.caught_signals() & terminal_signals, 0u) << "while a number is read";
    session.type("12\r18\r");
    session.wait_for_key_read(1);
    EXPECT_EQ(session.caught_signals() & terminal_signals, terminal_signals) << "while the key is awaited";
    session.type("j");
    session.wait_for_output("erste Zahl ein:  ", 2);
    EXPECT_EQ(session.caught_signals() & terminal_signals, 0u) << "after the key read";
    session.type("4\r6\r");
    session.answer(2, "n");
    EXPECT_EQ(session.finish().status, 0);
    const std::string caught = read_file(scratch / "caught");
    ASSERT_EQ(caught.rfind("SigCgt:", 0), 0u) << caught;
    EXPECT_EQ(std::stoull(caught.substr(7), nullptr, 16) & terminal_signals, 0u) << "during the pause";
}

TEST(EndToEnd, StoppedAndContinuedAtTheQuestionStillTakesOneKey) {
    Scratch scratch;
    Session session(scratch, {"12\n18\n", Input::file, base_environment(scratch)});
    session.wait_for_key_read(1);
    session.send(SIGSTOP);
    session.wait_until_stopped();
    session.reset_terminal();  // as the shell does while the job is stopped
    session.send(SIGCONT);
    session.wait_for_key_read(1);  // raw again, without anyone typing
    session.type("n");             // one key, no Enter
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.output, greeting + calculation("6", "36"));
    EXPECT_EQ(outcome.status, 0);
}

// A background job stops (SIGTTOU) where it would make the terminal raw; its
// shell then ends it with SIGTERM and SIGCONT, as `kill %1` does. The handler
// must not touch the terminal, which is not the job's, nor be stopped again.
TEST(EndToEnd, EndingSignalToAStoppedBackgroundJobEndsIt) {
    Scratch scratch;
    Options options{"12\n18\n", Input::file, base_environment(scratch)};
    options.background = true;
    Session session(scratch, options);
    session.wait_for_output(question);
    session.wait_until_stopped();
    session.send(SIGTERM);
    session.send(SIGCONT);
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.status, 128 + SIGTERM);
    EXPECT_EQ(outcome.output, up_to_the_key);
}

// With SIGTTOU ignored a background job may set the terminal's mode: then
// SIGCONT, as from `bg`, must not take the terminal from its shell again.
TEST(EndToEnd, ContinuedInTheBackgroundLeavesTheShellsTerminalAlone) {
    Scratch scratch;
    Options options{"12\n18\n", Input::file, base_environment(scratch)};
    options.background = true;
    options.ignored_signals = {SIGTTOU};
    Session session(scratch, options);
    session.wait_for_key_read(1);  // raw, set from the background
    session.send(SIGSTOP);
    session.wait_until_stopped();
    session.reset_terminal();  // the shell takes its terminal back
    session.send(SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(session.is_in_line_mode());
    session.send(SIGTERM);  // the job is stopped again (SIGTTIN) in its read
    session.send(SIGCONT);
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.status, 128 + SIGTERM);
}

// A stop asked for from outside at the question (SIGTSTP; Ctrl+Z is a key
// there), under a shell that, like dash, leaves the terminal's mode as it is
// when its job stops: stopped, the terminal has the mode the program found, so
// the shell's prompt has its echo; continued, one key without Enter answers.
TEST(EndToEnd, StopAskedForAtTheQuestionPutsTheModeBackUntilContinued) {
    Scratch scratch;
    Options options{"12\n18\n", Input::file, base_environment(scratch)};
    options.foreground_job = true;
    Session session(scratch, options);
    session.wait_for_key_read(1);
    session.send(SIGTSTP);
    session.wait_until_stopped();
    EXPECT_TRUE(session.has_initial_settings()) << "terminal raw while stopped";
    session.send(SIGCONT);
    session.wait_for_key_read(1);  // raw again, without anyone typing
    session.type("n");             // one key, no Enter
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.output, greeting + calculation("6", "36"));
    EXPECT_EQ(outcome.status, 0);
}

// With no shell to stop for (the program leads its own session here, its
// process group orphaned), the system discards the stop: the key read goes on
// raw, and one key still answers.
TEST(EndToEnd, StopThatNeverComesLeavesTheKeyReadRaw) {
    Scratch scratch;
    Session session(scratch, {"12\n18\n", Input::file, base_environment(scratch)});
    session.wait_for_key_read(1);
    session.send(SIGTSTP);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(session.is_in_line_mode());
    session.type("n");
    const Outcome outcome = session.finish();
    EXPECT_EQ(outcome.output, greeting + calculation("6", "36"));
    EXPECT_EQ(outcome.status, 0);
}

}  // namespace
