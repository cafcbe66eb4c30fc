// The installed converter carries a recording's metadata to the doubled rate, by name and through
// pipes, and the peers read it back pointing at the same moments.
#include "support/Files.h"
#include "support/MetadataWave.h"
#include "support/Shell.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamzu::test;

namespace {

const std::string kProgram = TAMZU_BINARY_DIR "/stage/bin/tamzu-convert";

class Metadata : public ::testing::Test {
protected:
    ShellRun Sh(const std::string& line) const {
        return RunShell("cd " + Quote(m_dir.path()) + " && " + line, m_dir.path());
    }
    std::string Convert() const { return Quote(kProgram); }
    Bytes Get(const std::string& name) const { return SlurpBytes(m_dir / name); }

    TempDir m_dir{"tamzu-meta"};
};

TEST_F(Metadata, PeersReadTheSameMomentsAtTheNewRateByNameAndThroughPipes) {
    PutFile(m_dir / "in.wav", MetadataWave(Tone(1000)));
    const ShellRun named = Sh(Convert() + " in.wav out.wav");
    ASSERT_EQ(named.nExit, 0) << named.sErr;
    EXPECT_EQ(named.sErr, "");
    const Bytes out = Get("out.wav");
    EXPECT_EQ(TagsOf(ChunksOf(out)), "fmt ,bext,LIST,iXML,cue ,data,LIST,smpl");

    // libsndfile: the time reference is the same moment (123456 at 22050 Hz is 246912 at 44100),
    // the history has its new line, the cue points, labels and loop moved with the rate.
    const std::string info = Sh("sndfile-info out.wav").sOut;
    for (const char* pWant : {"Time ref                 : 0x00003c480 (5.598912 seconds)",
                              "T=field recorder\r\nA=PCM,F=44100,W=16,M=mono,T=Tamzu 2x oversampling\r\n",
                              "Pos :   200", "Pos :   400", "Pos :   600", "labl : 3 : mark xxx",
                              "Period       : 22676 nsec", "Start :   200  End :   599", "INAM : A title"})
        EXPECT_NE((info + Sh("sndfile-info --broadcast out.wav").sOut).find(pWant), std::string::npos)
            << pWant << "\n"
            << info;
    EXPECT_NE(Sh("sndfile-info --broadcast in.wav").sOut.find("(5.598912 seconds)"), std::string::npos);
    EXPECT_EQ(info.find("arning"), std::string::npos) << info;
    // ffmpeg: the INFO title and the broadcast time reference.
    const std::string tags = Sh("ffprobe -v error -show_entries format_tags=title,time_reference -of "
                                "default=noprint_wrappers=1 out.wav")
                                 .sOut;
    EXPECT_EQ(tags, "TAG:time_reference=246912\nTAG:title=A title\n");

    // The same bytes from a pipe into a file, through the spool into a pipe, and from a redirected file.
    for (const char* pLine :
         {"cat in.wav | %s - p.wav", "cat in.wav | %s - - | cat > p.wav", "%s - p.wav < in.wav"}) {
        std::string line = pLine;
        line.replace(line.find("%s"), 2, Convert());
        ::unlink((m_dir / "p.wav").c_str());
        const ShellRun piped = Sh("bash -o pipefail -c " + Quote(line));
        EXPECT_EQ(piped.nExit, 0) << line << ": " << piped.sErr;
        EXPECT_TRUE(Get("p.wav") == out) << line;
    }
}

TEST_F(Metadata, NoMetadataGivesTheBareBytesOfTheSamePlainFile) {
    PutFile(m_dir / "in.wav", MetadataWave(Tone(700)));
    WaveFields plain;
    plain.data = Tone(700);
    PutFile(m_dir / "plain.wav", MakeWave(plain));
    ASSERT_EQ(Sh(Convert() + " plain.wav plain2x.wav").nExit, 0);
    EXPECT_EQ(Get("plain2x.wav").size(), 44u + 2800);
    for (const char* pLine : {"%s --no-metadata in.wav bare.wav", "cat in.wav | %s --no-metadata - bare.wav",
                              "cat in.wav | %s --no-metadata - - > bare.wav"}) {
        std::string line = pLine;
        line.replace(line.find("%s"), 2, Convert());
        ::unlink((m_dir / "bare.wav").c_str());
        ASSERT_EQ(Sh(line).nExit, 0) << line;
        EXPECT_TRUE(Get("bare.wav") == Get("plain2x.wav")) << line;
    }
}

TEST_F(Metadata, InfoAndTheReportSayWhatIsCarriedAndWhatIsDroppedOrUnreadable) {
    // Before the data, a cue whose count runs past its size; after it, a sampler chunk cut by the
    // file's end. Both are dropped and said; the rest is carried and the samples are whole.
    Bytes cue = CueBody();
    cue[0] = 9;
    Bytes smpl;
    PutChunk(smpl, "smpl", SmplBody());
    smpl.resize(smpl.size() - 7);
    Bytes in = MetadataWave(Tone(500), smpl);
    const std::size_t nCueAt = ChunksOf(in)[4].nAt;
    ASSERT_EQ(ChunksOf(in)[4].sTag, "cue ");
    std::copy(cue.begin(), cue.end(), in.begin() + static_cast<std::ptrdiff_t>(nCueAt));
    PutFile(m_dir / "in.wav", in);

    const ShellRun info = Sh(Convert() + " --info in.wav");
    ASSERT_EQ(info.nExit, 0) << info.sErr;
    for (const char* pWant :
         {"    bext              646 bytes at 36         carried, time reference doubled, ",
          "    LIST/INFO          20 bytes at 690        carried, as it is\n",
          "    cue                76 bytes at 1284       dropped, cannot be read: a count past its size\n",
          "    PEAK               16 bytes at 1368       dropped: depends on the samples\n",
          "    data             1000 bytes at 1392       the samples\n",
          "    smpl               60 bytes at 2570       dropped, cannot be read: cut short\n"})
        EXPECT_NE(info.sOut.find(pWant), std::string::npos) << pWant << info.sOut;

    const ShellRun conv = Sh(Convert() + " --report r.json in.wav out.wav");
    ASSERT_EQ(conv.nExit, 0) << conv.sErr;
    EXPECT_EQ(conv.sErr,
              "tamzu-convert: in.wav: the cue chunk at byte 1284 is not carried: a count past its size\n"
              "tamzu-convert: in.wav: the smpl chunk at byte 2570 is not carried: cut short\n");
    const std::vector<FoundChunk> chunks = ChunksOf(Get("out.wav"));
    EXPECT_EQ(TagsOf(chunks), "fmt ,bext,LIST,iXML,data,LIST,smpl");
    EXPECT_EQ(GetLong(Get("out.wav"), Find(chunks, "data")->nAt - 4), 2000u);
    const std::string report = Slurp(m_dir / "r.json");
    EXPECT_NE(
        report.find("\"chunks_carried\":[\"bext\",\"LIST/INFO\",\"iXML\",\"LIST/adtl\",\"smpl\"],"
                    "\"chunks_dropped\":[{\"chunk\":\"cue \",\"reason\":\"cannot be read: a count past its "
                    "size\"},{\"chunk\":\"PEAK\",\"reason\":\"depends on the samples\"},{\"chunk\":\"smpl\","
                    "\"reason\":\"cannot be read: cut short\"}]"),
        std::string::npos)
        << report;
}

} // namespace
