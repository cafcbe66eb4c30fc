// The converter under hostile use, run as installed: aliases of the input, races, signals, memory
// limits, special files, pipes, protected targets, long names and unwritable reports.
#include "support/Files.h"
#include "support/Privilege.h"
#include "support/Shell.h"
#include "support/WaveBytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tamzu::test;

namespace {

const std::string kProgram = TAMZU_BINARY_DIR "/stage/bin/tamzu-convert";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Outcome {
    int nExit = -1;   // the exit status, or -1 when a signal ended it
    int nSignal = 0;  // the signal that ended it
    std::string sErr; // its standard error
};

class Robust : public ::testing::Test {
protected:
    void SetUp() override {
        WaveFields w;
        std::vector<int> v;
        v.reserve(20000);
        for (int i = 0; i < 20000; ++i)
            v.push_back((i * 7919) % 60000 - 30000);
        w.nChannels = 2;
        w.data = Samples16(v);
        PutFile(Path("in.wav"), MakeWave(w));
        // What the converter writes for in.wav when nothing stands in its way.
        ASSERT_EQ(Sh(Quote(kProgram) + " " + Quote(Path("in.wav")) + " " + Quote(Path("ref.wav"))).nExit, 0);
        m_sRef = Slurp(Path("ref.wav"));
        ASSERT_EQ(m_sRef.size(), 44u + 2u * 2u * 20000u);
        ::unlink(Path("ref.wav").c_str());
    }

    std::string Path(const std::string& name) const { return m_dir / name; }

    // A shell command line, its stderr kept; the exit as the shell reports it.
    Outcome Sh(const std::string& line) const {
        const std::string cmd = "{ " + line + " ; } 2>" + Quote(Path(".err"));
        const int status = std::system(cmd.c_str());
        Outcome r;
        if (WIFEXITED(status)) r.nExit = WEXITSTATUS(status);
        r.sErr = Slurp(Path(".err"));
        ::unlink(Path(".err").c_str());
        return r;
    }
    // The converter with these arguments (already quoted where needed).
    Outcome Convert(const std::string& args, const std::string& env = "") const {
        return Sh(env + " " + Quote(kProgram) + " " + args);
    }

    // Starts the converter directly, so that a signal reaches it and its end can be seen.
    // pLauncher, when given, is a program on the PATH that runs the converter (nohup, say).
    pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& sErr, const char* pLauncher = nullptr) const {
        const pid_t pid = fork();
        if (pid == 0) {
            for (const std::string& e : env)
                putenv(const_cast<char*>(e.c_str()));
            const int fdErr = ::open(sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int fdNull = ::open("/dev/null", O_RDWR);
            dup2(fdNull, 0);
            dup2(fdNull, 1);
            dup2(fdErr, 2);
            std::vector<char*> argv;
            if (pLauncher != nullptr) argv.push_back(const_cast<char*>(pLauncher));
            argv.push_back(const_cast<char*>(kProgram.c_str()));
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }
    static Outcome Wait(pid_t pid, const std::string& sErr) {
        int status = 0;
        waitpid(pid, &status, 0);
        Outcome r;
        if (WIFEXITED(status)) r.nExit = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.nSignal = WTERMSIG(status);
        r.sErr = Slurp(sErr);
        return r;
    }

    // The names in the test's directory, its own scratch files aside.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const std::string& n : Listing(m_dir.path()))
            if (n != ".err" && n != ".out") names.push_back(n);
        return names;
    }

    TempDir m_dir{"tamzu-robust"};
    std::string m_sRef;
};

const std::vector<std::string> kThin = {"TAMZU_THREADS=1", "TAMZU_SIMD=portable"};
const std::string kNoTmpfile = std::string("LD_PRELOAD=") + TAMZU_NO_TMPFILE;
const std::string kAsanPreload = "ASAN_OPTIONS=verify_asan_link_order=0";
// Closes that fail, on unnamed and on named new files.
const std::string kCloseFails = std::string("LD_PRELOAD=") + TAMZU_CLOSE_FAILS + " " + kAsanPreload;
const std::string kCloseFailsNamed =
    std::string("LD_PRELOAD=") + TAMZU_CLOSE_FAILS + ":" + TAMZU_NO_TMPFILE + " " + kAsanPreload;

// Whether pid holds a file, named or not, in dir that it is writing: an unnamed one shows in
// /proc as "dir/#inode (deleted)", a named temporary as a hidden name.
bool HoldsTemporary(pid_t pid, const std::string& dir) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(fds.c_str());
    if (d == nullptr) return false;
    bool bFound = false;
    while (dirent* e = readdir(d)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string s(target, static_cast<std::size_t>(n));
        if (s.rfind(dir + "/#", 0) == 0 || s.rfind(dir + "/.", 0) == 0) bFound = true;
    }
    closedir(d);
    return bFound;
}

} // namespace

// The input is compared with the target once it is open, whatever name leads to it.
TEST_F(Robust, InputIsNeverTheOutputWhateverTheName) {
    ASSERT_EQ(::symlink(Path("in.wav").c_str(), Path("link.wav").c_str()), 0);
    ASSERT_EQ(::link(Path("in.wav").c_str(), Path("hard.wav").c_str()), 0);
    const std::string in = Quote(Path("in.wav"));
    const struct {
        const char* pWhat;
        std::string args;
        const char* pRefusal; // else written where the name leads, which is not the input
    } cases[] = {
        // A closed descriptor would be taken by the input, which the target's name then names.
        {"/proc/self/fd/3 with 3 closed", in + " /proc/self/fd/3 3>&-", "is the input file"},
        // A closed standard output is nowhere to write: refused, not written into nothing.
        {"/dev/stdout with 1 closed", in + " /dev/stdout >&-", "leads to a descriptor that was closed"},
        {"/proc/self/fd/1 with 1 closed", in + " /proc/self/fd/1 >&-",
         "leads to a descriptor that was closed"},
        {"- with 1 closed", in + " - >&-", "standard output: is closed"},
        {"- as input with 0 closed", "- " + Quote(Path("o.wav")) + " <&-", "standard input: is closed"},
        {"standard output appending to the input", in + " - >>" + in, "is the input file"},
        {"a symbolic link to the input, with -f", "-f " + in + " " + Quote(Path("link.wav")),
         "is the input file"},
        {"a hard link to the input, with -f", "-f " + in + " " + Quote(Path("hard.wav")),
         "is the input file"},
        {"the same name, with -f", "-f " + in + " " + in, "is the input file"},
        {"/dev/null with 1 closed", in + " /dev/null >&-", nullptr},
    };
    const std::string before = Slurp(Path("in.wav"));
    for (const auto& c : cases) {
        const Outcome r = Convert(c.args);
        EXPECT_EQ(r.nExit, c.pRefusal != nullptr ? 2 : 0) << c.pWhat << ": " << r.sErr;
        if (c.pRefusal != nullptr) {
            EXPECT_NE(r.sErr.find(c.pRefusal), std::string::npos) << c.pWhat << ": " << r.sErr;
        }
        ASSERT_EQ(Slurp(Path("in.wav")), before) << c.pWhat;
    }
    EXPECT_NE(::access(Path("o.wav").c_str(), F_OK), 0);
    // Closed descriptors that are not the target's are no harm: the conversion goes ahead.
    EXPECT_EQ(Convert(in + " " + Quote(Path("out.wav")) + " <&- >&-").nExit, 0);
    EXPECT_EQ(Slurp(Path("out.wav")), m_sRef);
    // Reports that cannot reach a closed standard output fail the run, as the core utilities do.
    ASSERT_EQ(::mkdir(Path("dir").c_str(), 0755), 0);
    const Outcome reports = Convert("-o " + Quote(Path("dir")) + " " + in + " >&-");
    EXPECT_EQ(reports.nExit, 2) << reports.sErr;
    EXPECT_NE(reports.sErr.find("cannot write to standard output"), std::string::npos) << reports.sErr;
}

// Two converters on one new target: one wins, the other fails and leaves the winner's file.
TEST_F(Robust, RacingConvertersNeverReplaceEachOther) {
    for (const bool bUnnamed : {true, false}) {
        std::vector<std::string> env = {"TAMZU_THREADS=1", kAsanPreload};
        if (!bUnnamed) env.push_back(kNoTmpfile);
        int nRaced = 0;
        for (int round = 0; round < 8; ++round) {
            const std::string target = Path("race.wav");
            const pid_t a = Start({Path("in.wav"), target}, env, Path("a.err"));
            const pid_t b = Start({Path("in.wav"), target}, env, Path("b.err"));
            const Outcome ra = Wait(a, Path("a.err"));
            const Outcome rb = Wait(b, Path("b.err"));
            const std::string sLost = ra.nExit == 0 ? rb.sErr : ra.sErr;
            EXPECT_EQ((ra.nExit == 0) + (rb.nExit == 0), 1) << ra.sErr << rb.sErr;
            EXPECT_EQ(ra.nExit + rb.nExit, 2) << ra.sErr << rb.sErr;
            EXPECT_TRUE(sLost.find("exists; use -f") != std::string::npos ||
                        sLost.find("appeared while it was written") != std::string::npos)
                << sLost;
            nRaced += sLost.find("appeared") != std::string::npos ? 1 : 0;
            EXPECT_EQ(Slurp(target), m_sRef);
            ::unlink(Path("a.err").c_str());
            ::unlink(Path("b.err").c_str());
            EXPECT_EQ(Names(), (std::vector<std::string>{"in.wav", "race.wav"})) << "round " << round;
            ::unlink(target.c_str());
        }
        RecordProperty(bUnnamed ? "raced_unnamed" : "raced_named", nRaced);
    }
}

// An interrupted conversion leaves nothing and ends by its signal, so that a shell loop stops; an
// existing target keeps its bytes. SIGKILL can leave a named temporary; nothing else can.
TEST_F(Robust, SignalsMidConversionLeaveNothingAndEndTheProcess) {
    // Long enough that one portable worker takes a good part of a second: signals land mid-file.
    TempDir longDir("tamzu-long");
    const std::string sLong = longDir / "long.wav";
    ASSERT_EQ(Sh("sox -n -r 22050 -b 16 -c 2 " + Quote(sLong) + " synth 300 sine 440").nExit, 0);
    for (const bool bUnnamed : {true, false}) {
        for (const bool bExisting : {false, true}) {
            for (const int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
                if (!bUnnamed && nSignal == SIGKILL) continue; // no handler can run; tamzu-convert(1) says so
                const std::string what = std::string(bUnnamed ? "unnamed" : "named") +
                                         (bExisting ? " over a file, " : " new, ") + strsignal(nSignal);
                const std::string target = Path("out.wav");
                if (bExisting) PutFile(target, std::string("old"));
                std::vector<std::string> env = kThin;
                env.push_back(kAsanPreload);
                if (!bUnnamed) env.push_back(kNoTmpfile);
                std::vector<std::string> args = {sLong, target};
                if (bExisting) args.insert(args.begin(), "-f");
                const pid_t pid = Start(args, env, Path("sig.err"));
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!HoldsTemporary(pid, m_dir.path()) && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(30)); // well into the samples
                kill(pid, nSignal);
                const Outcome r = Wait(pid, Path("sig.err"));
                ::unlink(Path("sig.err").c_str());
                ASSERT_EQ(r.nSignal, nSignal)
                    << what << ": the conversion ended first, exit " << r.nExit << " " << r.sErr;
                const std::vector<std::string> want = bExisting
                                                          ? std::vector<std::string>{"in.wav", "out.wav"}
                                                          : std::vector<std::string>{"in.wav"};
                EXPECT_EQ(Names(), want) << what;
                if (bExisting) {
                    EXPECT_EQ(Slurp(target), "old") << what;
                }
                ::unlink(target.c_str());
            }
        }
    }
}

// A hang-up that was ignored when the converter started (under nohup) stays ignored, even while a
// named temporary waits to be removed at a signal: the conversion goes on to its end.
TEST_F(Robust, UnderNohupAHangUpStaysIgnored) {
    TempDir longDir("tamzu-long");
    const std::string sLong = longDir / "long.wav";
    ASSERT_EQ(Sh("sox -n -r 22050 -b 16 -c 2 " + Quote(sLong) + " synth 300 sine 440").nExit, 0);
    std::vector<std::string> env = kThin;
    env.push_back(kAsanPreload);
    env.push_back(kNoTmpfile);
    const std::string target = Path("out.wav");
    const pid_t pid = Start({sLong, target}, env, Path("hup.err"), "nohup");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!HoldsTemporary(pid, m_dir.path()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(HoldsTemporary(pid, m_dir.path())) << "the conversion ended before the signal";
    kill(pid, SIGHUP);
    const Outcome r = Wait(pid, Path("hup.err"));
    ::unlink(Path("hup.err").c_str());
    EXPECT_EQ(r.nSignal, 0) << "ended by the hang-up";
    EXPECT_EQ(r.nExit, 0) << r.sErr;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2 * (static_cast<off_t>(Slurp(sLong).size()) - 44) + 44);
    EXPECT_EQ(Names(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// The progress line goes to a terminal only, once the work has taken its delay (half a second
// unless TAMZU_PROGRESS_DELAY says otherwise): the name quoted, the last fraction 100 %, then the
// line wiped. -q silences it; a log file never gets it.
TEST_F(Robust, TheProgressLineIsForATerminalOnly) {
    const std::string name = "new\nline.wav";
    PutFile(Path(name), Slurp(Path("in.wav")));
    const std::string in = Quote(Path(name));
    const std::string shown = "tamzu-convert: '" + m_dir.path() + "/new'$'\\n''line.wav': ";
    const auto onTerminal = [&](const std::string& env, const std::string& args) {
        const std::string line =
            env + " " + Quote(kProgram) + " " + args + " " + in + " " + Quote(Path("o.wav"));
        const ShellRun r = RunShell("script -qec " + Quote(line) + " /dev/null </dev/null", m_dir.path());
        ::unlink(Path("o.wav").c_str());
        return r.sOut;
    };
    const std::string terminal = onTerminal("TAMZU_PROGRESS_DELAY=0", "");
    EXPECT_EQ(terminal.rfind("\r" + shown, 0), 0u) << terminal;
    const std::string end = "100%\r\033[K";
    ASSERT_GE(terminal.size(), end.size()) << terminal;
    EXPECT_EQ(terminal.substr(terminal.size() - end.size()), end) << terminal;
    EXPECT_EQ(onTerminal("TAMZU_PROGRESS_DELAY=0", "-q"), "");
    EXPECT_EQ(onTerminal("", ""), "") << "work shorter than the delay";
    // Standard error into a file: the log keeps no progress.
    const ShellRun logged = RunShell(
        "TAMZU_PROGRESS_DELAY=0 " + Quote(kProgram) + " " + in + " " + Quote(Path("o.wav")), m_dir.path());
    EXPECT_EQ(logged.nExit, 0);
    EXPECT_EQ(logged.sErr, "");
}

// Out of memory anywhere is a message and exit 2 with nothing left; never an abort.
TEST_F(Robust, OutOfMemoryIsAnErrorLikeAnyOther) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer reserves far more address space than any limit allows";
    // Long enough for many workers, each of which needs its buffers.
    ASSERT_EQ(Sh("sox -n -r 22050 -b 16 -c 2 " + Quote(Path("in.wav")) + " synth 30 sine 440").nExit, 0);
    ASSERT_EQ(Convert("-f " + Quote(Path("in.wav")) + " " + Quote(Path("ref.wav"))).nExit, 0);
    const std::string ref = Slurp(Path("ref.wav"));
    ::unlink(Path("ref.wav").c_str());
    int nOutOfMemory = 0;
    for (int nLimit = 20000; nLimit <= 300000; nLimit += 10000) {
        const Outcome r = Convert(Quote(Path("in.wav")) + " " + Quote(Path("out.wav")),
                                  "ulimit -v " + std::to_string(nLimit) + "; TAMZU_THREADS=64");
        if (r.sErr.find("error while loading shared libraries") != std::string::npos)
            continue; // never started
        const std::string what = "ulimit -v " + std::to_string(nLimit) + ": " + r.sErr;
        ASSERT_TRUE(r.nExit == 0 || r.nExit == 2) << what;
        if (r.nExit == 0) {
            EXPECT_EQ(Slurp(Path("out.wav")), ref) << what;
        } else {
            EXPECT_NE(r.sErr.find("memory"), std::string::npos) << what;
            ++nOutOfMemory;
        }
        ::unlink(Path("out.wav").c_str());
        EXPECT_EQ(Names(), std::vector<std::string>{"in.wav"}) << what;
    }
    EXPECT_GT(nOutOfMemory, 0) << "no limit ran the converter out of memory: nothing was shown";
}

// Only regular files are read, and the refusal comes at once: nothing waits on a writer.
TEST_F(Robust, SpecialFilesAreRefusedAtOnce) {
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    const int fdSock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, Path("sock").c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fdSock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::mkdir(Path("dir").c_str(), 0755);
    const struct {
        std::string path;
        const char* pKind;
    } inputs[] = {{Path("fifo"), "FIFO"},
                  {Path("sock"), "socket"},
                  {"/dev/zero", "device"},
                  {Path("dir"), "directory"}};
    for (const auto& in : inputs) {
        for (const std::string& args :
             {Quote(in.path) + " " + Quote(Path("out.wav")), "--info " + Quote(in.path)}) {
            const Outcome r = Convert(args, "timeout 10");
            EXPECT_EQ(r.nExit, 2) << args << " (124: it waited) " << r.sErr;
            EXPECT_NE(r.sErr.find(in.pKind), std::string::npos) << args << ": " << r.sErr;
        }
    }
    // The window's --load refuses a FIFO the same way, with the same status, before any window opens.
    const std::string window = TAMZU_BINARY_DIR "/stage/bin/tamzu";
    if (access(window.c_str(), X_OK) == 0) {
        const Outcome r =
            Sh("QT_QPA_PLATFORM=offscreen timeout 10 " + Quote(window) + " --load " + Quote(Path("fifo")));
        EXPECT_EQ(r.nExit, 2) << r.sErr;
        EXPECT_NE(r.sErr.find("FIFO"), std::string::npos) << r.sErr;
    }
    close(fdSock);
    EXPECT_EQ(Names(), (std::vector<std::string>{"dir", "fifo", "in.wav", "sock"}));
}

// "-" reads standard input to its end and writes standard output; other tools read the result.
TEST_F(Robust, PipesInAndOut) {
    const std::string in = Quote(Path("in.wav"));
    const std::string prog = Quote(kProgram);
    const struct {
        const char* pWhat;
        std::string line;
    } cases[] = {
        {"a pipe in", "cat " + in + " | " + prog + " - " + Quote(Path("out.wav"))},
        {"a file as standard input", prog + " - " + Quote(Path("out.wav")) + " <" + in},
        {"a pipe out", prog + " " + in + " - | cat >" + Quote(Path("out.wav"))},
        {"-f is no matter for standard output", prog + " -f " + in + " - >" + Quote(Path("out.wav"))},
        {"pipes both ways", "cat " + in + " | " + prog + " - - | cat >" + Quote(Path("out.wav"))},
    };
    for (const auto& c : cases) {
        const Outcome r = Sh("bash -o pipefail -c " + Quote(c.line));
        EXPECT_EQ(r.nExit, 0) << c.pWhat << ": " << r.sErr;
        EXPECT_EQ(Slurp(Path("out.wav")), m_sRef) << c.pWhat;
        ::unlink(Path("out.wav").c_str());
    }
    // Streamed output read as it comes by tools that cannot seek: the sizes are right from the start.
    const Outcome sox = Sh("bash -o pipefail -c " +
                           Quote(prog + " " + in + " - | sox -t wav - -n stat 2>" + Quote(Path("stat"))));
    EXPECT_EQ(sox.nExit, 0) << sox.sErr;
    const std::string sStat = Slurp(Path("stat"));
    EXPECT_NE(sStat.find("Samples read:             40000"), std::string::npos) << sStat;
    ::unlink(Path("stat").c_str());
    const Outcome ff =
        Sh("bash -o pipefail -c " + Quote("cat " + in + " | " + prog +
                                          " - - | ffmpeg -v error -i - -f s16le " + Quote(Path("out.raw"))));
    EXPECT_EQ(ff.nExit, 0) << ff.sErr;
    EXPECT_EQ(Slurp(Path("out.raw")), m_sRef.substr(44)) << "ffmpeg decodes the streamed samples";
    ::unlink(Path("out.raw").c_str());

    // A terminal is refused with a hint; "-" has no name to go under -o.
    const Outcome tty = Sh("script -qec " + Quote(prog + " " + in + " -") + " /dev/null");
    EXPECT_EQ(tty.nExit, 1);
    const Outcome ttyIn =
        Sh("script -qec " + Quote(prog + " - " + Quote(Path("out.wav"))) + " /dev/null </dev/null");
    EXPECT_EQ(ttyIn.nExit, 1) << "a terminal as standard input would wait for typing";
    const Outcome dir = Convert("-o " + Quote(m_dir.path()) + " - <" + in);
    EXPECT_EQ(dir.nExit, 1);
    EXPECT_NE(dir.sErr.find("'-'"), std::string::npos) << dir.sErr;
    EXPECT_EQ(Names(), std::vector<std::string>{"in.wav"});
}

// What this user could not open for writing stays; a replaced file keeps its mode and owner.
TEST_F(Robust, ProtectedTargetsAndKeptModes) {
    const std::string in = Quote(Path("in.wav"));
    const bool bRoot = geteuid() == 0;
    PutFile(Path("kept.wav"), std::string("old"));
    ASSERT_EQ(::chmod(Path("kept.wav").c_str(), 0640), 0);
    if (bRoot) {
        ASSERT_EQ(::chown(Path("kept.wav").c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(Convert("-f " + in + " " + Quote(Path("kept.wav"))).nExit, 0);
    EXPECT_EQ(Slurp(Path("kept.wav")), m_sRef);
    struct stat st {};
    ASSERT_EQ(::stat(Path("kept.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (bRoot) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }

    const auto protect = [this] {
        PutFile(Path("ro.wav"), std::string("old"));
        ASSERT_EQ(::chmod(Path("ro.wav").c_str(), 0444), 0);
    };
    protect();
    if (bRoot) {
        // Root may open it for writing, so it may replace it; the mode stays.
        EXPECT_EQ(Convert("-f " + in + " " + Quote(Path("ro.wav"))).nExit, 0);
        ASSERT_EQ(::stat(Path("ro.wav").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(Slurp(Path("ro.wav")), m_sRef);
        protect();
        const Outcome probe = Sh(ModesBind() + "true");
        if (probe.nExit != 0)
            GTEST_SKIP() << "setpriv cannot drop root's file capabilities here: " << probe.sErr;
    }
    // As a user whose open the mode refuses.
    for (const char* pForce : {"", "-f "}) {
        const Outcome r = Sh(ModesBind() + Quote(kProgram) + " " + pForce + in + " " + Quote(Path("ro.wav")));
        EXPECT_EQ(r.nExit, 2) << pForce << r.sErr;
        const std::string want = pForce[0] != 0 ? std::strerror(EACCES) : "exists; use -f";
        EXPECT_NE(r.sErr.find(want), std::string::npos) << pForce << r.sErr;
        EXPECT_EQ(Slurp(Path("ro.wav")), "old");
    }
}

// A replaced file reaches the disk before the rename, its directory after; a fresh one skips both.
TEST_F(Robust, SyncsOnlyWhenReplacing) {
    ASSERT_EQ(Sh("command -v strace >/dev/null").nExit, 0)
        << "strace is missing (scripts/install-deps installs it)";
    const Outcome probe = Sh("strace -o /dev/null true");
    if (probe.nExit != 0) GTEST_SKIP() << "this machine does not allow tracing: " << probe.sErr;
    const std::string in = Quote(Path("in.wav"));
    const std::string trace = Quote(Path(".trace"));
    const std::string out = Quote(Path("out.wav"));
    // The leak check cannot run under a tracer; the sanitizers' other checks still do.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e "
                                "trace=fsync,fdatasync,rename,renameat,renameat2,linkat -o " +
                                trace + " " + Quote(kProgram) + " -f " + in + " " + out;
    for (const bool bExisting : {false, true}) {
        const Outcome r = Sh(command);
        ASSERT_EQ(r.nExit, 0) << r.sErr;
        const std::string s = Slurp(Path(".trace"));
        ::unlink(Path(".trace").c_str());
        std::size_t nSyncs = 0;
        for (std::size_t at = s.find("fsync("); at != std::string::npos; at = s.find("fsync(", at + 1))
            ++nSyncs;
        if (bExisting) {
            EXPECT_EQ(nSyncs, 2u) << s;
            EXPECT_LT(s.find("fsync("), s.find("rename")) << s;
            EXPECT_GT(s.rfind("fsync("), s.find("rename")) << s;
        } else {
            EXPECT_EQ(nSyncs, 0u) << s;
        }
        EXPECT_EQ(Slurp(Path("out.wav")), m_sRef);
    }
}

// Names up to the file system's limit work, however the new file is made.
TEST_F(Robust, LongTargetNames) {
    const std::string named = kNoTmpfile + " " + kAsanPreload;
    for (const std::size_t nLength : {248u, 250u, 255u}) {
        for (const bool bUnnamed : {true, false}) {
            const std::string name = std::string(nLength - 4, 'n') + ".wav";
            const std::string env = bUnnamed ? "" : named;
            for (const char* pForce : {"", "-f "}) {
                const Outcome r = Convert(pForce + Quote(Path("in.wav")) + " " + Quote(Path(name)), env);
                EXPECT_EQ(r.nExit, 0) << nLength << (bUnnamed ? " unnamed " : " named ") << pForce << r.sErr;
                EXPECT_EQ(Slurp(Path(name)), m_sRef);
            }
            EXPECT_EQ(Names(), (std::vector<std::string>{"in.wav", name}));
            ::unlink(Path(name).c_str());
        }
    }
}

// Every failure names its step and the system's reason; reports that cannot be written fail too.
TEST_F(Robust, FailuresSayWhy) {
    ::mkdir(Path("sub").c_str(), 0755);
    const std::string in = Quote(Path("in.wav"));
    const struct {
        std::string args;
        std::string env;
        std::string want;
    } cases[] = {
        {Quote(Path("missing.wav")) + " " + Quote(Path("o.wav")), "", std::strerror(ENOENT)},
        {"--info " + Quote(Path("missing.wav")), "", std::strerror(ENOENT)},
        {in + " " + Quote(Path("sub")), "", "is a directory"},
        {"-f " + in + " " + Quote(Path("sub")), "", "is a directory"},
        {in + " " + Quote(Path("nodir/o.wav")), "", "cannot create the new file in"},
        {in + " " + Quote(Path("in.wav/o.wav")), "", std::strerror(ENOTDIR)},
        {in + " " + Quote(Path("o.wav")), "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n 4;",
         std::strerror(EMFILE)},
        {"-o " + Quote(Path("o.wav")) + " " + in, "", "cannot open the directory"},
        {"-o " + Quote(Path("sub")) + " " + in + " >/dev/full", "",
         "standard output: " + std::string(std::strerror(ENOSPC))},
        {"--info " + in + " >/dev/full", "", "standard output"},
        {"--help >/dev/full", "", "standard output"},
    };
    for (const auto& c : cases) {
        // A sanitizer's run-time needs descriptors of its own and fails first without them.
        if (kSanitized && c.env.find("ulimit -n") != std::string::npos) continue;
        const Outcome r = Convert(c.args, c.env);
        EXPECT_EQ(r.nExit, 2) << c.args << ": " << r.sErr;
        EXPECT_NE(r.sErr.find(c.want), std::string::npos) << c.args << ": " << r.sErr;
    }
    EXPECT_EQ(Listing(Path("sub")), std::vector<std::string>{"in.wav"}) << "the batch wrote its file";
    EXPECT_EQ(Names(), (std::vector<std::string>{"in.wav", "sub"}));
}

// A close that reports a write's error (as a network file system may) fails the write on every
// path: the new target is not left behind, and a replaced one stays as it was.
TEST_F(Robust, AFailedCloseFailsTheWrite) {
    const std::string in = Quote(Path("in.wav"));
    const std::string old = "the old file";
    for (const std::string& env : {kCloseFails, kCloseFailsNamed}) {
        for (const bool bReplace : {false, true}) {
            SCOPED_TRACE(env + (bReplace ? " -f" : ""));
            if (bReplace) {
                std::FILE* p = std::fopen(Path("out.wav").c_str(), "wb");
                ASSERT_NE(p, nullptr);
                std::fputs(old.c_str(), p);
                ASSERT_EQ(std::fclose(p), 0);
            }
            const Outcome r = Convert((bReplace ? "-f " : "") + in + " " + Quote(Path("out.wav")), env);
            EXPECT_EQ(r.nExit, 2) << r.sErr;
            EXPECT_NE(r.sErr.find("closing failed: " + std::string(std::strerror(EIO))), std::string::npos)
                << r.sErr;
            if (bReplace) {
                EXPECT_EQ(Slurp(Path("out.wav")), old);
                ::unlink(Path("out.wav").c_str());
            }
            EXPECT_EQ(Names(), std::vector<std::string>{"in.wav"});
        }
    }
}
