// The chunks that a conversion carries, each read back from the output by the test's own walk and
// checked against its rule; the ones it cannot read dropped with the conversion going on.
#include "support/Files.h"
#include "support/MetadataWave.h"
#include "wave/stream/Stream.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamzu;
using namespace tamzu::test;

namespace {

// Carries the output as bytes rather than as a path, because the directory it was written to is
// local to Convert and the checks run after that has returned.
struct Converted {
    StreamResult r;
    Bytes out;
};

Converted Convert(const Bytes& in, const ConversionRules& rules = {}) {
    TempDir dir;
    PutFile(dir / "in.wav", in);
    Converted c;
    c.r = ConvertStream(dir / "in.wav", dir / "out.wav", {}, {}, true, {}, rules);
    c.out = SlurpBytes(dir / "out.wav");
    return c;
}

// Gives the first note under that name as "fate: reason", so one string comparison checks both. A
// chunk with no note yields "absent", which fails the comparison with readable text instead of
// ending the test.
std::string NoteOf(const StreamResult& r, const std::string& sName) {
    for (const ChunkNote& n : r.metadata.notes)
        if (n.sName == sName) return std::string(ChunkFateName(n.fate)) + ": " + n.sWhat;
    return "absent";
}

TEST(Metadata, EachChunkIsCarriedByItsRuleOnItsSideOfTheData) {
    const Converted c = Convert(MetadataWave(Tone(1000)));
    ASSERT_TRUE(c.r.ok());
    const std::vector<FoundChunk> chunks = ChunksOf(c.out);
    // PEAK dropped; the rest in their order and on their side of the data.
    EXPECT_EQ(TagsOf(chunks), "fmt ,bext,LIST,iXML,cue ,data,LIST,smpl");
    // The RIFF size counts all that follows its own eight bytes of tag and size, carried chunks
    // after the data included.
    EXPECT_EQ(GetLong(c.out, 4), c.out.size() - 8);
    const std::size_t nDataAt = Find(chunks, "data")->nAt;
    // nAt is where a chunk's body starts, so the four bytes before it are its size field. 1000
    // mono frames become 2000, at two bytes each 4000.
    EXPECT_EQ(GetLong(c.out, nDataAt - 4), 4000u);
    // Between the end of the data and smpl's body lie the adtl list's body and two chunk headers
    // of 8 bytes, hence the 16. This also shows that nothing else was put in between.
    EXPECT_EQ(Find(chunks, "smpl")->nAt, nDataAt + 4000 + Find(chunks, "LIST", "adtl")->body.size() + 16);

    const Bytes& bext = Find(chunks, "bext")->body;
    // The time reference counts samples since midnight, so it doubles with the rate: 123456
    // becomes 246912. It is 64 bits wide, with the low word at 338 and the high word at 342.
    EXPECT_EQ(GetLong(bext, 338), 246912u);
    EXPECT_EQ(GetLong(bext, 342), 0u);
    EXPECT_EQ(std::string(bext.begin(), bext.begin() + 7), "Scene 1");
    // The coding history starts after the 602 fixed bytes. Comparing up to the body's end proves
    // that the old text stays, one line is added and no padding is counted in the chunk's size.
    EXPECT_EQ(std::string(bext.begin() + 602, bext.end()),
              std::string(kHistory) + "A=PCM,F=44100,W=16,M=mono,T=Tamzu 2x oversampling\r\n");

    EXPECT_EQ(Find(chunks, "LIST", "INFO")->body, InfoBody());

    // The expected text is the fixture with four values edited. Each pattern includes part of the
    // closing tag, so that the same digits elsewhere, as in the note, are not touched. A pattern
    // that the fixture no longer holds makes replace throw.
    std::string xml = kIxml;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {">22050</FILE", ">44100</FILE"},
             {"> 22050 </TIMESTAMP_SAMPLE", "> 44100 </TIMESTAMP_SAMPLE"},
             {">123456</TIMESTAMP", ">246912</TIMESTAMP"},
             {">123456</BWF", ">246912</BWF"}})
        xml.replace(xml.find(from), from.size(), to);
    EXPECT_EQ(Text(xml), Find(chunks, "iXML")->body) << "every other byte, the note's 22050 too, as it was";

    const Bytes& cue = Find(chunks, "cue ")->body;
    // A four-byte count and three points of 24 bytes: 4 + 3 × 24 = 76.
    ASSERT_EQ(cue.size(), 76u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Each point states its place twice, as position and as sample offset, and both must move
        // together: 200, 400 and 600.
        EXPECT_EQ(GetLong(cue, 4 + 24 * i + 4), 200 * (i + 1));
        EXPECT_EQ(GetLong(cue, 4 + 24 * i + 20), 200 * (i + 1));
    }

    Bytes adtl = AdtlBody();
    // The list ends with an ltxt chunk without text, whose 20 fixed bytes have the length as their
    // second field, 16 bytes from the end. Setting the low byte is enough for a value of 100.
    adtl[adtl.size() - 16] = 100; // ltxt's sample length, doubled
    EXPECT_EQ(Find(chunks, "LIST", "adtl")->body, adtl);

    const Bytes& smpl = Find(chunks, "smpl")->body;
    EXPECT_EQ(GetLong(smpl, 8), 22676u); // round(1e9 / 44100)
    // The unity note is a pitch, not a sample count, so it must not be scaled.
    EXPECT_EQ(GetLong(smpl, 12), 60u);
    EXPECT_EQ(GetLong(smpl, 36 + 8), 200u);
    // A loop's end is the last sample played, so it maps to the second of its two output samples:
    // 2 × 299 + 1 = 599. Plain doubling would cut the loop one sample short.
    EXPECT_EQ(GetLong(smpl, 36 + 12), 599u);

    EXPECT_EQ(NoteOf(c.r, "PEAK"), "dropped: depends on the samples");
    EXPECT_EQ(MetadataSummary(c.r.metadata), "bext, INFO, iXML, cue ×3, labels ×3, smpl");
}

TEST(Metadata, FilesWithoutCarriedChunksAndTheBareOptionGiveTheBareHeader) {
    WaveFields plain;
    plain.data = Tone(300);
    Bytes junk;
    PutChunk(junk, "JUNK", Bytes(28, 0));
    PutChunk(junk, "fact", Bytes(4, 0));
    WaveFields dropped = plain;
    dropped.between = junk;
    const Bytes bare = Convert(MakeWave(plain)).out;
    // 300 frames become 600 of two bytes each, after the 44 bytes of a plain header.
    ASSERT_EQ(bare.size(), 44u + 1200);
    EXPECT_EQ(TagsOf(ChunksOf(bare)), "fmt ,data");
    EXPECT_EQ(Convert(MakeWave(dropped)).out, bare);
    // The fixture's samples are the plain file's, so its bare output is byte for byte the same.
    ConversionRules none;
    none.bNoMetadata = true;
    const Converted c = Convert(MetadataWave(Tone(300)), none);
    EXPECT_EQ(c.out, bare);
    EXPECT_TRUE(c.r.metadata.notes.empty());
}

TEST(Metadata, ChunksItsRulesCannotReadAreDroppedAndTheConversionGoesOn) {
    Bytes cueOver = CueBody();
    // Four points would need 4 + 4 × 24 = 100 bytes, and the body has 76.
    cueOver[0] = 4; // four points in the room of three
    Bytes smplOver = SmplBody();
    // Byte 28 is the low byte of the loop count; two loops would need 36 + 2 × 24 = 84 bytes.
    smplOver[28] = 2;
    Bytes adtlOver = AdtlBody();
    adtlOver[8] = 0xFF; // the first label's size past its list
    struct Case {
        const char* pTag;
        Bytes body;
        const char* pNote;
        // Kept apart from the tag because a list is noted with its type, as in "LIST/adtl".
        const char* pName;
    };
    // The bext body is two bytes short of its 602 fixed ones, and the iXML text leaves both of its
    // elements open.
    const Case cases[] = {
        {"cue ", cueOver, "unreadable: a count past its size", "cue "},
        {"smpl", smplOver, "unreadable: a count past its size", "smpl"},
        {"bext", Bytes(600, 0), "unreadable: shorter than its fixed fields", "bext"},
        {"iXML", Text("<BWFXML><SPEED>"), "unreadable: not well-formed XML", "iXML"},
        {"LIST", adtlOver, "unreadable: a sub-chunk past its list's size", "LIST/adtl"},
    };
    for (const Case& k : cases) {
        WaveFields w;
        PutChunk(w.between, k.pTag, k.body);
        // A good list behind the bad chunk: it must still arrive, which shows that only the bad
        // chunk is dropped.
        PutChunk(w.between, "LIST", InfoBody());
        w.data = Tone(200);
        const Converted c = Convert(MakeWave(w));
        ASSERT_TRUE(c.r.ok()) << k.pTag;
        EXPECT_EQ(NoteOf(c.r, k.pName), k.pNote);
        EXPECT_EQ(TagsOf(ChunksOf(c.out)), "fmt ,LIST,data") << k.pTag;
    }
    // Past what is held in memory: one list too large, and four that fill the room for the fifth.
    {
        WaveFields w;
        Bytes big = InfoBody();
        // Two bytes past 1 MiB, so that the size stays even and no pad byte is needed. The five
        // lists after it are exactly 1 MiB, which is still accepted one by one.
        big.resize((std::size_t{1} << 20) + 2);
        PutChunk(w.between, "LIST", big);
        big.resize(std::size_t{1} << 20);
        for (int i = 0; i < 5; ++i)
            PutChunk(w.between, "LIST", big);
        w.data = Tone(200);
        const Converted c = Convert(MakeWave(w));
        ASSERT_TRUE(c.r.ok());
        int nTooLarge = 0;
        for (const ChunkNote& n : c.r.metadata.notes)
            nTooLarge += n.sWhat == "too large to carry" ? 1 : 0;
        // The oversized list and the fifth of the others.
        EXPECT_EQ(nTooLarge, 2);
        EXPECT_EQ(TagsOf(ChunksOf(c.out)), "fmt ,LIST,LIST,LIST,LIST,data");
    }
    // Cut by the file's end, after the data: the samples are whole, the chunk goes.
    Bytes cut;
    PutChunk(cut, "cue ", CueBody());
    // The size field still states the whole body, of which the last 10 bytes are now missing.
    cut.resize(cut.size() - 10);
    const Converted c = Convert(MetadataWave(Tone(200), cut));
    ASSERT_TRUE(c.r.ok());
    // The cue chunk listed here is the fixture's own, before the data; the cut one would have
    // stood after it.
    EXPECT_EQ(TagsOf(ChunksOf(c.out)), "fmt ,bext,LIST,iXML,cue ,data,LIST,smpl");
    EXPECT_EQ(c.r.metadata.notes.back().sWhat, "cut short");
    EXPECT_TRUE(c.r.metadata.notes.back().bAfterData);
}

TEST(Metadata, IxmlValuesAreRewrittenWhereTheDocumentHoldsThem) {
    using namespace std::string_literals; // the NUL padding is part of a case
    WaveHeader in;
    in.nChannels = 1;
    in.nSampleRate = 48000;
    in.nBitsPerSample = 16;
    // The two words must be doubled as one number: 2 × (1 × 2^32 + 4294967295) = 3 × 2^32 +
    // 4294967294. Doubling each alone would give a high word of 2. The other cases keep the
    // markup, line breaks, byte order mark and trailing NULs around the digits.
    const struct {
        std::string in, out;
    } cases[] = {
        // A low word that carries into the high one, whichever comes first.
        {"<A><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>4294967295</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
         "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>1</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI></A>",
         "<A><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>4294967294</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
         "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>3</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI></A>"},
        {"<A><FILE_SAMPLE_RATE><![CDATA[48000]]></FILE_SAMPLE_RATE></A>",
         "<A><FILE_SAMPLE_RATE><![CDATA[96000]]></FILE_SAMPLE_RATE></A>"},
        {"\xEF\xBB\xBF<A><FILE_SAMPLE_RATE>\n48000\n</FILE_SAMPLE_RATE></A>\0\0"s,
         "\xEF\xBB\xBF<A><FILE_SAMPLE_RATE>\n96000\n</FILE_SAMPLE_RATE></A>\0\0"s},
        // Not a number: left as it is.
        {"<A><FILE_SAMPLE_RATE>48 kHz</FILE_SAMPLE_RATE></A>",
         "<A><FILE_SAMPLE_RATE>48 kHz</FILE_SAMPLE_RATE></A>"},
    };
    for (const auto& c : cases) {
        Chunk chunk;
        chunk.sTag = "iXML";
        chunk.body = Text(c.in);
        const Metadata m = CarryMetadata({chunk}, in);
        ASSERT_TRUE(m.carried) << c.in;
        const Bytes& out = m.carried->before;
        // Skips the tag and size, and takes the length from the size field so that a pad byte
        // would stay out of the comparison.
        EXPECT_EQ(std::string(out.begin() + 8, out.begin() + 8 + GetLong(out, 4)), c.out);
    }
}

TEST(Metadata, Rf64HeaderCountsTheCarriedChunksInItsSizes) {
    WaveHeader in;
    in.nChannels = 1;
    in.nSampleRate = 22050;
    in.nByteRate = 44100;
    in.nBlockAlign = 2;
    in.nBitsPerSample = 16;
    in.nBytesPerSample = 2;
    // 2^30 frames double to 2^31, at two bytes each 2^32, one more than a 32-bit size can hold.
    in.nFrames = std::int64_t{1} << 30; // 4 GiB of output samples
    auto carried = std::make_shared<CarriedChunks>();
    carried->before.assign(20, 1);
    carried->after.assign(30, 2);
    OutputHeader out;
    ASSERT_EQ(MakeOutputHeader(in, out, carried), WriteStatus::Ok);
    EXPECT_TRUE(out.bRf64);
    // The RIFF header, ds64 with its 28-byte body, fmt, the chunks carried before the data, and
    // the data chunk's tag and size. The 30 bytes after the data count in the RIFF size alone.
    EXPECT_EQ(out.nHeaderBytes, 12u + 36 + 24 + 20 + 8);
    EXPECT_EQ(out.nRiffSize, out.nHeaderBytes - 8 + out.nDataSize + 30);
    // Just under the limit without them, over it with them.
    in.nFrames = (std::int64_t{UINT32_MAX} - 44) / 4 - 5;
    // 1073741807 frames give 4294967228 data bytes. With 36 bytes of header that is 31 under the
    // 32-bit limit; the 50 carried bytes then take it 19 over.
    ASSERT_EQ(MakeOutputHeader(in, out), WriteStatus::Ok);
    EXPECT_FALSE(out.bRf64);
    ASSERT_EQ(MakeOutputHeader(in, out, carried), WriteStatus::Ok);
    EXPECT_TRUE(out.bRf64);
}

} // namespace
