// Names in messages: as they are when printable, else as GNU ls --quoting-style=shell-escape shows
// them, in the C and a UTF-8 locale.
#include "support/Files.h"
#include "support/Shell.h"
#include "wave/base/ShownName.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace tamzu::test;

TEST(ShownName, PlainNamesAsTheyAreOthersAsLsQuotesThem) {
    const std::string names[] = {
        "a\nb.wav",           "\nb",      "a\n",      "caf\xe9.wav",
        "x\x1b[2Jy",          "\x1b[2J",  "a\tb\x7f", "\x01\x02",
        "caf\xc3\xa9.wav",    "\xff\xfe", "\xe9\n",   "\xc3", // a sequence cut short
        "bell\a\b\f\r\v.wav",
    };
    const std::string plain[] = {"plain.wav", "a b.wav", "it's.wav", "$HOME", "-x", "caf\xc3\xa9.wav"};
    TempDir dir("tamzu-names");
    for (const std::string& name : names)
        PutFile(dir / name, std::string());
    for (const char* pLocale : {"C", "C.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_CTYPE, pLocale), nullptr) << pLocale;
        for (const std::string& name : names) {
            const ShellRun ls = RunShell("cd " + Quote(dir.path()) + " && LC_ALL=" + pLocale +
                                             " ls --quoting-style=shell-escape -d -- " + Quote(name),
                                         dir.path());
            ASSERT_EQ(ls.nExit, 0) << ls.sErr;
            const std::string want = ls.sOut.substr(0, ls.sOut.size() - 1);
            if (want == name) {
                EXPECT_EQ(tamzu::ShownName(name), name) << pLocale; // printable here: as it is
            } else {
                EXPECT_EQ(tamzu::ShownName(name), want) << pLocale;
            }
        }
        for (const std::string& name : plain) {
            if (std::string(pLocale) == "C" && name == "caf\xc3\xa9.wav")
                continue; // bytes the C locale lacks
            EXPECT_EQ(tamzu::ShownName(name), name) << pLocale;
        }
    }
    // In the C locale a UTF-8 name is bytes it cannot print.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(tamzu::ShownName("caf\xc3\xa9.wav"), "'caf'$'\\303\\251''.wav'");
    EXPECT_EQ(tamzu::ShownName("it's\n"), "'it'\\''s'$'\\n'"); // pastes back as the same name
}
