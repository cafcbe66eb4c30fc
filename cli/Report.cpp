#include "cli/Report.h"

#include "cli/Levels.h"
#include "wave/format/Format.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace cli {

namespace {

using json = nlohmann::ordered_json;

const char* StatusName(Outcome::Status status) {
    switch (status) {
    case Outcome::Status::Converted:
        return "converted";
    case Outcome::Status::Refused:
        return "refused";
    case Outcome::Status::Failed:
        break;
    }
    return "failed";
}

// A number of dB, or null for silence (JSON has no infinity).
json Decibels(double dDb) {
    return std::isfinite(dDb) ? json(dDb) : json(nullptr);
}

// A name as JSON holds it: bytes that are not UTF-8 become U+FFFD.
std::string Line(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The per_channel array's text, one channel's object at a time: a file of thousands of channels
// would take tens of MiB as one tree of values.
std::string Channels(const tamzu::StreamResult& r) {
    const bool bFloat = tamzu::LayoutOf(r.header).encoding == tamzu::Encoding::Float;
    const double dRate = OutputRate(r.header);
    std::string s = "[";
    for (std::size_t c = 0; c < r.channels.size(); ++c) {
        const tamzu::ClipTally& t = r.channels[c];
        const json first =
            t.nFirstBeyond >= 0 ? json(static_cast<double>(t.nFirstBeyond) / dRate) : json(nullptr);
        if (c > 0) s += ',';
        s += Line({
            {"channel", c + 1},
            {"peak_in_dbfs", Decibels(Dbfs(t.dInPeak, r.header))},
            {"peak_before_clip_dbfs", Decibels(Dbfs(t.dOutPeak, r.header))},
            {"clipped", bFloat ? 0 : t.nBeyond},
            {"first_clip_s", bFloat ? json(nullptr) : first},
            {"over_full_scale", bFloat ? t.nBeyond : 0},
            {"first_over_s", bFloat ? first : json(nullptr)},
            {"non_finite", t.nNonFinite},
        });
    }
    return s + "]";
}

} // namespace

std::string ReportLine(const Outcome& o, const Settings& settings) {
    const tamzu::StreamResult& r = o.r;
    json j = {{"input", o.sIn}, {"output", o.sOut}, {"status", StatusName(o.status)}};
    if (!o.ok()) j["reason"] = o.sReason;
    j["options"] = {{"gain_db", settings.dGainDb},
                    {"guard", settings.bGuard},
                    {"align", settings.rules.bAlign},
                    {"round", settings.rules.bRound},
                    {"no_metadata", settings.rules.bNoMetadata}};
    // What the header gave, once it was read; the counts once the conversion ran.
    if (o.ok() || r.write.has_value()) {
        const auto nRate = static_cast<std::uint32_t>(r.header.nSampleRate);
        j["format"] = tamzu::FormatName(r.header);
        j["channels"] = static_cast<std::uint16_t>(r.header.nChannels);
        j["rate_in"] = nRate;
        j["rate_out"] = 2 * static_cast<std::uint64_t>(nRate);
        j["frames_in"] = r.header.nFrames;
        j["frames_out"] = 2 * r.header.nFrames;
    }
    if (!o.ok()) return Line(j);
    j["gain_db"] = r.dGain == settings.rules.dGain ? settings.dGainDb : GainDb(r.dGain);
    json carried = json::array(), dropped = json::array();
    for (const tamzu::ChunkNote& note : r.metadata.notes) {
        if (note.fate == tamzu::ChunkFate::Copied || note.fate == tamzu::ChunkFate::Rescaled)
            carried.push_back(note.sName);
        else if (note.fate != tamzu::ChunkFate::Header)
            dropped.push_back(
                {{"chunk", note.sName},
                 {"reason",
                  note.fate == tamzu::ChunkFate::Unreadable ? "cannot be read: " + note.sWhat : note.sWhat}});
    }
    j["chunks_carried"] = carried;
    j["chunks_dropped"] = dropped;
    // The channels last, their array's text in the object's place.
    std::string s = Line(j);
    s.pop_back();
    return s + ",\"per_channel\":" + Channels(r) + "}";
}

std::string SkippedLine(const std::string& sIn, const std::string& sReason) {
    return Line({{"input", sIn}, {"status", "skipped"}, {"reason", sReason}});
}

bool ReportSink::Open(const std::string& sPath, bool bReplace, std::string& sReason) {
    m_bStdout = sPath == "-";
    if (!m_bStdout && m_file.Open(sPath, bReplace) != tamzu::FileStatus::Ok) {
        sReason = m_file.Error();
        return false;
    }
    m_bOpen = true;
    return true;
}

void ReportSink::Add(const std::string& sLine) {
    if (!m_bOpen) return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bStdout) {
        // A line at a time, so that a reader downstream follows the run.
        std::fprintf(stdout, "%s\n", sLine.c_str());
        std::fflush(stdout);
        return;
    }
    m_file.Write(sLine.data(), sLine.size());
    m_file.Write("\n", 1);
}

bool ReportSink::Close(std::string& sReason) {
    if (!m_bOpen || m_bStdout) return true;
    m_bOpen = false;
    if (m_file.Commit() == tamzu::FileStatus::Ok) return true;
    sReason = m_file.Error();
    return false;
}

} // namespace cli
