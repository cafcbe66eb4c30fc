// A wave file that carries the chunks of broadcast and field recorders, samplers and editors, built
// byte by byte; and a walk over any file's chunks to read them back.
#pragma once

#include "support/WaveBytes.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tamzu::test {

inline void PutChunk(Bytes& b, const char* pTag, const Bytes& body) {
    PutTag(b, pTag);
    PutLong(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) b.push_back(0);
}
// Mono 16-bit samples of a sawtooth, for the samples that the chunks sit beside.
inline Bytes Tone(int nFrames) {
    std::vector<int> v;
    v.reserve(static_cast<std::size_t>(nFrames));
    for (int i = 0; i < nFrames; ++i)
        v.push_back((i * 37) % 2000 - 1000);
    return Samples16(v);
}
inline Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
inline constexpr char kHistory[] = "A=PCM,F=22050,W=16,M=mono,T=field recorder\r\n";

// bext: TimeReference 123456 and a coding history line.
inline Bytes BextBody() {
    Bytes b(602, 0);
    std::memcpy(b.data(), "Scene 1", 7);
    std::memcpy(b.data() + 256, "Recorder", 8);
    b[338] = 0x40; // 123456 = 0x0001E240
    b[339] = 0xE2;
    b[340] = 0x01;
    b[346] = 1; // version
    const Bytes history = Text(kHistory);
    b.insert(b.end(), history.begin(), history.end());
    return b;
}

inline Bytes InfoBody() {
    Bytes title = Text("A title");
    title.push_back(0); // 8 bytes with its NUL
    Bytes b = Text("INFO");
    PutChunk(b, "INAM", title);
    return b;
}

inline constexpr char kIxml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n  <IXML_VERSION>1.5</IXML_VERSION>\n"
    "  <SPEED>\n    <FILE_SAMPLE_RATE>22050</FILE_SAMPLE_RATE>\n"
    "    <TIMESTAMP_SAMPLE_RATE> 22050 </TIMESTAMP_SAMPLE_RATE>\n"
    "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>\n"
    "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>123456</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>\n"
    "  </SPEED>\n  <BEXT>\n    <BWF_TIME_REFERENCE_LOW>123456</BWF_TIME_REFERENCE_LOW>\n"
    "    <BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH>\n  </BEXT>\n"
    "  <NOTE>take 3 &amp; 22050</NOTE>\n</BWFXML>\n";

// Three cue points at 100, 200 and 300.
inline Bytes CueBody() {
    Bytes b;
    PutLong(b, 3);
    for (std::uint32_t i = 1; i <= 3; ++i) {
        PutLong(b, i);       // id
        PutLong(b, 100 * i); // position
        PutTag(b, "data");
        PutLong(b, 0);
        PutLong(b, 0);
        PutLong(b, 100 * i); // sample offset
    }
    return b;
}

// Labels for the three points (one of odd length) and a text entry of 50 samples for the second.
inline Bytes AdtlBody() {
    Bytes b = Text("adtl");
    for (std::uint32_t i = 1; i <= 3; ++i) {
        Bytes labl;
        PutLong(labl, i);
        const std::string s = "mark " + std::string(i, 'x');
        labl.insert(labl.end(), s.begin(), s.end());
        labl.push_back(0);
        PutChunk(b, "labl", labl);
    }
    Bytes ltxt;
    PutLong(ltxt, 2);
    PutLong(ltxt, 50); // sample length
    PutTag(ltxt, "rgn ");
    PutShort(ltxt, 0);
    PutShort(ltxt, 0);
    PutShort(ltxt, 0);
    PutShort(ltxt, 0);
    PutChunk(b, "ltxt", ltxt);
    return b;
}

// One loop over [100, 299], unity note 60, period 45351 ns (22050 Hz).
inline Bytes SmplBody() {
    Bytes b;
    PutLong(b, 0);
    PutLong(b, 0);
    PutLong(b, 45351);
    PutLong(b, 60);
    PutLong(b, 0);
    PutLong(b, 0);
    PutLong(b, 0);
    PutLong(b, 1); // loops
    PutLong(b, 0);
    PutLong(b, 7); // cue id
    PutLong(b, 0);
    PutLong(b, 100);
    PutLong(b, 299);
    PutLong(b, 0);
    PutLong(b, 0);
    return b;
}

// 16-bit mono at 22050 Hz with bext, LIST/INFO, iXML, cue and PEAK before the data, LIST/adtl and
// smpl after it; extra goes at the end.
inline Bytes MetadataWave(const Bytes& samples, const Bytes& extra = {}) {
    Bytes before;
    PutChunk(before, "bext", BextBody());
    PutChunk(before, "LIST", InfoBody());
    PutChunk(before, "iXML", Text(kIxml));
    PutChunk(before, "cue ", CueBody());
    Bytes peak;
    PutLong(peak, 1);          // version
    PutLong(peak, 0);          // time stamp
    PutLong(peak, 0x3F000000); // 0.5
    PutLong(peak, 10);         // its position
    PutChunk(before, "PEAK", peak);
    WaveFields w;
    w.between = before;
    w.data = samples;
    Bytes after;
    PutChunk(after, "LIST", AdtlBody());
    PutChunk(after, "smpl", SmplBody());
    after.insert(after.end(), extra.begin(), extra.end());
    Bytes b = MakeWave(w);
    b.insert(b.end(), after.begin(), after.end());
    const auto nRiff = static_cast<std::uint32_t>(b.size() - 8);
    for (std::size_t i = 0; i < 4; ++i)
        b[4 + i] = static_cast<unsigned char>(nRiff >> (8 * i));
    return b;
}

struct FoundChunk {
    std::string sTag;
    std::size_t nAt = 0; // of its body
    Bytes body;
};

// The chunks of b from byte 12, by their sizes and pad bytes; the data chunk's body left empty
// (its size in nSize of the list's data entry is not needed: the file's length tells).
inline std::vector<FoundChunk> ChunksOf(const Bytes& b) {
    std::vector<FoundChunk> found;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        FoundChunk c;
        c.sTag.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                      b.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        std::size_t nSize = GetLong(b, at + 4);
        if (c.sTag == "data" && nSize == 0xFFFFFFFF) nSize = GetLong(b, 12 + 8 + 8); // an RF64 file's ds64
        c.nAt = at + 8;
        if (c.sTag != "data" && at + 8 + nSize <= b.size())
            c.body.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          b.begin() + static_cast<std::ptrdiff_t>(at + 8 + nSize));
        found.push_back(c);
        at += 8 + nSize + nSize % 2;
    }
    return found;
}

inline std::string TagsOf(const std::vector<FoundChunk>& chunks) {
    std::string s;
    for (const FoundChunk& c : chunks)
        s += (s.empty() ? "" : ",") + c.sTag;
    return s;
}

inline const FoundChunk* Find(const std::vector<FoundChunk>& chunks, const char* pTag,
                              const char* pForm = nullptr) {
    for (const FoundChunk& c : chunks)
        if (c.sTag == pTag &&
            (pForm == nullptr || (c.body.size() >= 4 && std::memcmp(c.body.data(), pForm, 4) == 0)))
            return &c;
    return nullptr;
}

} // namespace tamzu::test
