#include "ui/WaveSave.h"

#include "framework/FrameServices.h"
#include "framework/Resource.h"
#include "res/ResourceIds.h"
#include "ui/DlgWrErr.h"
#include "ui/FileNames.h"
#include "ui/Progress.h"
#include "ui/Reasons.h"
#include "wave/base/InputFile.h"
#include "wave/stream/Stream.h"

#include <QFileInfo>
#include <QWidget>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

CWaveSave::CWaveSave(tamzu::CWaveState& state, tamzu::WaveSource& source, fw::IFrameServices* pFrame,
                     QWidget* pView, std::function<bool()> compute)
    : m_state(state), m_source(source), m_pFrame(pFrame), m_pView(pView), m_compute(std::move(compute)) {}

namespace {

// Whether the name asks for a container other than wave, which the converter's stream writes.
bool NamesContainer(const std::string& path) {
    const tamzu::Container c = tamzu::ContainerOfName(path);
    return c != tamzu::Container::Wave && c != tamzu::Container::Other;
}

} // namespace

bool CWaveSave::RefuseUnwritable() {
    const QString reason = UnwritableReason(tamzu::HeaderOf(m_state));
    if (reason.isEmpty()) return false;
    ShowText(reason);
    return true;
}

void CWaveSave::WriteTo(const QString& path, bool bReplace) {
    tamzu::WriteStatus status = tamzu::WriteStatus::OutOfMemory;
    bool bCancelled = false;
    std::string sReason;
    try {
        const bool bLoaded = m_state.m_bLoaded == 1;
        if (bLoaded && RefuseUnwritable()) return;
        // A FIFO would hold the window until a reader came, a device would take the file: neither is
        // opened. A name that becomes one meanwhile is refused by the write itself.
        const std::string sPath = BytesOfName(path);
        if (const QString why = bLoaded ? WriteKindReason(tamzu::KindOf(sPath)) : QString(); !why.isEmpty()) {
            ShowText(ShownName(QFileInfo(path).fileName()) + u'\n' + why);
            return;
        }
        if (bLoaded && m_source.HoldsFileOpen())
            // What the panels showed must still be there to be written.
            status = m_source.Changed() ? tamzu::WriteStatus::SourceChanged
                                        : StreamTo(sPath, bReplace, bCancelled, sReason);
        else if (bLoaded && (!tamzu::LayoutOf(tamzu::HeaderOf(m_state)).bClassic ||
                             m_source.LoadedContainer() != tamzu::Container::Wave || NamesContainer(sPath)))
            status = StreamTo(sPath, bReplace, bCancelled, sReason);
        // The writer would compute too, but without the progress in the status line.
        else if (!m_source.SignalsPending(m_state) || m_compute()) {
            m_clips = m_source.ClipFacts();
            status = tamzu::WriteWaveFile(sPath, m_state, bReplace, true, &sReason);
        }
    } catch (const std::bad_alloc&) {
        status = tamzu::WriteStatus::OutOfMemory;
    } catch (const std::exception&) {
        status = tamzu::WriteStatus::WriteFailed;
    }
    if (bCancelled) { // the user's choice, with nothing written
        SetStatusText(fw::LoadText(res::kStrSaveCancelled));
        return;
    }
    Report(status, path, sReason);
}

tamzu::WriteStatus CWaveSave::StreamTo(const std::string& path, bool bReplace, bool& bCancelled,
                                       std::string& sWriteReason) {
    tamzu::SourceCheck check(m_source);
    bool bChanged = false;    // the file changed while the save ran
    bool bUserCancel = false; // the user's Cancel, also while the check waited
    tamzu::StreamResult r;
    {
        const CSaveProgress progress(m_pView->window());
        const auto cancelled = [&] {
            bChanged = bChanged || check.NameChanged();
            bUserCancel = bUserCancel || progress.Cancelled()();
            return bChanged || bUserCancel;
        };
        r = tamzu::ConvertStream(m_source.LoadedPath(), path, {}, progress.Fn(), bReplace, cancelled, {},
                                 check.Hooks([&] { return !cancelled(); }));
    }
    if (bChanged) return tamzu::WriteStatus::SourceChanged;
    bCancelled = bUserCancel || r.bCancelled;
    if (bCancelled) return tamzu::WriteStatus::WriteFailed;
    m_clips = r.channels;
    if (r.load != tamzu::LoadStatus::Ok) return tamzu::WriteStatus::SourceChanged;
    sWriteReason = r.sReason;
    if (r.write == tamzu::WriteStatus::Ok) {
        tamzu::OutputHeader out;
        if (tamzu::MakeOutputHeader(check.Header(), out) == tamzu::WriteStatus::Ok)
            tamzu::SetOutputSizes(out, m_state);
    }
    return r.write.value_or(tamzu::WriteStatus::WriteFailed);
}

void CWaveSave::Report(tamzu::WriteStatus status, const QString& path, std::string sReason) {
    switch (status) {
    case tamzu::WriteStatus::Ok: {
        const QString written = fw::LoadText(res::kStrWritten).arg(ShownName(QFileInfo(path).fileName()));
        QString text = written;
        // A lossy input is never written lossy: what it became is said.
        const tamzu::Container target = tamzu::ContainerOfName(BytesOfName(path));
        if (m_source.LoadedLossy() && (target == tamzu::Container::Wave || target == tamzu::Container::Other))
            text += QStringLiteral("  ") +
                    fw::LoadText(res::kStrSaveLossyAsFloat)
                        .arg(QString::fromLatin1(tamzu::ContainerName(m_source.LoadedContainer())));
        if (const QString clips = ClipNotes(m_clips, tamzu::HeaderOf(m_state)); !clips.isEmpty())
            text += QStringLiteral("  ") + clips;
        SetStatusText(text);
        return;
    }
    case tamzu::WriteStatus::NotLoaded:
        return;
    case tamzu::WriteStatus::CannotOpen:
    case tamzu::WriteStatus::WriteFailed: {
        // A write that fails once the file is open is reported as well; no partial file is left.
        CDlgWrErr dlg;
        (void)dlg.DoModal();
        // The dialog blames no one in particular: the reason is said where it stays readable.
        if (sReason.empty()) sReason = tamzu::WriteStatusText(status);
        std::fprintf(stderr, "tamzu: %s: %s\n", BytesOfName(path).c_str(), sReason.c_str());
        SetStatusText(fw::LoadText(res::kStrWriteFailedReason)
                          .arg(ShownName(QFileInfo(path).fileName()), QString::fromLocal8Bit(sReason)));
        return;
    }
    case tamzu::WriteStatus::BadFormat:
        (void)RefuseUnwritable();
        return;
    case tamzu::WriteStatus::TooLarge:
        ShowReason(res::kStrWriteTooLarge);
        return;
    case tamzu::WriteStatus::OutOfMemory:
        ShowReason(res::kStrOutOfMemory);
        return;
    case tamzu::WriteStatus::SourceChanged:
        ShowReason(res::kStrWriteSourceChanged);
        return;
    }
}

void CWaveSave::SetStatusText(const QString& text) {
    if (m_pFrame != nullptr) m_pFrame->SetMessageText(text);
}

void CWaveSave::ShowText(const QString& text) {
    if (m_pFrame != nullptr) m_pFrame->ShowMessage(text);
}

void CWaveSave::ShowReason(unsigned nStringId) {
    if (m_pFrame != nullptr) m_pFrame->ShowStringMessage(nStringId);
}
