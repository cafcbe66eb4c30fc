// Files in other containers than wave, made here by sox and ffmpeg and converted by the installed
// converter: each output is read back by libsndfile and ffmpeg as the container and format asked
// for at twice the rate and length, and a lossless one decodes to exactly the samples of its wave
// twin's output. Lossy inputs become float waves; files that no reader takes are named for what
// they look like.
#include "support/Files.h"
#include "support/Shell.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <string>
#include <vector>

using namespace tamzu::test;

namespace {

const std::string kProgram = TAMZU_BINARY_DIR "/stage/bin/tamzu-convert";
const char* const kWayOn =
    "decode it first, for example: ffmpeg -i IN -c:a pcm_s24le -f wav - | tamzu-convert - OUT.wav";

struct SoundFacts {
    bool bOpened = false;
    int nFormat = 0;
    int nRate = 0;
    int nChannels = 0;
    sf_count_t nFrames = 0;
};

SoundFacts FactsOf(const std::string& path) {
    SoundFacts f;
    SF_INFO info{};
    SNDFILE* p = sf_open(path.c_str(), SFM_READ, &info);
    if (p == nullptr) return f;
    f = {true, info.format, info.samplerate, info.channels, info.frames};
    sf_close(p);
    return f;
}

class Containers : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* pTool : {"sox", "ffmpeg", "ffprobe"})
            ASSERT_EQ(Shell(std::string("command -v ") + pTool).nExit, 0)
                << pTool << " is missing; scripts/install-deps installs it";
        // The twins: a second of two tones, loud enough to clip, in the widths of the table.
        const std::string synth = " synth 0.5 sine 440 sine 3000 gain -0.5";
        ASSERT_EQ(Shell("sox -n -r 22050 -c 2 -b 16 w16.wav" + synth).nExit, 0);
        ASSERT_EQ(Shell("sox -n -r 22050 -c 2 -b 24 w24.wav" + synth).nExit, 0);
        ASSERT_EQ(Shell("sox -n -r 22050 -c 2 -e floating-point -b 32 wf.wav" + synth).nExit, 0);
        for (const char* pTwin : {"w16", "w24", "wf"})
            ASSERT_EQ(Convert(std::string(pTwin) + ".wav " + pTwin + ".2x.wav").nExit, 0);
    }

    ShellRun Shell(const std::string& cmd) const {
        return RunShell("cd " + Quote(m_dir.path()) + " && " + cmd, m_dir.path());
    }
    ShellRun Convert(const std::string& args) const { return Shell(Quote(kProgram) + " " + args); }
    std::string Path(const std::string& name) const { return m_dir / name; }

    // The samples as ffmpeg decodes them, as 32-bit integers or floats, and their count.
    std::string Decoded(const std::string& name, bool bFloat) const {
        const ShellRun r = Shell("ffmpeg -v error -i " + name + (bFloat ? " -f f32le -" : " -f s32le -") +
                                 " | od -An -tx1 | md5sum");
        EXPECT_EQ(r.nExit, 0) << r.sErr;
        return r.sOut;
    }
    std::string Probe(const std::string& name) const {
        const ShellRun r = Shell(
            "ffprobe -v error -show_entries format=format_name:stream=sample_rate,channels -of csv=p=0 " +
            name);
        return r.sOut;
    }

    TempDir m_dir{"tamzu-containers"};
};

TEST_F(Containers, EachConvertsInItsOwnContainerToTheSamplesOfItsWaveTwin) {
    const struct {
        const char* pName;
        const char* pMake;
        const char* pTwin;  // the wave whose output the samples equal
        int nFormat;        // libsndfile's container and encoding of the output
        const char* pProbe; // ffprobe's container name
    } cases[] = {
        {"f16.flac", "sox w16.wav f16.flac", "w16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac"},
        {"f24.flac", "ffmpeg -v error -i w24.wav -c:a flac f24.flac", "w24",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "flac"},
        {"a16.aiff", "sox w16.wav a16.aiff", "w16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "aiff"},
        {"af.aifc", "ffmpeg -v error -i wf.wav -c:a pcm_f32be af.aifc", "wf",
         SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "aiff"},
        {"w24.w64", "ffmpeg -v error -i w24.wav -c:a pcm_s24le w24.w64", "w24",
         SF_FORMAT_W64 | SF_FORMAT_PCM_24, "w64"},
        {"c16.caf", "ffmpeg -v error -i w16.wav -c:a pcm_s16le c16.caf", "w16",
         SF_FORMAT_CAF | SF_FORMAT_PCM_16, "caf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        ASSERT_EQ(Shell(c.pMake).nExit, 0) << c.pMake;
        const std::string out = std::string("2x.") + c.pName;
        const ShellRun conv = Convert(std::string(c.pName) + " " + out);
        ASSERT_EQ(conv.nExit, 0) << conv.sErr;
        const SoundFacts in = FactsOf(Path(c.pName)), got = FactsOf(Path(out));
        ASSERT_TRUE(got.bOpened);
        EXPECT_EQ(got.nFormat & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.nFormat);
        EXPECT_EQ(got.nRate, 2 * in.nRate);
        EXPECT_EQ(got.nChannels, in.nChannels);
        EXPECT_EQ(got.nFrames, 2 * in.nFrames);
        EXPECT_EQ(Probe(out), "44100,2\n" + std::string(c.pProbe) + "\n");
        const bool bFloat = (c.nFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
        EXPECT_EQ(Decoded(out, bFloat), Decoded(std::string(c.pTwin) + ".2x.wav", bFloat));
    }
    // A name that asks for another container is followed: the same samples in each, and a wave as
    // the wave writer writes it, byte for byte the twin's but for the comment that sox put in the
    // FLAC, which the wave's INFO list carries.
    ASSERT_EQ(Shell("sox w24.wav f24.flac").nExit, 0);
    for (const char* pOut : {"as.w64", "as.caf", "as.aiff", "as.wav"}) {
        SCOPED_TRACE(pOut);
        ASSERT_EQ(Convert(std::string("f24.flac ") + pOut).nExit, 0);
        EXPECT_EQ(Decoded(pOut, false), Decoded("w24.2x.wav", false));
    }
    ASSERT_EQ(Convert("--no-metadata f24.flac bare.wav").nExit, 0);
    EXPECT_EQ(Slurp(Path("bare.wav")), Slurp(Path("w24.2x.wav")));
    EXPECT_NE(Slurp(Path("as.wav")).find("INFOICMT"), std::string::npos);
    // A wave into a FLAC by its name.
    ASSERT_EQ(Convert("w16.wav w16.2x.flac").nExit, 0);
    EXPECT_EQ(FactsOf(Path("w16.2x.flac")).nFormat, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(Decoded("w16.2x.flac", false), Decoded("w16.2x.wav", false));
}

TEST_F(Containers, LossyInputsAreWrittenAsFloatWavesUnlessALosslessContainerIsNamed) {
    const struct {
        const char* pName;
        const char* pMake;
        const char* pKind;
    } cases[] = {
        {"m.mp3", "ffmpeg -v error -i quiet.wav m.mp3", "MP3"},
        {"v.ogg", "ffmpeg -v error -i quiet.wav -c:a libvorbis v.ogg", "Ogg"},
        {"o.opus", "ffmpeg -v error -i quiet.wav o.opus", "Ogg"},
    };
    // Quiet enough that no decoding passes full scale, which a float output would report.
    ASSERT_EQ(Shell("sox -n -r 22050 -c 2 quiet.wav synth 0.5 sine 440 gain -12").nExit, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        ASSERT_EQ(Shell(c.pMake).nExit, 0) << c.pMake;
        const SoundFacts in = FactsOf(Path(c.pName));
        ASSERT_TRUE(in.bOpened);
        const std::string out = std::string(c.pName) + ".out";
        const ShellRun conv = Convert(std::string(c.pName) + " " + out);
        ASSERT_EQ(conv.nExit, 0) << conv.sErr;
        EXPECT_EQ(WithoutClipReports(conv.sErr),
                  "tamzu-convert: " + std::string(c.pName) + ": an " + c.pKind +
                      " input is written as 32-bit float wave: lossy containers "
                      "are read, never written\n");
        const SoundFacts got = FactsOf(Path(out));
        EXPECT_EQ(got.nFormat, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(got.nRate, 2 * in.nRate);
        EXPECT_EQ(got.nFrames, 2 * in.nFrames);
        EXPECT_EQ(Slurp(Path(out)).substr(0, 4), "RIFF");
        // A lossless container named: its closest format, and nothing to say.
        const ShellRun flac = Convert(std::string(c.pName) + " " + c.pName + ".flac");
        ASSERT_EQ(flac.nExit, 0) << flac.sErr;
        EXPECT_EQ(flac.sErr, "");
        EXPECT_EQ(FactsOf(Path(std::string(c.pName) + ".flac")).nFormat, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    }
}

TEST_F(Containers, TagsAndMarkersAreCarriedWithTheirPositionsDoubled) {
    // An AIFF with two markers and text, and a FLAC with a title: libsndfile writes the first.
    {
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = 1;
        info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
        SNDFILE* p = sf_open(Path("marked.aiff").c_str(), SFM_WRITE, &info);
        ASSERT_NE(p, nullptr);
        sf_set_string(p, SF_STR_TITLE, "Kaze");
        sf_set_string(p, SF_STR_ARTIST, "Tamzu");
        SF_CUES cues{};
        cues.cue_count = 2;
        cues.cue_points[0] = {1, 100, 0, 0, 0, 100, "a"};
        cues.cue_points[1] = {2, 1000, 0, 0, 0, 1000, "b"};
        sf_command(p, SFC_SET_CUE, &cues, sizeof cues);
        const std::vector<short> samples(2000, 1000);
        sf_write_short(p, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(p);
    }
    ASSERT_EQ(Shell("ffmpeg -v error -i w16.wav -metadata title=Umi -metadata artist=Tamzu t.flac").nExit, 0);
    ASSERT_EQ(Convert("marked.aiff marked.2x.aiff").nExit, 0);
    ASSERT_EQ(Convert("t.flac t.2x.flac").nExit, 0);

    SF_INFO info{};
    SNDFILE* p = sf_open(Path("marked.2x.aiff").c_str(), SFM_READ, &info);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(sf_get_string(p, SF_STR_TITLE), "Kaze");
    EXPECT_STREQ(sf_get_string(p, SF_STR_ARTIST), "Tamzu");
    SF_CUES cues{};
    ASSERT_EQ(sf_command(p, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    ASSERT_EQ(cues.cue_count, 2u);
    EXPECT_EQ(cues.cue_points[0].sample_offset, 200u);
    EXPECT_EQ(cues.cue_points[1].sample_offset, 2000u);
    EXPECT_STREQ(cues.cue_points[1].name, "b");
    sf_close(p);
    p = sf_open(Path("t.2x.flac").c_str(), SFM_READ, &info);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(sf_get_string(p, SF_STR_TITLE), "Umi");
    EXPECT_STREQ(sf_get_string(p, SF_STR_ARTIST), "Tamzu");
    sf_close(p);

    // Into a wave: the tags as its INFO list, the markers as cue points with their labels, read
    // back by libsndfile and ffprobe; with --no-metadata, none of them.
    ASSERT_EQ(Convert("marked.aiff marked.2x.wav").nExit, 0);
    p = sf_open(Path("marked.2x.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(sf_get_string(p, SF_STR_TITLE), "Kaze");
    EXPECT_STREQ(sf_get_string(p, SF_STR_ARTIST), "Tamzu");
    cues = {};
    ASSERT_EQ(sf_command(p, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    ASSERT_EQ(cues.cue_count, 2u);
    EXPECT_EQ(cues.cue_points[0].sample_offset, 200u);
    EXPECT_EQ(cues.cue_points[1].sample_offset, 2000u);
    sf_close(p);
    ASSERT_EQ(Convert("t.flac t.2x.wav").nExit, 0);
    EXPECT_EQ(Shell("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 t.2x.wav").sOut,
              "Umi\n");
    ASSERT_EQ(Convert("--no-metadata marked.aiff bare.wav").nExit, 0);
    EXPECT_EQ(Slurp(Path("bare.wav")).size(), 44 + 4 * 2000u);
}

TEST_F(Containers, ASamplersLoopIsCarriedIntoAWaveAndSaidToBeLeftOutOfAnAiff) {
    // An AIFF as a sampler writes it, which libsndfile reads but does not write: two markers, and an
    // instrument whose sustain loop runs from the first to the second, ending before its frame.
    std::string aiff;
    const auto put = [&aiff](std::uint64_t v, int nBytes) {
        for (int i = nBytes - 1; i >= 0; --i)
            aiff += static_cast<char>(v >> (8 * i));
    };
    const auto chunk = [&aiff, &put](const char* pTag, std::uint32_t nSize) {
        aiff += pTag;
        put(nSize, 4);
    };
    constexpr std::uint32_t kFrames = 2000;
    aiff += "FORM";
    put(0, 4); // set below
    aiff += "AIFF";
    chunk("COMM", 18);
    put(1, 2);
    put(kFrames, 4);
    put(16, 2);
    aiff += std::string("\x40\x0D\xAC\x44\0\0\0\0\0\0", 10); // 22050 as an 80-bit float
    chunk("MARK", 2 + 2 * 8);
    put(2, 2);
    for (const std::uint32_t id : {1u, 2u}) {
        put(id, 2);
        put(id == 1 ? 100 : 1000, 4);
        aiff += id == 1 ? std::string("\x01"
                                      "a",
                                      2)
                        : std::string("\x01"
                                      "b",
                                      2);
    }
    chunk("INST", 20);
    aiff += std::string("\x3C\0\0\x7F\0\x7F", 6); // middle C, every key and velocity
    put(0, 2);                                    // gain
    put(1, 2);                                    // sustain loop: forward, markers 1 to 2
    put(1, 2);
    put(2, 2);
    put(0, 6); // no release loop
    chunk("SSND", 8 + 2 * kFrames);
    put(0, 8);
    aiff += std::string(std::size_t{2} * kFrames, '\x10');
    const auto nForm = static_cast<std::uint32_t>(aiff.size() - 8);
    for (int i = 0; i < 4; ++i)
        aiff[4 + static_cast<std::size_t>(i)] = static_cast<char>(nForm >> (24 - 8 * i));
    PutFile(Path("looped.aiff"), aiff);

    const auto loopsOf = [this](const std::string& name) {
        SF_INFO info{};
        SNDFILE* p = sf_open(Path(name).c_str(), SFM_READ, &info);
        SF_INSTRUMENT inst{};
        const bool bHas = p != nullptr && sf_command(p, SFC_GET_INSTRUMENT, &inst, sizeof inst) == SF_TRUE;
        SF_CUES cues{};
        const bool bCues = p != nullptr && sf_command(p, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE;
        if (p != nullptr) sf_close(p);
        std::vector<std::uint32_t> got;
        for (int i = 0; bHas && i < inst.loop_count; ++i)
            got.insert(got.end(), {inst.loops[i].start, inst.loops[i].end});
        got.push_back(bCues ? cues.cue_count : 0);
        return got;
    };
    const std::vector<std::uint32_t> in = loopsOf("looped.aiff");
    ASSERT_EQ(in.size(), 3u) << "libsndfile reads the loop";
    // The loop [100, 1000) as libsndfile counts it, its last frame 999, becomes [200, 2000), its last
    // frame 2 x 999 + 1.
    ASSERT_EQ(Convert("looped.aiff looped.2x.wav").nExit, 0);
    EXPECT_EQ(loopsOf("looped.2x.wav"), (std::vector<std::uint32_t>{2 * in[0], 2 * in[1], in[2]}));
    EXPECT_EQ(in[1], 1000u);
    const ShellRun r = Convert("looped.aiff looped.2x.aiff");
    ASSERT_EQ(r.nExit, 0);
    EXPECT_EQ(r.sErr, "tamzu-convert: looped.aiff: its loops cannot be written in an AIFF file and were left "
                      "out; a .wav output holds them\n");
    EXPECT_EQ(loopsOf("looped.2x.aiff"), std::vector<std::uint32_t>{in[2]});
}

TEST_F(Containers, PipedFlacIsReadAndWhatCannotBeReadIsRefusedByName) {
    ASSERT_EQ(Shell("sox w16.wav f16.flac && sox w16.wav a16.aiff").nExit, 0);
    ASSERT_EQ(Shell("cat f16.flac | " + Quote(kProgram) + " - p.flac").nExit, 0);
    EXPECT_EQ(Decoded("p.flac", false), Decoded("w16.2x.wav", false));
    ASSERT_EQ(Shell("cat f16.flac | " + Quote(kProgram) + " --no-metadata - - > p.wav").nExit, 0);
    EXPECT_EQ(Slurp(Path("p.wav")), Slurp(Path("w16.2x.wav")));

    ASSERT_EQ(Shell("printf 'hello, world\\n' > t.txt && ffmpeg -v error -i w16.wav -c:a aac m.m4a && "
                    "mkfifo fifo.aiff")
                  .nExit,
              0);
    const struct {
        const char* pArgs;
        const char* pName; // the file the reason is of
        std::string reason;
    } cases[] = {
        {"t.txt t.wav", "t.txt",
         std::string("not a sound file that can be read: it looks like a text file; ") + kWayOn},
        {"m.m4a m.wav", "m.m4a",
         std::string("not a sound file that can be read: it looks like an MP4 file; ") + kWayOn},
        {"- a.aiff < /dev/null", "standard input",
         std::string("not a sound file that can be read: it looks like an empty file; ") + kWayOn},
        {"f16.flac out.mp3", "out.mp3",
         "lossy containers are read, never written: name a .wav, .flac, .aiff, .w64 or .caf output"},
        {"w16.wav out.ogg", "out.ogg",
         "lossy containers are read, never written: name a .wav, .flac, .aiff, .w64 or .caf output"},
        // Refused at once, not after a reader comes.
        {"a16.aiff fifo.aiff", "fifo.aiff", "an AIFF file is written only into a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pArgs);
        const ShellRun r = Convert(c.pArgs);
        EXPECT_EQ(r.nExit, 2);
        EXPECT_EQ(r.sErr, std::string("tamzu-convert: ") + c.pName + ": " + c.reason + "\n");
    }
    const ShellRun aiff = Shell("cat a16.aiff | " + Quote(kProgram) + " - p.aiff");
    EXPECT_EQ(aiff.nExit, 2);
    EXPECT_EQ(aiff.sErr,
              std::string("tamzu-convert: standard input: it looks like an AIFF file, which is read "
                          "only from a named file, not from a pipe; name the file, or ") +
                  kWayOn + "\n");
    for (const char* pLeft : {"t.wav", "m.wav", "a.aiff", "out.mp3", "out.ogg", "p.aiff"})
        EXPECT_TRUE(Slurp(Path(pLeft)).empty()) << pLeft;
}

TEST_F(Containers, ALongFlacStaysWithinTheConvertersMemory) {
    // A minute of 24-bit stereo: decoded in parts side by side, encoded through a temporary wave. A
    // sanitizer's shadow memory dwarfs what is measured: its build checks the output alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool kSanitized = true;
#else
    constexpr bool kSanitized = false;
#endif
    ASSERT_EQ(Shell("sox -n -r 48000 -c 2 -b 24 long.flac synth 60 pinknoise vol 0.5").nExit, 0);
    const ShellRun r = Shell("/usr/bin/time -f %M -o peak " + Quote(kProgram) + " long.flac long.2x.flac");
    ASSERT_EQ(r.nExit, 0) << r.sErr;
    if (!kSanitized) {
        EXPECT_LT(std::stol(Slurp(Path("peak"))), 32 * 1024) << "KiB at the peak";
    }
    EXPECT_EQ(FactsOf(Path("long.2x.flac")).nFrames, 2 * FactsOf(Path("long.flac")).nFrames);
}

TEST_F(Containers, ALongOutputIsEncodedInPartsToTheSameBytesOnOneThreadOrMany) {
    // Five seconds make a few dozen units of output, spread over the threads' encoders; the AIFF's
    // text and markers go in the header, before the samples the parts write.
    {
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = 2;
        info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
        SNDFILE* p = sf_open(Path("long.aiff").c_str(), SFM_WRITE, &info);
        ASSERT_NE(p, nullptr);
        sf_set_string(p, SF_STR_TITLE, "Nami");
        SF_CUES cues{};
        cues.cue_count = 1;
        cues.cue_points[0] = {1, 50000, 0, 0, 0, 50000, "mid"};
        sf_command(p, SFC_SET_CUE, &cues, sizeof cues);
        std::vector<int> samples(std::size_t{220500}); // five seconds of two channels
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int>((i * 2654435761u) & 0x7FFFFF00u) - 0x40000000;
        sf_write_int(p, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(p);
    }
    ASSERT_EQ(Shell("sox -n -r 22050 -c 1 -b 8 -e unsigned long.w64 synth 5 pinknoise && "
                    "sox -n -r 22050 -c 3 -b 16 long.caf synth 5 pinknoise vol 0.9")
                  .nExit,
              0);
    for (const char* pName : {"long.aiff", "long.w64", "long.caf"}) {
        SCOPED_TRACE(pName);
        const std::string in(pName);
        const std::string ext = in.substr(in.find('.'));
        ASSERT_EQ(Convert(in + " twin.wav -f").nExit, 0);
        const auto convertOn = [&](const char* pThreads, const std::string& out) {
            const std::vector<std::string> words = {std::string("TAMZU_THREADS=") + pThreads, Quote(kProgram),
                                                    "-f", in, out};
            std::string cmd;
            for (const std::string& w : words)
                cmd.append(w).append(" ");
            return Shell(cmd).nExit;
        };
        ASSERT_EQ(convertOn("1", "one" + ext), 0);
        for (const char* pThreads : {"2", "7"}) {
            const std::string out = std::string("many") + pThreads + ext;
            ASSERT_EQ(convertOn(pThreads, out), 0);
            EXPECT_EQ(Slurp(Path(out)), Slurp(Path("one" + ext))) << pThreads << " threads";
        }
        EXPECT_EQ(Decoded("one" + ext, false), Decoded("twin.wav", false));
        EXPECT_EQ(FactsOf(Path("one" + ext)).nFrames, 2 * FactsOf(Path(in)).nFrames);
    }
    SF_INFO info{};
    SNDFILE* p = sf_open(Path("one.aiff").c_str(), SFM_READ, &info);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(sf_get_string(p, SF_STR_TITLE), "Nami");
    SF_CUES cues{};
    ASSERT_EQ(sf_command(p, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    ASSERT_EQ(cues.cue_count, 1u);
    EXPECT_EQ(cues.cue_points[0].sample_offset, 100000u);
    sf_close(p);
}

TEST_F(Containers, AnAiffOutputPastFourGibibytesIsRefusedBeforeAnyWork) {
    // A sparse AIFF of 140 million four-channel 32-bit frames, whose output would need 4.5 GB: its
    // 32-bit sizes would wrap around. libsndfile writes the header; the sizes are then raised.
    {
        SF_INFO info{};
        info.samplerate = 96000;
        info.channels = 4;
        info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_32;
        SNDFILE* p = sf_open(Path("vast.aiff").c_str(), SFM_WRITE, &info);
        ASSERT_NE(p, nullptr);
        const int frame[4] = {};
        sf_writef_int(p, frame, 1);
        sf_close(p);
    }
    constexpr std::uint32_t kFrames = 140000000;
    std::string bytes = Slurp(Path("vast.aiff"));
    ASSERT_EQ(bytes.size(), 54u + 16u);
    ASSERT_EQ(bytes.substr(12, 4), "COMM");
    ASSERT_EQ(bytes.substr(38, 4), "SSND");
    const auto put = [&bytes](std::size_t nAt, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[nAt + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    };
    put(4, 46 + kFrames * 16u);
    put(22, kFrames);
    put(42, 8 + kFrames * 16u);
    PutFile(Path("vast.aiff"), bytes);
    ASSERT_EQ(Shell("truncate -s " + std::to_string(54 + std::uint64_t{kFrames} * 16) + " vast.aiff").nExit,
              0);
    ASSERT_EQ(FactsOf(Path("vast.aiff")).nFrames, kFrames);

    const std::vector<std::string> before = Listing(m_dir.path());
    const ShellRun r = Convert("vast.aiff vast.2x.aiff");
    EXPECT_EQ(r.nExit, 2);
    EXPECT_EQ(r.sErr, "tamzu-convert: vast.2x.aiff: an AIFF file holds at most 4 GiB: name a .w64, .caf or "
                      ".wav output, which hold more\n");
    EXPECT_EQ(Listing(m_dir.path()), before) << "no output and no temporary file";
}

TEST_F(Containers, AnEmptyFlacBecomesAFlacAndACutOneConvertsWhatDecodesAndSaysSo) {
    // libFLAC writes its header with the first frame: an output of none was left an empty file.
    ASSERT_EQ(Shell("sox -n -r 8000 -c 1 -b 16 empty.flac trim 0 0").nExit, 0);
    ASSERT_EQ(Convert("empty.flac empty.2x.flac").nExit, 0);
    SoundFacts got = FactsOf(Path("empty.2x.flac"));
    EXPECT_TRUE(got.bOpened);
    EXPECT_EQ(got.nRate, 16000);
    EXPECT_EQ(Probe("empty.2x.flac"), "16000,1\nflac\n");

    // Half a FLAC: its first frames decode, the rest is gone.
    ASSERT_EQ(Shell("sox -n -r 22050 -c 2 -b 16 cut.flac synth 1 pinknoise && "
                    "truncate -s $(($(stat -c %s cut.flac) / 2)) cut.flac")
                  .nExit,
              0);
    const SoundFacts in = FactsOf(Path("cut.flac"));
    ASSERT_EQ(in.nFrames, 22050);
    for (const char* pOut : {"cut.2x.flac", "cut.2x.wav"}) {
        SCOPED_TRACE(pOut);
        const ShellRun r = Convert(std::string("cut.flac ") + pOut);
        ASSERT_EQ(r.nExit, 0) << r.sErr;
        got = FactsOf(Path(pOut));
        ASSERT_GT(got.nFrames, 0);
        ASSERT_LT(got.nFrames, 2 * in.nFrames);
        EXPECT_EQ(r.sErr, "tamzu-convert: cut.flac: the file states 22050 frames but only " +
                              std::to_string(got.nFrames / 2) + " could be decoded; those were converted\n");
    }
}

TEST_F(Containers, AFlacTagThatIsNotUtf8IsCarriedWithTheBadByteMarked) {
    // Vorbis comments are UTF-8, and libFLAC refuses one that is not; libsndfile went on with the
    // refused comment, which was lost or, under a sanitizer, crashed the converter. FLAC's metadata
    // has no checksum: the byte is put in by hand.
    ASSERT_EQ(Shell("sox -n --comment 'Cafe au lait' -r 8000 -c 1 -b 16 tag.flac synth 0.1 sine 300").nExit,
              0);
    std::string bytes = Slurp(Path("tag.flac"));
    const std::size_t nAt = bytes.find("Cafe au lait");
    ASSERT_NE(nAt, std::string::npos);
    bytes[nAt + 3] = '\xE9';
    PutFile(Path("tag.flac"), bytes);
    for (const char* pOut : {"tag.2x.flac", "tag.2x.wav"}) {
        SCOPED_TRACE(pOut);
        const ShellRun r = Convert(std::string("tag.flac ") + pOut);
        ASSERT_EQ(r.nExit, 0) << r.sErr;
        SF_INFO info{};
        SNDFILE* p = sf_open(Path(pOut).c_str(), SFM_READ, &info);
        ASSERT_NE(p, nullptr);
        const char* pComment = sf_get_string(p, SF_STR_COMMENT);
        ASSERT_NE(pComment, nullptr);
        // A wave's INFO list holds bytes as they are.
        EXPECT_EQ(std::string(pComment),
                  std::string(pOut).ends_with(".flac") ? "Caf\xEF\xBF\xBD au lait" : "Caf\xE9 au lait");
        sf_close(p);
    }
}

TEST_F(Containers, ATreeConvertsWhatEitherReaderTakesAndSkipsTheRest) {
    ASSERT_EQ(
        Shell("mkdir -p in/sub out && sox w16.wav in/sub/f.flac && ffmpeg -v error -i w16.wav in/m.mp3 && "
              "printf 'hello\\n' > in/notes.txt && cp w16.wav in/w.wav")
            .nExit,
        0);
    const ShellRun r = Convert("-r -o out in");
    EXPECT_EQ(r.nExit, 0) << r.sErr;
    EXPECT_NE((r.sOut + r.sErr).find("3 converted, 1 skipped"), std::string::npos) << r.sOut << r.sErr;
    EXPECT_EQ(FactsOf(Path("out/sub/f.flac")).nFormat, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(FactsOf(Path("out/m.wav")).nFormat, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(Slurp(Path("out/w.wav")), Slurp(Path("w16.2x.wav")));
    EXPECT_TRUE(Slurp(Path("out/notes.txt")).empty());
    // So does -o, a lossy file into a wave of its name.
    ASSERT_EQ(Shell("mkdir o").nExit, 0);
    const ShellRun o = Convert("-q -o o in/m.mp3 in/sub/f.flac");
    EXPECT_EQ(o.nExit, 0) << o.sErr;
    EXPECT_EQ(Slurp(Path("o/m.wav")), Slurp(Path("out/m.wav")));
    EXPECT_EQ(Slurp(Path("o/f.flac")), Slurp(Path("out/sub/f.flac")));
}

} // namespace
