// Resource numbers of the application. A command's number is also the number of its string (the
// status-line prompt) and of its menu item and accelerator; a string's number is its id.
#pragma once

#include "framework/CmdTarget.h"
#include "framework/Resource.h"
#include "framework/StatusBar.h"
#include "framework/WinApp.h"

namespace res {

// Resource set 128: menu, accelerators, icon, document string and tool bar of the main frame.
inline constexpr int kMainFrame = 128;
inline constexpr int kDocIcon = 129;

// Dialog templates and their controls.
inline constexpr int kDlgAbout = 100;
inline constexpr int kDlgRange = 130;
inline constexpr int kDlgWriteError = 131;
inline constexpr int kDlgChannel = 136;
inline constexpr int kDlgStartTime = 140;
inline constexpr int kCtlOk = fw::kIdOk;
inline constexpr int kCtlCancel = fw::kIdCancel;
inline constexpr int kCtlStatic = fw::kNoCtlId;
inline constexpr int kCtlMaxEdit = 1000;       // range dialog: vertical full scale
inline constexpr int kCtlStartSlider = 1001;   // range dialog: horizontal start point
inline constexpr int kCtlStartTimeEdit = 1010; // start-time dialog: the time typed
inline constexpr int kCtlChannelEdit = 1011;   // channel dialog: the channel shown, from 1

// Commands.
enum : fw::CmdId {
    kCmdWaveLoad = 32771,
    kCmdWaveWrite = 32772,
    kCmdRange = 32773,
    kCmdStartTime = 32780,  // the start-time dialog
    kCmdChannel = 32781,    // the channel dialog
    kCmdSpectrum = 32790,   // the spectrum panels in place of the waveform's, and back
    kCmdPlay = 32800,       // play or stop what was played last (the input at first)
    kCmdPlayInput = 32801,  // play the input from the start point
    kCmdPlayOutput = 32802, // play the output from the start point
    kCmdPlaySwitch = 32803, // the other of the two, at the same moment of the recording
    kCmdFileNew = fw::kCmdFileNew,
    kCmdFileOpen = fw::kCmdFileOpen,
    kCmdFileClose = 57602,
    kCmdFileSave = 57603,
    kCmdFileSaveAs = 57604,
    kCmdPageSetup = 57605,
    kCmdPrintSetup = fw::kCmdPrintSetup,
    kCmdPrint = 57607,
    kCmdPrintDirect = 57608,
    kCmdPrintPreview = 57609,
    kCmdRecentFirst = 57616, // 57616 to 57631: the sixteen recent-file slots
    kCmdRecentLast = 57631,
    kCmdEditClear = 57632,
    kCmdEditClearAll = 57633,
    kCmdEditCopy = 57634,
    kCmdEditCut = 57635,
    kCmdEditFind = 57636,
    kCmdEditPaste = 57637,
    kCmdEditRepeat = 57640,
    kCmdEditReplace = 57641,
    kCmdEditSelectAll = 57642,
    kCmdEditUndo = 57643,
    kCmdEditRedo = 57644,
    kCmdWindowSplit = 57653,
    kCmdAppAbout = 57664,
    kCmdAppExit = fw::kCmdAppExit,
    kCmdNextPane = 57680,
    kCmdPrevPane = 57681,
    kCmdToolBar = 59392,
    kCmdStatusBar = 59393,
    kCmdPreviewClose = 61445,
};

// Strings that are not command prompts.
enum : unsigned {
    kStrDocument = 128, // the document string of resource set 128
    kStrAppTitle = fw::kStrAppTitle,
    kStrIdle = fw::kStrIdle,
    kStrIndicatorExt = fw::kIndicatorExt,
    kStrIndicatorCaps = fw::kIndicatorCaps,
    kStrIndicatorNum = fw::kIndicatorNum,
    kStrIndicatorScroll = fw::kIndicatorScroll,
    kStrIndicatorOvr = fw::kIndicatorOvr,
    kStrIndicatorRec = fw::kIndicatorRec,
    kStrIndicatorKana = fw::kIndicatorKana,
    kStrWindowSize = 61184,
    kStrWindowMove = 61185,
    kStrWindowMinimize = 61186,
    kStrWindowMaximize = 61187,
    kStrWindowNext = 61188,
    kStrWindowPrev = 61189,
    kStrWindowClose = 61190,
    kStrWindowRestore = 61202,
    kStrTaskList = 61203,
};

// The view's own messages, in a range of their own clear of commands and the framework's strings.
// "%1" stands for the number that the text carries.
enum : unsigned {
    kStrLoadReadFailed = 1000,
    kStrLoadNoDataChunk = 1001,
    kStrLoadBadChunkSize = 1002,
    kStrLoadBadLayout = 1003,
    kStrLoadSampleTooWide = 1004,
    kStrOutOfMemory = 1006,
    kStrLoadShortData = 1007, // frames read
    kStrWriteTooLarge = 1008,
    kStrComputing = 1009,         // percent done
    kStrFormatEncoding = 1011,    // the encoding's name
    kStrFormatIntegerBits = 1012, // bits per sample
    kStrFormatChannels = 1013,    // channel count
    kStrFormatZeroRate = 1014,
    kStrFormatRateTooHigh = 1015,
    kStrEncodingAdpcm = 1016,
    kStrEncodingMuLaw = 1017,
    kStrEncodingALaw = 1018,
    kStrEncodingFloat = 1019,
    kStrEncodingGsm = 1020,
    kStrEncodingMpeg = 1021,
    kStrEncodingTag = 1022, // format tag
    kStrLoadBigEndian = 1023,
    kStrLoadTooLongForView = 1024,
    kStrFormatFloatBits = 1025, // bits per sample
    kStrFormatG711Bits = 1026,  // the encoding's name, bits per sample
    kStrFormatValidBits = 1027, // valid bits, container bits
    kStrLoadFormat = 1028,      // the format's name, channel count
    kStrWriteSourceChanged = 1029,
    kStrLoadDataHeaderCut = 1030,
    kStrViewFileChanged = 1031,
    kStrSaving = 1032, // percent written
    kStrSaveCancel = 1033,
    kStrWritten = 1034,           // the file's name
    kStrWriteFailedReason = 1035, // the file's name, the step and the system's reason
    kStrLoadNaNs = 1036,          // NaN samples
    kStrSaveCancelled = 1037,
    kStrStartTimeRefused = 1038,
    kStrChannelRange = 1040, // the channel count
    // Playback, in the status line.
    kStrPlayNoDevice = 1600,
    kStrPlayingInput = 1601,  // the time heard
    kStrPlayingOutput = 1602, // the time heard
    kStrPlayStopped = 1603,   // the time heard last
    kStrPlayConverted = 1604, // the stream's format, the device's
    kStrPlayFailed = 1605,
    // Files that are not regular files, and files that cannot be opened.
    kStrLoadNotRegular = 1200,  // what the file is
    kStrWriteNotRegular = 1201, // what the file is
    kStrLoadCannotOpen = 1202,  // the system's reason
    kStrKindFifo = 1203,
    kStrKindDevice = 1204,
    kStrKindSocket = 1205,
    kStrKindDirectory = 1206,
    // What the filter did to the sound, after the computation and after a save.
    kStrClipFacts = 1300, // samples clipped, the first one's time, the peaks in and before the clip
    kStrOverFacts = 1301, // float: samples over full scale, the first one's time, the peaks in and out
    // The metadata that a load found and a save carries.
    kStrLoadMetadata = 1310,       // the chunks, "bext, INFO, cue ×3, smpl"
    kStrLoadMetadataUnread = 1311, // the chunks that cannot be read, "cue, smpl"
};

// The view's picture: the introduction before a load, and the panels' titles.
enum : unsigned {
    kStrIntroName = 1100,
    kStrIntroPurpose = 1101,
    kStrIntroRates = 1102,
    kStrIntroHowTo = 1103,
    kStrIntroCopyright = 1104,
    kStrPanelInput = 1105,
    kStrPanelInterpolated = 1106,
    kStrPanelOutput = 1107,
    // The spectrum panels' titles, and the status line's note of the filter under the mouse.
    kStrSpectrumInput = 1400,
    kStrSpectrumInterpolated = 1401,
    kStrSpectrumOutput = 1402,
    kStrFilterAt = 1403, // the frequency, the filter's gain there in dB
};

// Files in containers other than wave: what a file that no reader takes looks like, and the notes
// of a load or a save of the others.
enum : unsigned {
    kStrLoadUnknownType = 1500, // %1: one of the looks below
    kStrLooksUnknown = 1501,
    kStrLooksEmpty = 1502,
    kStrLooksText = 1503,
    kStrLooksMp4 = 1504,
    kStrLooksMp3 = 1505,
    kStrLooksOgg = 1506,
    kStrLooksFlac = 1507,
    kStrLooksAiff = 1508,
    kStrLooksCaf = 1509,
    kStrLooksRiff = 1510,
    kStrLooksBigEndianRiff = 1511,
    kStrLooksMatroska = 1512,
    kStrLooksPdf = 1513,
    kStrLooksImage = 1514,
    kStrLooksZip = 1515,
    kStrLooksProgram = 1516,
    kStrSaveLossyAsFloat = 1517, // %1: the loaded file's container
    kStrLoadContainer = 1518,    // %1: the loaded file's container
};

// The status bar's own panes besides the status line and the lock keys; each string sizes its pane.
enum : unsigned {
    kStrIndicatorSpan = 1900, // where the input panel is: its span and the file's length
};

// The application's own texts for the framework's dialogs.
enum : unsigned {
    kStrWaveFilter = 1800, // the open dialog's filters, "name|pattern|...||"
};

} // namespace res
