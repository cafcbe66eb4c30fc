/*
 * Turns the core's enumerators and load results into string-table texts, through two lookup tables
 * and a few switches, and keeps no state between calls. LoadReason divides a failed load by
 * status: an open failure goes to CannotOpenReason, an unrecognised file to LooksName, and the
 * statuses without a case of their own to RefusalReason, which finds its string through
 * RefusalStringId and fills it in. UnwritableReason reaches the same texts from a format check
 * instead of a load. For the notes, the file kinds and the write checks an empty string means
 * there is nothing to say, and callers test for it.
 */
#include "ui/Reasons.h"

#include "framework/Resource.h"
#include "res/ResourceIds.h"
#include "wave/dsp/FilterEngine.h"
#include "wave/format/Format.h"

#include <QStringList>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Rows are found by value, so their order is free, and refusals may share a string as CannotOpen
// and ReadFailed do.
struct RefusalText {
    tamzu::Refusal why;
    unsigned nStringId;
};

// Every refusal but None; the string table's text takes the arguments of the core's English one.
const RefusalText kRefusalTexts[] = {
    // clang-format off
    {tamzu::Refusal::CannotOpen,     res::kStrLoadReadFailed},
    {tamzu::Refusal::ReadFailed,     res::kStrLoadReadFailed},
    {tamzu::Refusal::NoDataChunk,    res::kStrLoadNoDataChunk},
    {tamzu::Refusal::DataHeaderCut,  res::kStrLoadDataHeaderCut},
    {tamzu::Refusal::BadChunkSize,   res::kStrLoadBadChunkSize},
    {tamzu::Refusal::BadLayout,      res::kStrLoadBadLayout},
    {tamzu::Refusal::SampleTooWide,  res::kStrLoadSampleTooWide},
    {tamzu::Refusal::BigEndian,      res::kStrLoadBigEndian},
    {tamzu::Refusal::OutOfMemory,    res::kStrOutOfMemory},
    {tamzu::Refusal::TooLongForView, res::kStrLoadTooLongForView},
    {tamzu::Refusal::Encoding,       res::kStrFormatEncoding},
    {tamzu::Refusal::IntegerWidth,   res::kStrFormatIntegerBits},
    {tamzu::Refusal::FloatWidth,     res::kStrFormatFloatBits},
    {tamzu::Refusal::G711Width,      res::kStrFormatG711Bits},
    {tamzu::Refusal::ValidBits,      res::kStrFormatValidBits},
    {tamzu::Refusal::Channels,       res::kStrFormatChannels},
    {tamzu::Refusal::ZeroRate,       res::kStrFormatZeroRate},
    {tamzu::Refusal::RateTooHigh,    res::kStrFormatRateTooHigh},
    {tamzu::Refusal::UnknownType,    res::kStrLoadUnknownType},
    // clang-format on
};

struct LooksText {
    tamzu::Looks looks;
    unsigned nStringId;
};

// A value without a row still gets a text, since LooksName falls back to the Unknown string.
const LooksText kLooksTexts[] = {
    // clang-format off
    {tamzu::Looks::Unknown,       res::kStrLooksUnknown},
    {tamzu::Looks::Empty,         res::kStrLooksEmpty},
    {tamzu::Looks::Text,          res::kStrLooksText},
    {tamzu::Looks::Mp4,           res::kStrLooksMp4},
    {tamzu::Looks::Mp3,           res::kStrLooksMp3},
    {tamzu::Looks::Ogg,           res::kStrLooksOgg},
    {tamzu::Looks::Flac,          res::kStrLooksFlac},
    {tamzu::Looks::Aiff,          res::kStrLooksAiff},
    {tamzu::Looks::Caf,           res::kStrLooksCaf},
    {tamzu::Looks::Riff,          res::kStrLooksRiff},
    {tamzu::Looks::BigEndianRiff, res::kStrLooksBigEndianRiff},
    {tamzu::Looks::Matroska,      res::kStrLooksMatroska},
    {tamzu::Looks::Pdf,           res::kStrLooksPdf},
    {tamzu::Looks::Image,         res::kStrLooksImage},
    {tamzu::Looks::Zip,           res::kStrLooksZip},
    {tamzu::Looks::Program,       res::kStrLooksProgram},
    // clang-format on
};

QString LooksName(tamzu::Looks looks) {
    for (const LooksText& row : kLooksTexts)
        if (row.looks == looks) return fw::LoadText(row.nStringId);
    return fw::LoadText(res::kStrLooksUnknown);
}

// The name of an encoding that is not PCM, for the user.
QString EncodingText(const tamzu::WaveHeader& h) {
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out an encoding added later.
    switch (tamzu::EncodingOf(h)) {
    case tamzu::Encoding::Adpcm:
        return fw::LoadText(res::kStrEncodingAdpcm);
    case tamzu::Encoding::MuLaw:
        return fw::LoadText(res::kStrEncodingMuLaw);
    case tamzu::Encoding::ALaw:
        return fw::LoadText(res::kStrEncodingALaw);
    case tamzu::Encoding::Float:
        return fw::LoadText(res::kStrEncodingFloat);
    case tamzu::Encoding::Gsm:
        return fw::LoadText(res::kStrEncodingGsm);
    case tamzu::Encoding::Mpeg:
        return fw::LoadText(res::kStrEncodingMpeg);
    case tamzu::Encoding::Pcm:
    case tamzu::Encoding::Other:
        break;
    }
    // Pcm and Other have no name here, so the effective format tag identifies the encoding
    // instead.
    return fw::LoadText(res::kStrEncodingTag).arg(tamzu::EffectiveTag(h));
}

// Why a file could not be opened to read it: what it is, when it is no regular file, or the
// system's reason.
QString CannotOpenReason(const tamzu::OpenFailure& why) {
    // KindText is empty for a regular file or an unknown kind; only then does the system's error
    // explain the failure.
    if (const QString kind = KindText(why.kind); !kind.isEmpty())
        return fw::LoadText(res::kStrLoadNotRegular).arg(kind);
    // An errno of 0 would read as success, so EIO stands in for it. strerror answers in the
    // locale's encoding, hence fromLocal8Bit.
    return fw::LoadText(res::kStrLoadCannotOpen)
        .arg(QString::fromLocal8Bit(std::strerror(why.nErrno != 0 ? why.nErrno : EIO)));
}

} // namespace

// The result is a string id only for a refusal that has a row, so callers rule out None before
// they load the text.
unsigned RefusalStringId(tamzu::Refusal why) {
    for (const RefusalText& row : kRefusalTexts)
        if (row.why == why) return row.nStringId;
    return 0;
}

QString RefusalReason(tamzu::Refusal why, const tamzu::WaveHeader& h) {
    std::string sArg1, sArg2;
    tamzu::RefusalArguments(why, h, sArg1, sArg2);
    // The encoding's name in the user's words rather than the core's.
    const bool bNamesEncoding = why == tamzu::Refusal::Encoding || why == tamzu::Refusal::G711Width;
    QString text = fw::LoadText(RefusalStringId(why));
    // Some texts take no argument; calling arg() on them would change nothing and log a warning.
    if (text.contains(QStringLiteral("%1")))
        text = text.arg(bNamesEncoding ? EncodingText(h) : QString::fromStdString(sArg1));
    if (text.contains(QStringLiteral("%1")))
        text = text.arg(QString::fromStdString(sArg2)); // %2, renumbered by arg()
    return text;
}

QString UnwritableReason(const tamzu::WaveHeader& h) {
    // CheckFormat judges the header alone, so a file can be found unwritable before a file name is
    // chosen.
    const tamzu::Refusal why = tamzu::CheckFormat(h);
    return why == tamzu::Refusal::None ? QString() : RefusalReason(why, h);
}

QString LoadReason(const tamzu::LoadResult& result) {
    switch (result.status) {
    case tamzu::LoadStatus::CannotOpen:
        return CannotOpenReason(result.openFailure);
    // Ok is no refusal; a caller that asks all the same gets the general read failure.
    case tamzu::LoadStatus::Ok:
    case tamzu::LoadStatus::ReadFailed:
        return fw::LoadText(res::kStrLoadReadFailed);
    // Handled apart from the other refusals because its argument comes from result.looks, which
    // RefusalReason, given only the header, cannot see.
    case tamzu::LoadStatus::UnknownType:
        return fw::LoadText(res::kStrLoadUnknownType).arg(LooksName(result.looks));
    default:
        return RefusalReason(tamzu::RefusalOf(result.status, result.header), result.header);
    }
}

QString LoadNotes(const tamzu::LoadResult& result) {
    const tamzu::WaveHeader& header = result.header;
    QStringList notes;
    // The number shown is the header's frame count, and this note comes before those on format and
    // metadata.
    if (header.bDataShort) notes << fw::LoadText(res::kStrLoadShortData).arg(header.nFrames);
    // Formats other than the classic ones are named, as the window shows them at their scale.
    if (!tamzu::LayoutOf(header).bClassic)
        notes << fw::LoadText(res::kStrLoadFormat)
                     .arg(QString::fromStdString(tamzu::FormatName(header)))
                     .arg(header.nChannels);
    if (const std::string sCarried = tamzu::MetadataSummary(result.metadata); !sCarried.empty())
        notes << fw::LoadText(res::kStrLoadMetadata).arg(QString::fromStdString(sCarried));
    if (const std::string sUnread = tamzu::UnreadableSummary(result.metadata); !sUnread.empty())
        notes << fw::LoadText(res::kStrLoadMetadataUnread).arg(QString::fromStdString(sUnread));
    // Joining an empty list gives an empty string, which is how the view knows there is no note.
    // Two spaces also separate the notes that the view appends.
    return notes.join(QStringLiteral("  "));
}

QString NaNNote(std::uint64_t nNaNs) {
    return nNaNs == 0 ? QString() : fw::LoadText(res::kStrLoadNaNs).arg(static_cast<qulonglong>(nNaNs));
}

QString ClipNotes(const std::vector<tamzu::ClipTally>& clips, const tamzu::WaveHeader& header) {
    // The channels are merged into one tally, so the note gives one count, one time and one pair
    // of peaks for the whole file.
    tamzu::ClipTally all;
    for (const tamzu::ClipTally& t : clips)
        tamzu::AddTally(all, t);
    if (all.nBeyond == 0) return {};
    const tamzu::SampleLayout l = tamzu::LayoutOf(header);
    const double dFullScale = tamzu::FullScale(l);
    // Peaks are given in dB relative to the format's full scale: a peak of twice full scale gives
    // 20 * log10(2), shown as "+6.0". A peak of zero has no logarithm and is written out as
    // "-inf".
    const auto db = [dFullScale](double dPeak) {
        return dPeak > 0.0 ? QString::asprintf("%+.1f", 20.0 * std::log10(dPeak / dFullScale))
                           : QStringLiteral("-inf");
    };
    // nFirstBeyond counts output frames, which run at twice the input's rate: at 44100 Hz, frame
    // 44100 lies at 44100 / 88200 = 0.5000 s. The cast to uint32_t keeps a rate with its top bit
    // set from counting as negative.
    const double dRate = 2.0 * static_cast<double>(static_cast<std::uint32_t>(header.nSampleRate));
    // The count fills the lowest marker; the time, the input peak and the output peak then fill
    // the next three, in that order.
    return fw::LoadText(l.encoding == tamzu::Encoding::Float ? res::kStrOverFacts : res::kStrClipFacts)
        .arg(all.nBeyond)
        .arg(QString::number(static_cast<double>(all.nFirstBeyond) / dRate, 'f', 4), db(all.dInPeak),
             db(all.dOutPeak));
}

QString KindText(tamzu::FileKind kind) {
    switch (kind) {
    case tamzu::FileKind::None:
    case tamzu::FileKind::Regular:
        return {};
    case tamzu::FileKind::Fifo:
        return fw::LoadText(res::kStrKindFifo);
    case tamzu::FileKind::Socket:
        return fw::LoadText(res::kStrKindSocket);
    case tamzu::FileKind::Directory:
        return fw::LoadText(res::kStrKindDirectory);
    // Other shares the device's text, so anything that is neither regular, FIFO, socket nor
    // directory is called a device.
    case tamzu::FileKind::Device:
    case tamzu::FileKind::Other:
        break;
    }
    return fw::LoadText(res::kStrKindDevice);
}

QString WriteKindReason(tamzu::FileKind kind) {
    // An empty kind is passed on as it is, which tells the caller that the save may go ahead.
    const QString text = KindText(kind);
    return text.isEmpty() ? text : fw::LoadText(res::kStrWriteNotRegular).arg(text);
}
