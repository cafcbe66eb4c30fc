// One set of rules for every file the programs write, tried as a hostile user would on the installed
// tamzu and tamzu-convert: the input never the output, devices and FIFOs written into and never
// replaced, links followed as cp follows them, attributes kept, names shown safely.
#include "support/Files.h"
#include "support/Shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using namespace tamzu::test;

namespace {

const std::string kConvert = TAMZU_BINARY_DIR "/stage/bin/tamzu-convert";
const std::string kTamzu = TAMZU_BINARY_DIR "/stage/bin/tamzu";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string Joined(std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string& part : parts)
        s += part;
    return s;
}

bool IsKind(const std::string& path, mode_t kind) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Sh("sox -n -r 22050 -b 16 -c 1 " + Q("a.wav") + " synth 0.2 sine 440").nExit, 0);
        m_sInput = Slurp(Path("a.wav"));
        ASSERT_EQ(Sh(Quote(kConvert) + " " + Q("a.wav") + " " + Q("ref.wav")).nExit, 0);
        m_sWav = Slurp(Path("ref.wav"));
        m_bWindow = ::access(kTamzu.c_str(), X_OK) == 0; // a build without it tries the converter alone
        if (!m_bWindow) return;
        ASSERT_EQ(Sh(Program() + " --plot " + Q("a.wav") + " " + Q("ref.png")).nExit, 0);
        m_sPng = Slurp(Path("ref.png"));
        ASSERT_FALSE(m_sPng.empty());
    }

    std::string Path(const std::string& name) const { return m_dir / name; }
    std::string Q(const std::string& name) const { return Quote(Path(name)); }
    static std::string Program() { return "QT_QPA_PLATFORM=offscreen " + Quote(kTamzu); }
    ShellRun Sh(const std::string& line) const {
        return RunShell("cd " + Quote(m_dir.path()) + " && " + line, m_dir.path());
    }

    TempDir m_dir{"tamzu-outputs"};
    std::string m_sInput, m_sPng, m_sWav;
    bool m_bWindow = false;
};

} // namespace

// Each row: what a user typed, what the programs answer, and what is left of the input, the device,
// the FIFO or the link.
TEST_F(Outputs, EveryOutputFollowsTheConvertersRules) {
    ASSERT_EQ(::symlink("a.wav", Path("l.wav").c_str()), 0);
    ASSERT_EQ(::link(Path("a.wav").c_str(), Path("h.wav").c_str()), 0);
    ASSERT_EQ(::symlink("nothing-here.png", Path("dangling.png").c_str()), 0);
    ASSERT_EQ(::symlink("nothing-here.wav", Path("dangling.wav").c_str()), 0);
    PutFile(Path("real.png"), std::string("old picture"));
    ASSERT_EQ(::symlink("real.png", Path("live.png").c_str()), 0);
    PutFile(Path("real.wav"), std::string("old wave"));
    ASSERT_EQ(::symlink("real.wav", Path("live.wav").c_str()), 0);
    PutFile(Path("old.png"), std::string("old picture"));
    ASSERT_EQ(::chmod(Path("old.png").c_str(), 0640), 0);
    ASSERT_EQ(::mkfifo(Path("ff").c_str(), 0644), 0);
    // Private devices like /dev/null and /dev/full: never the system's own.
    const bool bNodes = ::mknod(Path("mynull").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                        ::mknod(Path("myfull").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    const std::string tamzu = Program();
    const std::string convert = Quote(kConvert);
    const auto unchanged = [this] { return Slurp(Path("a.wav")) == m_sInput; };
    const struct {
        const char* pWhat;
        std::string line;
        int nExit;
        std::string sSaid; // a part of standard error
        std::function<bool()> sound;
        bool bNeedsNodes = false;
    } rows[] = {
        {"--plot a.wav a.wav, a typo", tamzu + " --plot a.wav a.wav", 2, "a.wav: is the input file",
         unchanged},
        {"--print-pdf through a symbolic link", tamzu + " --print-pdf l.wav a.wav", 2, "is the input file",
         unchanged},
        {"--plot onto a link to the input", tamzu + " --plot a.wav l.wav", 2, "is the input file",
         [&] { return unchanged() && IsKind(Path("l.wav"), S_IFLNK); }},
        {"--plot onto a hard link to the input", tamzu + " --plot a.wav h.wav", 2, "is the input file",
         unchanged},
        {"--plot appending to the input through standard output", tamzu + " --plot a.wav - >>a.wav", 2,
         "standard output: is the input file", unchanged},
        {"--plot to a standard output that was closed", tamzu + " --plot a.wav - >&-", 2,
         "standard output: is closed", unchanged},
        {"--plot to /dev/stdout that was closed", tamzu + " --plot a.wav /dev/stdout >&-", 2, "is closed",
         unchanged},
        {"--plot into a device like /dev/null", tamzu + " --plot a.wav mynull", 0, "",
         [&] { return IsKind(Path("mynull"), S_IFCHR); }, true},
        {"--plot into a device like /dev/full", tamzu + " --plot a.wav myfull", 2, std::strerror(ENOSPC),
         [&] { return IsKind(Path("myfull"), S_IFCHR); }, true},
        {"--print-pdf into a FIFO, read by cat",
         "{ cat ff >got.pdf & } && " + tamzu + " --print-pdf a.wav ff && wait", 0, "",
         [&] { return IsKind(Path("ff"), S_IFIFO) && Slurp(Path("got.pdf")).rfind("%PDF-", 0) == 0; }},
        {"--plot a.wav - is standard output", tamzu + " --plot a.wav - >stdout.png", 0, "",
         [&] { return Slurp(Path("stdout.png")) == m_sPng && ::access(Path("-").c_str(), F_OK) != 0; }},
        {"--plot onto a dangling link", tamzu + " --plot a.wav dangling.png", 2,
         "is a dangling symbolic link",
         [&] {
             return IsKind(Path("dangling.png"), S_IFLNK) &&
                    ::access(Path("nothing-here.png").c_str(), F_OK) != 0;
         }},
        {"a dangling link as the converter's target", convert + " a.wav dangling.wav", 2,
         "dangling.wav: is a dangling symbolic link",
         [&] {
             return IsKind(Path("dangling.wav"), S_IFLNK) &&
                    ::access(Path("nothing-here.wav").c_str(), F_OK) != 0;
         }},
        {"the same before an endless standard input is read", "yes | " + convert + " - dangling.wav", 2,
         "is a dangling symbolic link", [&] { return IsKind(Path("dangling.wav"), S_IFLNK); }},
        {"an existing file kept without -f, before an endless standard input is read",
         "yes | " + convert + " - real.png", 2, "real.png: exists; use -f", [] { return true; }},
        {"the same with -f", convert + " -f a.wav dangling.wav", 2, "is a dangling symbolic link",
         [&] {
             return IsKind(Path("dangling.wav"), S_IFLNK) &&
                    ::access(Path("nothing-here.wav").c_str(), F_OK) != 0;
         }},
        {"--plot through a live link", tamzu + " --plot a.wav live.png", 0, "",
         [&] { return IsKind(Path("live.png"), S_IFLNK) && Slurp(Path("real.png")) == m_sPng; }},
        {"the converter through a live link, with -f", convert + " -f a.wav live.wav", 0, "",
         [&] { return IsKind(Path("live.wav"), S_IFLNK) && Slurp(Path("real.wav")) == m_sWav; }},
        {"--plot over an existing picture keeps its mode", tamzu + " --plot a.wav old.png", 0, "",
         [&] {
             struct stat st {};
             return Slurp(Path("old.png")) == m_sPng && ::stat(Path("old.png").c_str(), &st) == 0 &&
                    (st.st_mode & 07777) == 0640;
         }},
    };
    for (const auto& row : rows) {
        if (row.bNeedsNodes && !bNodes) continue; // no right to make device nodes here
        if (!m_bWindow && row.line.find(kTamzu) != std::string::npos) continue;
        const ShellRun r = Sh("timeout 20 sh -c " + Quote(row.line));
        EXPECT_EQ(r.nExit, row.nExit) << row.pWhat << " (124: it waited): " << r.sErr;
        EXPECT_NE(r.sErr.find(row.sSaid), std::string::npos) << row.pWhat << ": " << r.sErr;
        if (row.nExit == 0) {
            EXPECT_EQ(r.sErr, "") << row.pWhat;
        }
        EXPECT_TRUE(row.sound()) << row.pWhat;
        EXPECT_TRUE(unchanged()) << row.pWhat;
    }
    // Nothing else was made: no temporary, no file named "-", no file where a dangling link points.
    std::vector<std::string> want = {"a.wav",    "dangling.png", "dangling.wav", "ff",       "got.pdf",
                                     "h.wav",    "l.wav",        "live.png",     "live.wav", "old.png",
                                     "real.png", "real.wav",     "ref.png",      "ref.wav",  "stdout.png"};
    if (bNodes) want.insert(want.end(), {"myfull", "mynull"});
    for (const char* pPictureOnly : {"got.pdf", "ref.png", "stdout.png"})
        if (!m_bWindow) want.erase(std::find(want.begin(), want.end(), pPictureOnly));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Listing(m_dir.path()), want);
    if (!m_bWindow) return;
    // A terminal as standard output gets a hint, as the converter gives.
    const ShellRun tty = Sh("script -qec " + Quote(tamzu + " --plot a.wav -") + " /dev/null");
    EXPECT_NE(tty.nExit, 0);
    EXPECT_NE(tty.sOut.find("standard output is a terminal"), std::string::npos) << tty.sOut;
}

// A link in a folder deeper than PATH_MAX is written through, not replaced: links are followed by
// descriptors, never through the whole path.
TEST_F(Outputs, LinksInFoldersDeeperThanPathMaxAreWrittenThrough) {
    const std::string level(200, 'd');
    // bash's cd -P goes on past PATH_MAX, where dash's stops.
    const std::string into = "for i in $(seq 25); do cd -P " + level + " || exit 9; done";
    ASSERT_GT(m_dir.path().size() + 25 * (level.size() + 1), std::size_t{PATH_MAX});
    const ShellRun made =
        Sh("bash -c " +
           Quote("for i in $(seq 25); do mkdir " + level + " && cd -P " + level + " || exit 9; done && cp " +
                 Q("a.wav") + " . && echo old >real && ln -s real link.wav && ln -s real link.png"));
    ASSERT_EQ(made.nExit, 0) << made.sErr;
    const struct {
        std::string line;
        const std::string& want;
    } cases[] = {{Quote(kConvert) + " -f a.wav link.wav", m_sWav},
                 {Program() + " --plot a.wav link.png", m_sPng}};
    for (const auto& c : cases) {
        if (!m_bWindow && c.line.find(kTamzu) != std::string::npos) continue;
        const ShellRun r = Sh("bash -c " + Quote(into + " && " + c.line +
                                                 " && test -L link.wav && test -L link.png && cat real"));
        EXPECT_EQ(r.nExit, 0) << c.line << ": " << r.sErr;
        EXPECT_TRUE(r.sOut == c.want) << c.line << ": real holds " << r.sOut.size() << " bytes";
    }
    EXPECT_EQ(Sh("rm -rf " + level).nExit, 0); // deeper than the library's removal reaches
}

// A replaced file keeps its ACL and extended attributes, whichever program replaces it.
TEST_F(Outputs, ReplacedFilesKeepTheirAclAndExtendedAttributes) {
    ASSERT_EQ(Sh("command -v setfacl && command -v getfattr").nExit, 0)
        << "acl and attr are missing (scripts/install-deps installs them)";
    PutFile(Path("t.wav"), std::string("old"));
    PutFile(Path("t.png"), std::string("old"));
    const ShellRun set =
        Sh("setfacl -m u:nobody:rw,g:nogroup:r t.wav t.png && setfattr -n user.tamzu -v kept t.wav && "
           "setfattr -n user.tamzu -v kept t.png && ln t.wav other.wav");
    if (set.nExit != 0) GTEST_SKIP() << "this file system takes no ACL or user attributes: " << set.sErr;
    const auto attributes = [this](const char* pName) {
        return Sh(std::string("getfacl -p ") + pName + " && getfattr -d " + pName).sOut;
    };
    const std::string wavBefore = attributes("t.wav"), pngBefore = attributes("t.png");
    ASSERT_NE(wavBefore.find("user:nobody:rw-"), std::string::npos) << wavBefore;
    ASSERT_NE(wavBefore.find("user.tamzu=\"kept\""), std::string::npos) << wavBefore;
    EXPECT_EQ(Sh(Quote(kConvert) + " -f a.wav t.wav").nExit, 0);
    EXPECT_EQ(Slurp(Path("t.wav")), m_sWav);
    EXPECT_EQ(attributes("t.wav"), wavBefore);
    if (m_bWindow) {
        EXPECT_EQ(Sh(Program() + " --plot a.wav t.png").nExit, 0);
        EXPECT_EQ(Slurp(Path("t.png")), m_sPng);
        EXPECT_EQ(attributes("t.png"), pngBefore);
    }
    // Another hard link to the replaced file keeps the old data, as tamzu-convert(1) says.
    EXPECT_EQ(Slurp(Path("other.wav")), "old");
}

// The derived signals that cannot be had give no picture: the window's reason, exit 2, no file.
TEST_F(Outputs, NoPictureFromSignalsThatCouldNotBeHad) {
    if (!m_bWindow) GTEST_SKIP() << "built without the window";
    if (kSanitized) GTEST_SKIP() << "a sanitizer reserves far more address space than any limit allows";
    ASSERT_EQ(Sh("sox -n -r 22050 -b 16 -c 1 long.wav synth 180 sine 440").nExit, 0);
    ASSERT_EQ(Sh(Program() + " --plot long.wav want.png").nExit, 0);
    const std::string want = Slurp(Path("want.png"));
    int nRefused = 0;
    for (int nLimit = 300000; nLimit <= 900000; nLimit += 50000) {
        const ShellRun r = Sh("ulimit -v " + std::to_string(nLimit) + "; TAMZU_THREADS=1 " + Program() +
                              " --plot long.wav out.png");
        const std::string what = "ulimit -v " + std::to_string(nLimit) + ": " + r.sErr;
        if (r.nExit == 0) {
            EXPECT_EQ(Slurp(Path("out.png")), want) << what;
        } else if (r.sErr.find("メモリが足りません。") != std::string::npos) {
            EXPECT_EQ(r.nExit, 2) << what;
            ++nRefused;
        }
        EXPECT_NE(::access(Path("out.png").c_str(), F_OK) == 0, r.nExit != 0) << what;
        ::unlink(Path("out.png").c_str());
    }
    EXPECT_GT(nRefused, 0) << "no limit left the signals without memory: nothing was shown";
}

// A name with a newline or an escape sequence never splits a report line or reaches the terminal.
TEST_F(Outputs, NamesAreShownQuotedWhenTheyWouldBreakALine) {
    const std::vector<std::string> names = {"new\nline.wav", "\x1b[2Jclear.wav", "caf\xe9.wav",
                                            "plain name.wav"};
    std::string args;
    for (const std::string& n : names) {
        if (n != "new\nline.wav") PutFile(Path(n), m_sInput); // one of them missing: a failure report
        args += ' ';
        args += Quote(n);
    }
    ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
    for (const char* pLocale : {"C", "C.UTF-8"}) {
        const ShellRun r = Sh(std::string("LC_ALL=") + pLocale + " " + Quote(kConvert) + " -o out" + args);
        EXPECT_EQ(r.nExit, 2) << r.sErr;
        // Each name as ls shows it, in the same locale.
        for (const std::string& n : names) {
            if (n == "new\nline.wav") continue;
            const ShellRun one =
                Sh(std::string("LC_ALL=") + pLocale + " ls --quoting-style=shell-escape " + Quote(n));
            std::string shown = one.sOut.substr(0, one.sOut.size() - 1);
            if (n == "plain name.wav") shown = n; // a plain name is shown as it is
            EXPECT_NE(r.sOut.find(shown + ": done, "), std::string::npos) << pLocale << ": " << r.sOut;
        }
        EXPECT_NE(r.sOut.find("'new'$'\\n''line.wav': failed\n"), std::string::npos) << r.sOut;
        EXPECT_NE(r.sErr.find("'new'$'\\n''line.wav': cannot open"), std::string::npos) << r.sErr;
        EXPECT_EQ(r.sOut.find('\x1b'), std::string::npos) << "an escape sequence reached the terminal";
        EXPECT_EQ(std::count(r.sOut.begin(), r.sOut.end(), '\n'), 5) << r.sOut; // four reports and the total
        Sh("rm -f out/*");
    }
    // The window's picture options say the same.
    if (!m_bWindow) return;
    const ShellRun plot = Sh(Program() + " --plot " + Quote("new\nline.wav") + " x.png");
    EXPECT_EQ(plot.sErr.rfind("tamzu: 'new'$'\\n''line.wav': ", 0), 0u) << plot.sErr;
}

// Latin-1 names, which are not UTF-8, open what they name in the window as in the converter.
TEST_F(Outputs, LatinOneNamesWorkInEveryLocale) {
    if (!m_bWindow) GTEST_SKIP() << "built without the window";
    const std::string in = "caf\xe9.wav";
    PutFile(Path(in), m_sInput);
    for (const char* pLocale : {"C", "C.UTF-8"}) {
        const std::string env = std::string("LC_ALL=") + pLocale + " ";
        const ShellRun plot = Sh(env + Program() + " --plot " + Quote(in) + " " + Quote("pic\xe9.png"));
        EXPECT_EQ(plot.nExit, 0) << pLocale << ": " << plot.sErr;
        EXPECT_EQ(Slurp(Path("pic\xe9.png")), m_sPng) << pLocale;
        ::unlink(Path("pic\xe9.png").c_str());
        // The window, with the name loaded: it runs, says nothing, and ends on SIGTERM.
        const std::string window =
            env + "XDG_RUNTIME_DIR=" + Quote(m_dir.path()) + " " + Quote(kTamzu) + " -platform offscreen ";
        for (const std::string& how : {"--load " + Quote(in), Quote(in)}) {
            std::string line = window;
            line += how;
            line += " & pid=$!; sleep 1.5; kill -TERM $pid; wait $pid";
            const ShellRun r = Sh(line);
            EXPECT_EQ(r.nExit, 0) << pLocale << " " << how << ": " << r.sErr;
            EXPECT_EQ(r.sErr.find("tamzu: "), std::string::npos) << pLocale << " " << how << ": " << r.sErr;
        }
    }
}

// --info reads standard input as the conversion does, counting a stream's data as it goes by with
// no spool (TMPDIR names no folder), and prints each field unsigned.
TEST_F(Outputs, InfoReadsStandardInputAndPrintsFieldsUnsigned) {
    ASSERT_EQ(Sh("ffmpeg -v error -f lavfi -i sine=d=1:r=22050 -f wav - | cat > ffpipe.wav").nExit, 0);
    for (const std::string in : {"a.wav", "ffpipe.wav"}) {
        const ShellRun piped =
            Sh("cat " + in + " | TMPDIR=" + Q("none") + " " + Quote(kConvert) + " --info -");
        EXPECT_EQ(piped.nExit, 0) << in << ": " << piped.sErr;
        EXPECT_EQ(piped.sOut,
                  Sh(Quote(kConvert) + " --info " + in).sOut.replace(0, in.size(), "standard input"));
    }
    EXPECT_NE(
        Sh("cat ffpipe.wav | " + Quote(kConvert) + " --info -").sOut.find("note: the data chunk states"),
        std::string::npos);
    const ShellRun zero = Sh("timeout 20 " + Quote(kConvert) + " --info - </dev/zero");
    EXPECT_EQ(zero.nExit, 2);
    EXPECT_NE(zero.sErr.find("no data chunk within its first 16 MiB"), std::string::npos) << zero.sErr;
    // A byte rate of 2^31 and a block align of 2^15: the format's unsigned fields.
    std::string wide = m_sInput;
    wide[28] = 0, wide[29] = 0, wide[30] = 0, wide[31] = static_cast<char>(0x80);
    wide[32] = 0, wide[33] = static_cast<char>(0x80);
    PutFile(Path("wide.wav"), wide);
    const ShellRun info = Sh(Quote(kConvert) + " --info wide.wav");
    EXPECT_NE(info.sOut.find("byte rate        2147483648\n"), std::string::npos) << info.sOut;
    EXPECT_NE(info.sOut.find("block align      32768\n"), std::string::npos) << info.sOut;
}

// A file cut within its data chunk's size field is refused, as one cut earlier is, and as sox and
// ffmpeg refuse it; nothing is written.
TEST_F(Outputs, DataSizeCutShortIsRefused) {
    for (const std::size_t nCut : {40u, 42u}) {
        PutFile(Path("cut.wav"), m_sInput.substr(0, nCut));
        const ShellRun r = Sh(Quote(kConvert) + " cut.wav out.wav");
        EXPECT_EQ(r.nExit, 2) << nCut;
        EXPECT_NE(r.sErr.find("cut.wav: the file ends inside the data chunk's header"), std::string::npos)
            << nCut << ": " << r.sErr;
        EXPECT_NE(::access(Path("out.wav").c_str(), F_OK), 0) << nCut;
        EXPECT_NE(Sh("sox cut.wav -n").nExit, 0) << "sox reads a file cut at " << nCut;
    }
}

// An endless standard input for a pipe output: one that is no wave is refused within the header's
// window before anything is spooled; one whose header says its data goes on to the stream's end is
// spooled, and stops before it fills the spool's file system (a small tmpfs of the test's own, in a
// mount namespace of its own). Neither leaves anything there.
TEST_F(Outputs, EndlessStandardInputStopsBeforeTheSpoolFillsItsFileSystem) {
    ASSERT_EQ(::mkdir(Path("spool").c_str(), 0755), 0);
    std::string head = m_sInput.substr(0, 44);
    head.replace(40, 4, "\xFF\xFF\xFF\xFF");
    PutFile(Path("head.wav"), head);
    const struct {
        std::string input;
        std::string want;
    } cases[] = {
        {"</dev/zero", "standard input: no data chunk within its first 16 MiB"},
        {"< <(cat " + Q("head.wav") + " /dev/zero)",
         "standard input: cannot be spooled into " + Path("spool") +
             ": that would leave less than 1024 MiB free there; set TMPDIR"},
    };
    for (const auto& c : cases) {
        const std::string line = "set -o pipefail; mount -t tmpfs -o size=16m tmpfs " + Q("spool") +
                                 " || exit 77; TMPDIR=" + Q("spool") + " " + Quote(kConvert) + " - - " +
                                 c.input + " | cat >/dev/null; s=$?; echo used=$(du -sk " + Q("spool") +
                                 " | cut -f1) files=$(ls -A " + Q("spool") + " | wc -l); exit $s";
        const ShellRun r = RunWithOwnMounts(line, m_dir.path());
        if (r.nExit == 77) GTEST_SKIP() << r.sErr;
        EXPECT_EQ(r.nExit, 2) << c.input << ": " << r.sErr;
        EXPECT_NE(r.sErr.find(c.want), std::string::npos) << c.input << ": " << r.sErr;
        EXPECT_NE(r.sOut.find("used=0 files=0"), std::string::npos) << c.input << ": " << r.sOut;
    }
}

// Standard input piped into a file is converted as it arrives: TMPDIR names a folder that does not
// exist, so any spool would fail, and the bytes, the notes and the exit are those of the same file
// given by name. Pipes both ways still spool, and say so under that TMPDIR. Inputs are made by sox
// and ffmpeg, a few of them through pipes of their own (placeholder sizes), plus a file cut short, a
// chunk after the data and a writer that sends its bytes in uneven pieces.
TEST_F(Outputs, PipedInputIntoAFileIsConvertedAsItArrives) {
    const std::string tone = "ffmpeg -v error -f lavfi -i sine=f=440:d=20:r=22050 -y ";
    const std::string make = "sox -n -r 22050 -b 16 -c 2 s16.wav synth 30 sine 440 && "
                             "sox -n -r 22050 -b 8 -c 1 u8.wav synth 30 sine 440 && "
                             "sox -n -r 22050 -b 16 -c 6 six.wav synth 8 sine 440 && "
                             "sox -n -r 8000 -e mu-law -c 1 mu.wav synth 20 sine 440 && "
                             "sox -n -r 22050 -b 16 -c 1 -t wav - synth 20 sine 440 | cat > soxpipe.wav && " +
                             tone + "-ac 2 -c:a pcm_s24le s24.wav && " + tone + "-c:a pcm_f32le f32.wav && " +
                             tone + "-ac 2 -rf64 always rf64.wav && " + tone +
                             "-f wav - | cat > ffpipe.wav && "
                             "head -c 1000000 s16.wav > cut.wav && "
                             "cp u8.wav trail.wav && printf 'LIST\\004\\000\\000\\000abcd' >> trail.wav";
    ASSERT_EQ(Sh(make).nExit, 0);
    // A stated size past what any pipe brings, large enough that the header for it would be RF64.
    std::string huge = Slurp(Path("u8.wav"));
    const std::size_t nData = huge.find("data");
    ASSERT_NE(nData, std::string::npos);
    huge.replace(nData + 4, 4, "\xf0\xff\xff\xff");
    PutFile(Path("huge.wav"), huge);
    const std::string convert = "TMPDIR=" + Q("none") + " " + Quote(kConvert);
    const std::string pieces = "python3 -c \"import os, random, sys, time\n"
                               "d = open(sys.argv[1], 'rb').read(); i = 0; random.seed(7)\n"
                               "while i < len(d):\n"
                               "    n = random.randint(1, 90000); os.write(1, d[i:i + n]); i += n\n"
                               "    time.sleep(0.001)\" ";
    struct Case {
        const char* pIn;
        std::string feed; // the command that writes IN into the pipe
        const char* pThreads;
    };
    const std::vector<Case> cases = {
        {"s16.wav", "cat", ""},
        {"s16.wav", "cat", "TAMZU_THREADS=1 "},
        {"u8.wav", "cat", "TAMZU_THREADS=3 "},
        {"six.wav", "cat", ""},
        {"mu.wav", "cat", ""},
        {"s24.wav", "cat", "TAMZU_THREADS=2 "},
        {"f32.wav", "cat", ""},
        {"rf64.wav", "cat", ""},
        {"soxpipe.wav", "cat", ""},
        {"ffpipe.wav", "cat", ""},
        {"cut.wav", "cat", ""},
        {"trail.wav", "cat", ""},
        {"huge.wav", "cat", ""},
        {"s16.wav", pieces, "TAMZU_THREADS=2 "},
    };
    for (const Case& c : cases) {
        const std::string in = c.pIn;
        const ShellRun byName = Sh(Quote(kConvert) + " -f " + in + " ref.wav");
        std::string line = c.feed;
        line += " " + in + " | ";
        line += c.pThreads + convert + " -f - out.wav";
        const ShellRun piped = Sh("bash -o pipefail -c " + Quote(line));
        ASSERT_EQ(byName.nExit, 0) << in << ": " << byName.sErr;
        EXPECT_EQ(piped.nExit, 0) << in << " " << c.pThreads << c.feed << ": " << piped.sErr;
        EXPECT_TRUE(Slurp(Path("out.wav")) == Slurp(Path("ref.wav"))) << in << " " << c.pThreads << c.feed;
        std::string note = byName.sErr;
        if (const std::size_t nAt = note.find(in + ":"); nAt != std::string::npos)
            note.replace(nAt, in.size(), "standard input");
        EXPECT_EQ(piped.sErr, note) << in;
        ::unlink(Path("out.wav").c_str());
    }
    const ShellRun bothWays = Sh("cat s16.wav | " + convert + " - - | cat > out.wav");
    EXPECT_NE(bothWays.sErr.find("standard input: cannot create a temporary file in " + Path("none")),
              std::string::npos)
        << "pipes both ways spool: " << bothWays.sErr;
}

// A stream with no data chunk in its first 16 MiB is refused, at once and with nothing left, not
// read for ever, whatever the output: nothing is spooled before a header has been read.
TEST_F(Outputs, PipedInputWithoutAnEarlyDataChunk) {
    const ShellRun zero = Sh("timeout 20 " + Quote(kConvert) + " - z.wav </dev/zero");
    EXPECT_EQ(zero.nExit, 2) << zero.sErr;
    EXPECT_NE(zero.sErr.find("standard input: no data chunk within its first 16 MiB"), std::string::npos)
        << zero.sErr;
    EXPECT_NE(::access(Path("z.wav").c_str(), F_OK), 0);

    // a.wav's fmt chunk, then 20 MiB of JUNK, then its data chunk.
    const std::string junk = m_sInput.substr(0, 36) + "JUNK" + std::string("\x00\x00\x40\x01", 4) +
                             std::string(std::size_t{20} << 20, '\0') + m_sInput.substr(36);
    PutFile(Path("junk.wav"), junk);
    ASSERT_EQ(Sh(Quote(kConvert) + " junk.wav ref-junk.wav").nExit, 0);
    EXPECT_TRUE(Slurp(Path("ref-junk.wav")) == m_sWav);
    const ShellRun toFile = Sh("cat junk.wav | " + Quote(kConvert) + " - j.wav");
    EXPECT_EQ(toFile.nExit, 2) << toFile.sErr;
    EXPECT_NE(::access(Path("j.wav").c_str(), F_OK), 0);
    const ShellRun toPipe = Sh("export TMPDIR=/nonexistent; (cat junk.wav | " + Quote(kConvert) +
                               " - -; echo $? >status) | cat > j.wav");
    EXPECT_EQ(Slurp(Path("status")), "2\n") << toPipe.sErr;
    EXPECT_NE(toPipe.sErr.find("standard input: no data chunk within its first 16 MiB"), std::string::npos)
        << toPipe.sErr;
    EXPECT_EQ(Slurp(Path("j.wav")), "");
}

// Under an address-space limit, a piped input into a file gives either the same bytes as the file
// named, or the converter's word for too little memory with nothing left; it never hangs, whether
// or not threads can be had for the workers and the read ahead.
TEST_F(Outputs, PipedInputUnderAMemoryLimitConvertsOrSaysSo) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory does not fit these limits";
    ASSERT_EQ(Sh("sox -n -r 22050 -b 16 -c 2 long.wav synth 60 sine 440").nExit, 0);
    ASSERT_EQ(Sh(Quote(kConvert) + " long.wav want.wav").nExit, 0);
    const std::string want = Slurp(Path("want.wav"));
    int nConverted = 0;
    for (int nLimit = 20000; nLimit <= 300000; nLimit += 10000) {
        const ShellRun r =
            Sh("timeout 60 bash -c " + Quote("ulimit -v " + std::to_string(nLimit) + "; cat long.wav | " +
                                             Quote(kConvert) + " - out.wav"));
        const std::string what = "ulimit -v " + std::to_string(nLimit) + ": " + r.sErr;
        if (r.nExit == 0) {
            EXPECT_TRUE(Slurp(Path("out.wav")) == want) << what;
            ++nConverted;
        } else {
            EXPECT_EQ(r.nExit, 2) << what;
            EXPECT_NE(r.sErr.find("not enough memory"), std::string::npos) << what;
            EXPECT_NE(::access(Path("out.wav").c_str(), F_OK), 0) << what;
        }
        ::unlink(Path("out.wav").c_str());
    }
    EXPECT_GT(nConverted, 0) << "no limit let the conversion through: nothing was compared";
}

// A chunk of odd size and its pad byte before the data, or an odd fmt chunk, read from a pipe as from
// the file: the walk that reads a pad byte as a tag runs past what a stream keeps once its data
// passes 16 MiB, and is tried again as on a file. Into a file, into a pipe and for --info, each
// gives what the file named gives.
TEST_F(Outputs, OddChunksReadFromAPipeAsFromTheFile) {
    const auto le32 = [](std::uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
        return s;
    };
    const auto chunk = [&](const char* pTag, std::uint32_t nSize) {
        return std::string(pTag, 4) + le32(nSize) + std::string(nSize + nSize % 2, '\x5A');
    };
    for (const int nSeconds : {12, 240}) { // 1 MiB and 20 MiB of 16-bit stereo
        ASSERT_EQ(Sh("sox -n -r 22050 -b 16 -c 2 plain.wav synth " + std::to_string(nSeconds) +
                     " sine 440 sine 660 gain -1")
                      .nExit,
                  0);
        const std::string plain = Slurp(Path("plain.wav"));
        ASSERT_EQ(plain.substr(36, 4), "data");
        const std::string riff = plain.substr(0, 12), fmt = plain.substr(12, 24), data = plain.substr(36);
        // The fmt chunk at 19 bytes: cbSize 1 and one byte of extension, then the pad byte.
        const std::string fmt19 = "fmt " + le32(19) + fmt.substr(8) + std::string("\x01\x00\x00\x00", 4);
        const struct {
            const char* pName;
            std::string body;
        } cases[] = {
            {"odd-list", Joined({fmt, chunk("LIST", 3), data})},
            {"odd-junk-first", Joined({chunk("JUNK", 5), fmt, data})},
            {"odd-bext", Joined({fmt, chunk("bext", 603), data})},
            {"odd-fmt", Joined({fmt19, data})},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.pName) + ", " + std::to_string(nSeconds) + " s");
            std::string file = riff + c.body;
            file.replace(4, 4, le32(static_cast<std::uint32_t>(file.size() - 8)));
            PutFile(Path("in.wav"), file);
            const std::string convert = Quote(kConvert);
            const ShellRun named = Sh(convert + " -f in.wav named.wav");
            const std::string want = Slurp(Path("named.wav"));
            EXPECT_EQ(named.nExit, 0) << named.sErr;
            // The bext chunk is carried; the LIST too short for its list type is dropped, and said.
            ASSERT_EQ(Sh(convert + " -f --no-metadata in.wav bare.wav").nExit, 0);
            EXPECT_EQ(Slurp(Path("bare.wav")).size(), 44 + 2 * (data.size() - 8));
            EXPECT_EQ(want.size() == Slurp(Path("bare.wav")).size(), std::string(c.pName) != "odd-bext");
            const ShellRun toFile = Sh("cat in.wav | " + convert + " -f - piped.wav");
            EXPECT_EQ(toFile.nExit, 0) << toFile.sErr;
            EXPECT_TRUE(Slurp(Path("piped.wav")) == want);
            const ShellRun toPipe = Sh("cat in.wav | " + convert + " - - | cat > both.wav");
            std::string note = named.sErr;
            if (!note.empty()) note.replace(note.find("in.wav"), 6, "standard input");
            EXPECT_EQ(toPipe.sErr, note);
            EXPECT_TRUE(Slurp(Path("both.wav")) == want);
            const ShellRun infoNamed = Sh(convert + " --info in.wav");
            const ShellRun infoPiped = Sh("cat in.wav | " + convert + " --info -");
            EXPECT_EQ(infoPiped.nExit, 0) << infoPiped.sErr;
            const auto fields = [](const std::string& s) { return s.substr(s.find('\n') + 1); };
            EXPECT_EQ(fields(infoPiped.sOut), fields(infoNamed.sOut));
        }
    }
}
