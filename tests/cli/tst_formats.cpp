// The wider formats as sox and ffmpeg write them, made here at run time and converted by the
// installed converter: the peers read each output back as the input's format, channels and mask at
// twice the rate, its sizes are the file's own, and its samples are what a small computation here
// makes of the input that ffmpeg decodes (Python's audioop for the G.711 codes).
#include "support/Files.h"
#include "support/ReferenceFilter.h"
#include "support/Shell.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace tamzu::test;

namespace {

const std::string kProgram = TAMZU_BINARY_DIR "/stage/bin/tamzu-convert";
const char* const kPython = "/usr/bin/python3 -W ignore";
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

using Outcome = ShellRun;

enum class Kind { Int, Float, MuLaw, ALaw };

struct Case {
    const char* pName; // the input's file name
    std::string make;  // shell command that writes it
    Kind kind;
    int nContainerBits;
    int nValidBits;     // of the output's extensible chunk; 0 for none
    unsigned nFmtSize;  // of the output
    unsigned nMask;     // the output's channel mask (extensible only)
    const char* pCodec; // ffprobe's name for both files
    const char* pSox;   // sox's name for the encoding; nullptr when sox cannot read the file
};

std::uint32_t Long(const std::string& b, std::size_t i) {
    return static_cast<unsigned char>(b[i]) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 3])) << 24;
}

// The chunks of a RIFF file: tag, offset of the body, size.
struct Chunk {
    std::string tag;
    std::size_t nAt;
    std::uint32_t nSize;
};
std::vector<Chunk> Chunks(const std::string& b) {
    std::vector<Chunk> chunks;
    for (std::size_t i = 12; i + 8 <= b.size();) {
        const Chunk c{b.substr(i, 4), i + 8, Long(b, i + 4)};
        chunks.push_back(c);
        i = c.nAt + c.nSize + c.nSize % 2;
    }
    return chunks;
}

// The filter as plainly as it can be written, with the format's clip level.
std::vector<double> Filtered(const std::vector<double>& in, double dLimit) {
    std::vector<double> out(2 * in.size());
    for (std::size_t j = 0; j < out.size(); ++j) {
        double s = 0.0;
        for (std::size_t k = 0; k < 100; ++k) {
            const double x = j >= k && (j - k) % 2 == 0 ? in[(j - k) / 2] : 0.0;
            s = s + (2.0 * tamzu::kCoefficients[k]) * x;
        }
        out[j] = std::isnan(s) ? s : std::fmax(-dLimit, std::fmin(dLimit, s));
    }
    return out;
}

class Formats : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* pTool : {"sox", "ffmpeg", "ffprobe", "sndfile-info", "/usr/bin/python3"})
            ASSERT_EQ(Shell(std::string("command -v ") + pTool).nExit, 0)
                << pTool << " is missing; scripts/install-deps installs it";
    }

    // Runs cmd with sh in the test's directory.
    Outcome Shell(const std::string& cmd) const {
        return RunShell("cd " + Quote(m_dir.path()) + " && " + cmd, m_dir.path());
    }

    std::string Line(const std::string& cmd) const {
        const Outcome r = Shell(cmd);
        EXPECT_EQ(r.nExit, 0) << cmd << "\n" << r.sErr;
        std::string s = r.sOut;
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        return s;
    }

    // The input's samples as ffmpeg decodes them, at the scale of its container, one vector a channel.
    std::vector<std::vector<double>> Decoded(const Case& c, int nChannels) const {
        EXPECT_EQ(
            Shell(std::string("ffmpeg -v error -y -i ") + c.pName + " -f f64le -c:a pcm_f64le in.f64").nExit,
            0);
        const std::string raw = Slurp(m_dir / "in.f64");
        const double dScale = c.kind == Kind::Float ? 1.0
                              : c.kind == Kind::Int ? std::ldexp(1.0, c.nContainerBits - 1)
                                                    : 32768.0;
        std::vector<std::vector<double>> ch(static_cast<std::size_t>(nChannels));
        for (std::size_t i = 0; i + 8 <= raw.size(); i += 8) {
            double d = 0.0;
            std::memcpy(&d, raw.data() + i, 8);
            ch[(i / 8) % ch.size()].push_back(d * dScale);
        }
        return ch;
    }

    // The bytes that the rules make of the filtered channels.
    std::string Encoded(const Case& c, const std::vector<std::vector<double>>& out) const {
        const std::size_t nBytes = static_cast<std::size_t>(c.nContainerBits / 8);
        std::string b;
        std::string linear; // 16-bit values, low byte first
        for (std::size_t f = 0; f < out[0].size(); ++f) {
            for (const std::vector<double>& ch : out) {
                const double v = ch[f];
                if (c.kind == Kind::Float && nBytes == 4) {
                    const auto u = std::bit_cast<std::uint32_t>(static_cast<float>(v));
                    for (std::size_t k = 0; k < 4; ++k)
                        b.push_back(static_cast<char>(u >> (8 * k)));
                } else if (c.kind == Kind::Float) {
                    const auto u = std::bit_cast<std::uint64_t>(v);
                    for (std::size_t k = 0; k < 8; ++k)
                        b.push_back(static_cast<char>(u >> (8 * k)));
                } else if (c.kind != Kind::Int) {
                    const auto n = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::trunc(v)));
                    linear.push_back(static_cast<char>(n));
                    linear.push_back(static_cast<char>(n >> 8));
                } else {
                    const std::int64_t nStep = std::int64_t{1} << (c.nContainerBits - c.nValidBits);
                    const std::int64_t n = static_cast<std::int64_t>(std::trunc(v)) / nStep * nStep;
                    const std::uint64_t u = static_cast<std::uint64_t>(n) + (nBytes == 1 ? 128u : 0u);
                    for (std::size_t k = 0; k < nBytes; ++k)
                        b.push_back(static_cast<char>(u >> (8 * k)));
                }
            }
        }
        if (c.kind == Kind::Int || c.kind == Kind::Float) return b;
        PutFile(m_dir / "linear.s16", linear);
        const char* pFn = c.kind == Kind::MuLaw ? "lin2ulaw" : "lin2alaw";
        EXPECT_EQ(Shell(std::string(kPython) + " -c \"import audioop; open('codes', 'wb').write(audioop." +
                        pFn + "(open('linear.s16', 'rb').read(), 2))\"")
                      .nExit,
                  0);
        return Slurp(m_dir / "codes");
    }

    TempDir m_dir{"tamzu-formats"};
};

const char* const kTone = "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=0.05:sample_rate=22050";

} // namespace

TEST_F(Formats, EachConvertsInItsOwnFormatAndThePeersReadItSo) {
    const std::string tone = kTone;
    // A full-scale sine: the filter's overshoot meets every clip level.
    const std::string sox = "sox -n -r 22050 -c 2 ";
    const std::string synth = " synth 0.05 sine 440";
    // The valid-bits field of ffmpeg's 24-bit extensible chunk, at byte 38, set to 20.
    const std::string valid20 =
        std::string(kPython) +
        " -c \"b = bytearray(open('s24v20.wav', 'rb').read()); b[38:40] = (20).to_bytes(2, "
        "'little'); open('s24v20.wav', 'wb').write(b)\"";
    const Case cases[] = {
        {"s24.wav", sox + "-b 24 s24.wav" + synth, Kind::Int, 24, 24, 40, 0x3, "pcm_s24le",
         "Signed Integer PCM"},
        {"s32.wav", sox + "-b 32 s32.wav" + synth, Kind::Int, 32, 32, 40, 0x3, "pcm_s32le",
         "Signed Integer PCM"},
        {"f32.wav", sox + "-e floating-point -b 32 f32.wav" + synth + " gain -3", Kind::Float, 32, 0, 18, 0,
         "pcm_f32le", "Floating Point PCM"},
        {"f64.wav", "sox -n -r 22050 -c 1 -e floating-point -b 64 f64.wav" + synth, Kind::Float, 64, 0, 18, 0,
         "pcm_f64le", "Floating Point PCM"},
        {"six.wav", tone + " -ac 6 six.wav", Kind::Int, 16, 16, 40, 0x3F, "pcm_s16le", "Signed Integer PCM"},
        {"three.wav",
         "sox -n -r 22050 -c 3 -b 16 -t raw -" + synth + " sine 660 sine 880 | " + kPython +
             " -c \"import sys, wave; w = wave.open('three.wav', 'wb'); w.setnchannels(3); "
             "w.setsampwidth(2); w.setframerate(22050); w.writeframes(sys.stdin.buffer.read())\"",
         Kind::Int, 16, 16, 40, 0, "pcm_s16le", "Signed Integer PCM"},
        // Plain fmt chunks of wider integers: the extensible output gets the standard layout's mask.
        {"p24.wav",
         sox + "-b 24 -t raw -" + synth + " | " + kPython +
             " -c \"import sys, wave; w = wave.open('p24.wav', 'wb'); w.setnchannels(2); "
             "w.setsampwidth(3); w.setframerate(22050); w.writeframes(sys.stdin.buffer.read())\"",
         Kind::Int, 24, 24, 40, 0x3, "pcm_s24le", "Signed Integer PCM"},
        {"p32m.wav",
         "sox -n -r 22050 -c 1 -b 32 -t raw -" + synth + " | " + kPython +
             " -c \"import sys, wave; w = wave.open('p32m.wav', 'wb'); w.setnchannels(1); "
             "w.setsampwidth(4); w.setframerate(22050); w.writeframes(sys.stdin.buffer.read())\"",
         Kind::Int, 32, 32, 40, 0x4, "pcm_s32le", "Signed Integer PCM"},
        {"mulaw.wav", "sox -n -r 8000 -c 1 -e u-law mulaw.wav" + synth, Kind::MuLaw, 8, 0, 18, 0, "pcm_mulaw",
         "u-law"},
        {"alaw.wav", "sox -n -r 8000 -c 2 -e a-law alaw.wav" + synth, Kind::ALaw, 8, 0, 18, 0, "pcm_alaw",
         "A-law"},
        {"s24v20.wav", tone + " -ac 2 -c:a pcm_s24le s24v20.wav && " + valid20, Kind::Int, 24, 20, 40, 0x3,
         "pcm_s24le", nullptr},
        {"s24-96k.wav", tone + " -ac 2 -ar 96000 -c:a pcm_s24le s24-96k.wav", Kind::Int, 24, 24, 40, 0x3,
         "pcm_s24le", "Signed Integer PCM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const Outcome made = Shell(c.make);
        ASSERT_EQ(made.nExit, 0) << c.make << "\n" << made.sErr;
        const std::string out = std::string(c.pName) + ".2x.wav";
        std::string command = "'" + kProgram + "' ";
        command += std::string(c.pName) + " " + out;
        const Outcome conv = Shell(command);
        ASSERT_EQ(conv.nExit, 0) << conv.sErr;
        EXPECT_EQ(conv.sErr, "");

        // The input as ffprobe reads it.
        std::istringstream in(
            Line(std::string("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,"
                             "duration_ts -of csv=p=0 ") +
                 c.pName));
        std::string sCodec, sRest;
        std::getline(in, sCodec, ',');
        long long nRate = 0, nChannels = 0, nFrames = 0;
        char comma = 0;
        in >> nRate >> comma >> nChannels >> comma >> nFrames;
        ASSERT_EQ(sCodec, c.pCodec);
        ASSERT_GT(nFrames, 300);

        // ffmpeg and libsndfile read the output as the input's format at twice the rate and length.
        std::ostringstream want;
        want << c.pCodec << ',' << 2 * nRate << ',' << nChannels << ',' << 2 * nFrames;
        EXPECT_EQ(
            Line("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts -of "
                 "csv=p=0 " +
                 out),
            want.str());
        const Outcome ffmpeg = Shell("ffmpeg -v error -i " + out + " -f null -");
        EXPECT_EQ(ffmpeg.nExit, 0);
        EXPECT_EQ(ffmpeg.sErr, "");
        const Outcome sf = Shell("sndfile-info " + out);
        EXPECT_EQ(sf.nExit, 0);
        EXPECT_EQ(sf.sOut.find("arning"), std::string::npos) << sf.sOut;
        EXPECT_EQ(sf.sOut.find("***"), std::string::npos) << sf.sOut;
        if (c.nMask != 0) {
            EXPECT_EQ(sf.sOut.find("should not be zero"), std::string::npos) << sf.sOut;
        }
        EXPECT_NE(sf.sOut.find("Frames      : " + std::to_string(2 * nFrames) + "\n"), std::string::npos)
            << sf.sOut;
        EXPECT_NE(sf.sOut.find("Sample Rate : " + std::to_string(2 * nRate) + "\n"), std::string::npos);
        EXPECT_NE(sf.sOut.find("Channels    : " + std::to_string(nChannels) + "\n"), std::string::npos);
        if (c.pSox != nullptr) {
            const Outcome soxInfo = Shell("sox --i " + out);
            EXPECT_EQ(soxInfo.nExit, 0) << soxInfo.sErr;
            EXPECT_NE(soxInfo.sOut.find(c.pSox), std::string::npos) << soxInfo.sOut;
            EXPECT_EQ(Line("sox --i -r " + out), std::to_string(2 * nRate));
            EXPECT_EQ(Line("sox --i -c " + out), std::to_string(nChannels));
            EXPECT_EQ(Line("sox --i -s " + out), std::to_string(2 * nFrames));
            const Outcome soxRead = Shell("sox -V2 " + out + " -n");
            EXPECT_EQ(soxRead.sErr, "");
        }

        // The header: the sizes are the file's, the fmt chunk the format's, a fact chunk with the
        // frame count before the data.
        const std::string bytes = Slurp(m_dir / out);
        ASSERT_GE(bytes.size(), 12u);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(Long(bytes, 4), bytes.size() - 8);
        std::vector<Chunk> chunks = Chunks(bytes);
        // The text list that ffmpeg writes is carried before the data; its rule is tested apart.
        std::erase_if(chunks, [](const Chunk& k) { return k.tag == "LIST"; });
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].tag, "fmt ");
        EXPECT_EQ(chunks[0].nSize, c.nFmtSize);
        if (c.nFmtSize == 40) {
            EXPECT_EQ(Long(bytes, chunks[0].nAt + 18) & 0xFFFF, static_cast<unsigned>(c.nValidBits));
            EXPECT_EQ(Long(bytes, chunks[0].nAt + 20), c.nMask);
        }
        EXPECT_EQ(chunks[1].tag, "fact");
        EXPECT_EQ(Long(bytes, chunks[1].nAt), 2 * nFrames);
        EXPECT_EQ(chunks[2].tag, "data");
        EXPECT_EQ(chunks[2].nAt + chunks[2].nSize, bytes.size());

        // The samples: each channel alone through the filter, clipped and written by the format's rule.
        const std::vector<std::vector<double>> input = Decoded(c, static_cast<int>(nChannels));
        std::vector<std::vector<double>> filtered;
        filtered.reserve(input.size());
        const double dLimit = c.kind == Kind::Float ? INFINITY
                              : c.kind == Kind::Int ? std::ldexp(1.0, c.nContainerBits - 1) - 1.0
                                                    : 32767.0;
        for (const std::vector<double>& ch : input)
            filtered.push_back(Filtered(ch, dLimit));
        ASSERT_EQ(filtered[0].size(), static_cast<std::size_t>(2 * nFrames));
        EXPECT_TRUE(bytes.substr(chunks[2].nAt) == Encoded(c, filtered)) << "the samples differ";
    }
}

TEST_F(Formats, PastFourGibibytesTheOutputIsRf64AndRf64InputsConvert) {
    // A sparse input of 64-bit float silence, 2^31 + 8 bytes of data: twice that passes 2^32 - 1.
    // 64-bit samples make the fewest of them for the size. A cue point at 1000 before the data.
    const long long nData = (1ll << 31) + 8, nFrames = nData / 8;
    const std::string make = std::string(kPython) +
                             " -c \"import struct; f = open('big.wav', 'wb'); "
                             "f.write(b'RIFF' + struct.pack('<I', 4294967295) + b'WAVEfmt ' + "
                             "struct.pack('<IHHIIHHH', 18, 3, 1, 8000, 64000, 8, 64, 0) + b'cue ' + "
                             "struct.pack('<8I', 28, 1, 1, 1000, 0x61746164, 0, 0, 1000) + b'data' + "
                             "struct.pack('<I', " +
                             std::to_string(nData) + " % 4294967296)); f.truncate(f.tell() + " +
                             std::to_string(nData) + ")\"";
    ASSERT_EQ(Shell(make).nExit, 0);
    const Outcome conv = Shell("'" + kProgram + "' big.wav big2.wav");
    ASSERT_EQ(conv.nExit, 0) << conv.sErr;
    struct stat st {};
    ASSERT_EQ(stat((m_dir / "big2.wav").c_str(), &st), 0);
    const long long nHeader = 12 + 36 + 26 + 12 + 36 + 8;
    EXPECT_EQ(st.st_size, nHeader + 2 * nData);
    const Outcome head = Shell("head -c 130 big2.wav | od -An -tx1 -v");
    std::string hex = head.sOut;
    std::erase_if(hex, [](char ch) { return ch == ' ' || ch == '\n'; });
    // "RF64", 0xFFFFFFFF, "WAVE", "ds64" of 28 bytes: the RIFF size, the data size, the frame count.
    const auto le64 = [](unsigned long long u) {
        std::string s;
        static const char* const kHex = "0123456789abcdef";
        for (int k = 0; k < 8; ++k, u >>= 8) {
            s += kHex[(u >> 4) & 0xF];
            s += kHex[u & 0xF];
        }
        return s;
    };
    EXPECT_EQ(hex.substr(0, 40), "52463634ffffffff5741564564733634"
                                 "1c000000");
    EXPECT_EQ(hex.substr(40, 48), le64(static_cast<unsigned long long>(st.st_size - 8)) + le64(2ull * nData) +
                                      le64(2ull * nFrames));
    // The cue point carried after the fact chunk, at 2000.
    EXPECT_EQ(hex.substr(std::size_t{2} * 86, std::size_t{2} * 36), "637565201c000000"
                                                                    "0100000001000000"
                                                                    "d007000064617461"
                                                                    "0000000000000000"
                                                                    "d0070000");
    EXPECT_EQ(Line("ffprobe -v error -show_entries stream=codec_name,duration_ts -of csv=p=0 big2.wav"),
              "pcm_f64le," + std::to_string(2 * nFrames));
    const Outcome sf = Shell("sndfile-info big2.wav");
    EXPECT_NE(sf.sOut.find("Frames      : " + std::to_string(2 * nFrames) + "\n"), std::string::npos)
        << sf.sOut;
    EXPECT_EQ(sf.sOut.find("arning"), std::string::npos) << sf.sOut;
    // Through a pipe into a file, with the data size a placeholder as a writer into a pipe leaves it,
    // the output passes 4 GiB while it is written, and the samples move up for the ds64 chunk: the
    // same bytes. Not under ThreadSanitizer, where a second 4 GiB would take half the test's time
    // limit on two CPUs; the pipe's threads are checked there on the smaller piped inputs.
    if (!kThreadSanitizer) {
        const std::string sum = Line("md5sum < big2.wav");
        Shell("rm -f big2.wav");
        const Outcome piped =
            Shell("{ head -c 78 big.wav; printf '\\377\\377\\377\\377'; tail -c +83 big.wav; } | '" +
                  kProgram + "' - big3.wav");
        EXPECT_EQ(piped.nExit, 0) << piped.sErr;
        EXPECT_EQ(Line("md5sum < big3.wav"), sum);
    }
    Shell("rm -f big.wav big2.wav big3.wav");

    // An RF64 input of the classic formats converts to the same bytes as its RIFF twin.
    const std::string tone = kTone;
    ASSERT_EQ(Shell(tone + " -ac 2 twin.wav && " + tone + " -ac 2 -rf64 always twin64.wav").nExit, 0);
    ASSERT_EQ(Shell("'" + kProgram + "' twin.wav a.wav && '" + kProgram + "' twin64.wav b.wav").nExit, 0);
    const std::string a = Slurp(m_dir / "a.wav");
    // ffmpeg's text list carried as it is: the output is larger than the bare one by what the
    // input holds beside its plain header and samples.
    constexpr std::size_t kSamples = 4412; // 1103 frames of 16-bit stereo
    EXPECT_EQ(a.size(), 44 + 2 * kSamples + (Slurp(m_dir / "twin.wav").size() - 44 - kSamples));
    EXPECT_TRUE(a == Slurp(m_dir / "b.wav"));
    EXPECT_NE(Line("'" + kProgram + "' --info twin64.wav").find("container        RF64"), std::string::npos);
}
