#include "wave/format/Metadata.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>

namespace tamzu {

namespace {

using Bytes = std::vector<unsigned char>;

std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return b[at] | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
           (std::uint32_t{b[at + 3]} << 24);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
// Doubles the 32-bit position at b[at]; false when the double would not fit.
bool Double32(Bytes& b, std::size_t at, std::uint32_t nPlus = 0) {
    const std::uint64_t n = 2 * std::uint64_t{Get32(b, at)} + nPlus;
    if (n > UINT32_MAX) return false;
    Put32(b, at, static_cast<std::uint32_t>(n));
    return true;
}

// What a rule made of a chunk: its new body, or why it cannot be read.
struct Ruled {
    ChunkFate fate = ChunkFate::Copied;
    const char* pWhat = "as it is";
    int nItems = -1;
};

Ruled Unreadable(const char* pWhy) {
    return {ChunkFate::Unreadable, pWhy};
}

// The broadcast extension's fixed fields: description, originator and its reference, date and time
// (338 bytes) before the 64-bit TimeReference, then version, UMID, loudness and reserved bytes.
constexpr std::size_t kBextTimeAt = 338;
constexpr std::size_t kBextHistoryAt = 602;

Ruled RuleBext(Bytes& b, const WaveHeader& in) {
    if (b.size() < kBextHistoryAt) return Unreadable("shorter than its fixed fields");
    const std::uint64_t nTime = Get32(b, kBextTimeAt) | (std::uint64_t{Get32(b, kBextTimeAt + 4)} << 32);
    if (nTime > UINT64_MAX / 2) return Unreadable("a time reference past 64 bits once doubled");
    Put32(b, kBextTimeAt, static_cast<std::uint32_t>(2 * nTime));
    Put32(b, kBextTimeAt + 4, static_cast<std::uint32_t>((2 * nTime) >> 32));
    std::string history(b.begin() + kBextHistoryAt, b.end());
    history.resize(std::strlen(history.c_str())); // the NUL padding some writers leave
    if (!history.empty() && history.back() != '\n') history += "\r\n";
    const SampleLayout l = LayoutOf(in);
    const char* pMode = l.nChannels == 1 ? "mono" : l.nChannels == 2 ? "stereo" : "multichannel";
    // The line in EBU's form, with its CR LF.
    history += "A=PCM,F=" +
               std::to_string(2 * static_cast<std::uint64_t>(static_cast<std::uint32_t>(in.nSampleRate))) +
               ",W=" + std::to_string(l.nValidBits) + ",M=" + pMode + ",T=Tamzu 2x oversampling\r\n";
    b.resize(kBextHistoryAt);
    b.insert(b.end(), history.begin(), history.end());
    return {ChunkFate::Rescaled, "time reference doubled, coding history line added"};
}

Ruled RuleCue(Bytes& b) {
    if (b.size() < 4) return Unreadable("shorter than its count");
    const std::uint64_t nPoints = Get32(b, 0);
    if (4 + 24 * nPoints > b.size()) return Unreadable("a count past its size");
    for (std::size_t i = 0; i < nPoints; ++i)
        if (!Double32(b, 4 + 24 * i + 4) || !Double32(b, 4 + 24 * i + 20))
            return Unreadable("a position past 32 bits once doubled");
    return {ChunkFate::Rescaled, "positions doubled", static_cast<int>(nPoints)};
}

Ruled RuleSmpl(Bytes& b, const WaveHeader& in) {
    constexpr std::size_t kLoopsAt = 36;
    if (b.size() < kLoopsAt) return Unreadable("shorter than its fixed fields");
    const std::uint64_t nLoops = Get32(b, 28);
    if (kLoopsAt + 24 * nLoops > b.size()) return Unreadable("a count past its size");
    const double dRate = 2.0 * static_cast<double>(static_cast<std::uint32_t>(in.nSampleRate));
    // A rate of 0 is refused at the write; the period then is of no rate at all.
    Put32(b, 8, dRate > 0.0 ? static_cast<std::uint32_t>(std::llround(1e9 / dRate)) : 0);
    for (std::size_t i = 0; i < nLoops; ++i) {
        const std::size_t at = kLoopsAt + 24 * i;
        // The end is the loop's last sample: 2 x end + 1 keeps the loop twice as long in its place.
        if (!Double32(b, at + 8) || !Double32(b, at + 12, 1))
            return Unreadable("a loop past 32 bits once doubled");
    }
    return {ChunkFate::Rescaled, "sample period set, loops doubled", static_cast<int>(nLoops)};
}

Ruled RuleAdtl(Bytes& b) {
    int nLabels = 0;
    for (std::size_t at = 4; at < b.size();) {
        if (b.size() - at < 8) return Unreadable("a sub-chunk cut short");
        const std::uint64_t nSize = Get32(b, at + 4);
        if (nSize > b.size() - at - 8) return Unreadable("a sub-chunk past its list's size");
        if (std::memcmp(&b[at], "ltxt", 4) == 0) {
            if (nSize < 8) return Unreadable("a text entry shorter than its fields");
            if (!Double32(b, at + 12)) return Unreadable("a length past 32 bits once doubled");
        }
        if (std::memcmp(&b[at], "labl", 4) == 0) ++nLabels;
        at += 8 + nSize + nSize % 2;
    }
    return {ChunkFate::Rescaled, "labels copied, text lengths doubled", nLabels};
}

// The text of one element of an iXML document, as a place in its bytes.
struct XmlValue {
    std::size_t nAt = 0, nLen = 0; // the digits, without the whitespace around them
    std::uint64_t nValue = 0;
    bool bFound = false;
};

XmlValue FindValue(const pugi::xml_document& doc, const Bytes& b, std::size_t nXml, const char* pName) {
    XmlValue v;
    const pugi::xml_node node =
        doc.find_node([pName](pugi::xml_node n) { return std::strcmp(n.name(), pName) == 0; });
    const pugi::xml_node text = node.first_child();
    const bool bCdata = text.type() == pugi::node_cdata;
    if (!node || (text.type() != pugi::node_pcdata && !bCdata) || text.offset_debug() < 0) return v;
    std::size_t at = static_cast<std::size_t>(text.offset_debug());
    while (at < nXml && std::isspace(b[at]) != 0)
        ++at;
    std::size_t end = at;
    while (end < nXml && b[end] >= '0' && b[end] <= '9' && end - at < 19)
        ++end;
    // The digits end where the text does: at the next tag, or the end of a CDATA section.
    const unsigned char cEnd = bCdata ? ']' : '<';
    std::size_t after = end;
    while (after < nXml && std::isspace(b[after]) != 0)
        ++after;
    if (end == at || (after < nXml && b[after] != cEnd)) return v;
    v.nAt = at;
    v.nLen = end - at;
    v.nValue = std::stoull(std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                                       b.begin() + static_cast<std::ptrdiff_t>(end)));
    v.bFound = true;
    return v;
}

struct XmlEdit {
    std::size_t nAt, nLen;
    std::string text;
};

// A 64-bit count kept as two 32-bit elements, doubled; false when it cannot be.
bool DoublePair(const pugi::xml_document& doc, const Bytes& b, std::size_t nXml, const char* pHigh,
                const char* pLow, std::vector<XmlEdit>& edits) {
    const XmlValue hi = FindValue(doc, b, nXml, pHigh), lo = FindValue(doc, b, nXml, pLow);
    if (!lo.bFound) return !hi.bFound;
    const std::uint64_t n = 2 * ((hi.bFound ? hi.nValue << 32 : 0) | lo.nValue);
    if (lo.nValue > UINT32_MAX || hi.nValue > UINT32_MAX / 2 || (!hi.bFound && n > UINT32_MAX)) return false;
    edits.push_back({lo.nAt, lo.nLen, std::to_string(n & UINT32_MAX)});
    if (hi.bFound) edits.push_back({hi.nAt, hi.nLen, std::to_string(n >> 32)});
    return true;
}

Ruled RuleIxml(Bytes& b, const WaveHeader& in) {
    // The document ends at the NUL padding that some writers leave; the padding stays as it is.
    const std::size_t nXml = static_cast<std::size_t>(std::find(b.begin(), b.end(), 0) - b.begin());
    pugi::xml_document doc;
    if (!doc.load_buffer(b.data(), nXml, pugi::parse_default, pugi::encoding_utf8))
        return Unreadable("not well-formed XML");
    std::vector<XmlEdit> edits;
    const std::string sRate =
        std::to_string(2 * static_cast<std::uint64_t>(static_cast<std::uint32_t>(in.nSampleRate)));
    for (const char* pRate : {"FILE_SAMPLE_RATE", "TIMESTAMP_SAMPLE_RATE"})
        if (const XmlValue v = FindValue(doc, b, nXml, pRate); v.bFound)
            edits.push_back({v.nAt, v.nLen, sRate});
    if (!DoublePair(doc, b, nXml, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI",
                    "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", edits) ||
        !DoublePair(doc, b, nXml, "BWF_TIME_REFERENCE_HIGH", "BWF_TIME_REFERENCE_LOW", edits))
        return Unreadable("a timestamp past 64 bits once doubled");
    // From the last to the first, so that each place still holds.
    std::sort(edits.begin(), edits.end(), [](const XmlEdit& a, const XmlEdit& e) { return a.nAt > e.nAt; });
    for (const XmlEdit& e : edits) {
        const auto at = b.begin() + static_cast<std::ptrdiff_t>(e.nAt);
        b.erase(at, at + static_cast<std::ptrdiff_t>(e.nLen));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(e.nAt), e.text.begin(), e.text.end());
    }
    return {ChunkFate::Rescaled, "sample rates set, timestamp doubled"};
}

// What the rules say of a chunk that is not carried.
const char* DroppedWhy(const std::string& sTag) {
    if (sTag == "PEAK" || sTag == "levl") return "depends on the samples";
    if (sTag == "fact" || sTag == "ds64") return "describes only the input";
    if (sTag == "JUNK" || sTag == "junk" || sTag == "PAD " || sTag == "FLLR") return "filler";
    return "unknown";
}

Ruled Rule(const Chunk& c, Bytes& b, const WaveHeader& in) {
    if (c.sTag == "fmt ") return {ChunkFate::Header, "written anew"};
    if (c.sTag == "data") return {ChunkFate::Header, "the samples"};
    if (!WantsBody(c.sTag)) return {ChunkFate::Dropped, DroppedWhy(c.sTag)};
    if (c.bTooLarge) return Unreadable("too large to carry");
    if (c.bCut) return Unreadable("cut short");
    if (c.sTag == "bext") return RuleBext(b, in);
    if (c.sTag == "iXML") return RuleIxml(b, in);
    if (c.sTag == "cue ") return RuleCue(b);
    if (c.sTag == "smpl") return RuleSmpl(b, in);
    if (c.sTag == "LIST" && b.size() < 4) return Unreadable("shorter than its list type");
    if (c.sTag == "LIST" && c.sForm == "adtl") return RuleAdtl(b);
    return {}; // the other lists and inst
}

void PutChunk(const std::string& sTag, const Bytes& body, Bytes& out) {
    out.insert(out.end(), sTag.begin(), sTag.end());
    Bytes size(4);
    Put32(size, 0, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), size.begin(), size.end());
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) out.push_back(0);
}

} // namespace

const char* ChunkFateName(ChunkFate fate) {
    switch (fate) {
    case ChunkFate::Header:
        return "header";
    case ChunkFate::Copied:
        return "copied";
    case ChunkFate::Rescaled:
        return "rescaled";
    case ChunkFate::Dropped:
        return "dropped";
    case ChunkFate::Unreadable:
        return "unreadable";
    }
    return "dropped";
}

Metadata CarryMetadata(const std::vector<Chunk>& chunks, const WaveHeader& in) {
    Metadata m;
    auto carried = std::make_shared<CarriedChunks>();
    for (const Chunk& c : chunks) {
        Bytes body = c.body;
        const Ruled r = Rule(c, body, in);
        ChunkNote note;
        note.sName = c.sForm.empty() ? c.sTag : c.sTag + "/" + c.sForm;
        note.nAt = c.nAt;
        note.nSize = c.nSize;
        note.bAfterData = c.bAfterData;
        note.fate = r.fate;
        note.sWhat = r.pWhat;
        note.nItems = r.nItems;
        m.notes.push_back(note);
        if (r.fate == ChunkFate::Copied || r.fate == ChunkFate::Rescaled)
            PutChunk(c.sTag, body, c.bAfterData ? carried->after : carried->before);
    }
    if (!carried->empty()) m.carried = std::move(carried);
    return m;
}

Metadata ReadMetadata(ByteSource& src, const WaveHeader& h, std::int64_t nDataAt) {
    std::vector<Chunk> chunks;
    const bool bWalked = WalkChunks(src, nDataAt - 8, h.nDataSize, chunks);
    Metadata m = CarryMetadata(chunks, h);
    m.bWalked = bWalked;
    return m;
}

namespace {

// A chunk as a summary names it: a list by its type, a tag without its padding space.
std::string ShortName(const ChunkNote& n) {
    std::string name = n.sName.rfind("LIST/", 0) == 0 ? n.sName.substr(5) : n.sName;
    // A list type of stray bytes has no name worth showing.
    if (std::any_of(name.begin(), name.end(), [](char ch) { return ch < ' ' || ch > '~'; })) name = "LIST";
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name == "adtl" ? "labels" : name;
}

} // namespace

std::string MetadataSummary(const Metadata& m) {
    std::string s;
    for (const ChunkNote& n : m.notes) {
        if (n.fate != ChunkFate::Copied && n.fate != ChunkFate::Rescaled) continue;
        const std::string name = ShortName(n) + (n.nItems > 1 ? " ×" + std::to_string(n.nItems) : "");
        s += (s.empty() ? "" : ", ") + name;
    }
    return s;
}

std::string UnreadableSummary(const Metadata& m) {
    std::string s;
    for (const ChunkNote& n : m.notes)
        if (n.fate == ChunkFate::Unreadable) s += (s.empty() ? "" : ", ") + ShortName(n);
    return s;
}

} // namespace tamzu
