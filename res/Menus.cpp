// Menu 128 and accelerator table 128.
#include "res/ResourceIds.h"
#include "res/Tables.h"

#include <Qt>

namespace res {

namespace {
using enum fw::MenuKind;

// clang-format off
const fw::MenuRow kMenuMainRows[] = {
    {Popup,     0,                "Waveファイル(&W)"},
    {Item,      kCmdWaveLoad,     "Wave読み込み(&L)"},
    {Item,      kCmdWaveWrite,    "Wave書き込み(&S)"},
    {End,       0,                nullptr},
    {Popup,     0,                "描画(&B)"},
    {Item,      kCmdRange,        "レンジ(&R)"},
    {Item,      kCmdStartTime,    "開始時刻(&G)...\tCtrl+G"},
    {End,       0,                nullptr},
    {Popup,     0,                "印刷(&P)"},
    {Item,      kCmdPrint,        "印刷(&P)...\tCtrl+P"},
    {Item,      kCmdPrintPreview, "印刷ﾌﾟﾚﾋﾞｭｰ(&V)"},
    {Item,      kCmdPrintSetup,   "ﾌﾟﾘﾝﾀの設定(&R)..."},
    {Separator, 0,                nullptr},
    {Item,      kCmdAppExit,      "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)"},
    {End,       0,                nullptr},
    {Popup,     0,                "表示(&V)"},
    {Item,      kCmdToolBar,      "ﾂｰﾙ ﾊﾞｰ(&T)"},
    {Item,      kCmdStatusBar,    "ｽﾃｰﾀｽ ﾊﾞｰ(&S)"},
    {Separator, 0,                nullptr},
    {Item,      kCmdChannel,      "ﾁｬﾝﾈﾙ(&C)...\tCtrl+1..9"},
    {Item,      kCmdSpectrum,     "スペクトル(&F)\tCtrl+F"},
    {Separator, 0,                nullptr},
    {Item,      kCmdPlay,         "再生/停止(&P)\tSpace"},
    {Separator, 0,                nullptr},
    {Item,      kCmdPlayInput,    "入力を再生(&I)"},
    {Item,      kCmdPlayOutput,   "出力を再生(&O)"},
    {Item,      kCmdPlaySwitch,   "入力/出力の切り替え(&W)\tTab"},
    {End,       0,                nullptr},
    {Popup,     0,                "ﾍﾙﾌﾟ(&H)"},
    {Item,      kCmdAppAbout,     "Tamzu のﾊﾞｰｼﾞｮﾝ情報(&A)..."},
    {End,       0,                nullptr},
};
// clang-format on

const fw::MenuRes kMenus[] = {
    {kMainFrame, kMenuMainRows},
};

using fw::kAlt;
using fw::kCtrl;
using fw::kNoMod;
using fw::kShift;

// All by key, in the table's own order.
// clang-format off
const fw::AccelRow kAccelMainRows[] = {
    {kCtrl,  Qt::Key_N,         kCmdFileNew},
    {kCtrl,  Qt::Key_O,         kCmdFileOpen},
    {kCtrl,  Qt::Key_S,         kCmdFileSave},
    {kCtrl,  Qt::Key_P,         kCmdPrint},
    {kCtrl,  Qt::Key_Z,         kCmdEditUndo},
    {kCtrl,  Qt::Key_X,         kCmdEditCut},
    {kCtrl,  Qt::Key_C,         kCmdEditCopy},
    {kCtrl,  Qt::Key_V,         kCmdEditPaste},
    {kAlt,   Qt::Key_Backspace, kCmdEditUndo},
    {kShift, Qt::Key_Delete,    kCmdEditCut},
    {kCtrl,  Qt::Key_Insert,    kCmdEditCopy},
    {kShift, Qt::Key_Insert,    kCmdEditPaste},
    {kNoMod, Qt::Key_F6,        kCmdNextPane},
    {kShift, Qt::Key_F6,        kCmdPrevPane},
    {kCtrl,  Qt::Key_G,         kCmdStartTime},
    {kCtrl,  Qt::Key_F,         kCmdSpectrum},
    {kNoMod, Qt::Key_Space,     kCmdPlay},
    {kNoMod, Qt::Key_Tab,       kCmdPlaySwitch},
};
// clang-format on

const fw::AccelRes kAccels[] = {
    {kMainFrame, kAccelMainRows},
};

// Tool bar 128: 16 x 15 buttons, 0 for a separator. No window is ever made from it.
const fw::CmdId kToolBarMainButtons[] = {
    kCmdFileNew, kCmdFileOpen, kCmdFileSave, 0, kCmdEditCut, kCmdEditCopy, kCmdEditPaste, 0, kCmdPrint,
    0,           kCmdAppAbout,
};
// Keyed by the same number as the menu and the accelerator table, 128, so one id names the main
// frame's whole set. The button list has eleven entries, eight commands and three zeros, so a
// command's position in it is not its count among the real buttons: kCmdPrint is at index 8 but is
// the seventh command.
const fw::ToolBarRes kToolBars[] = {
    {kMainFrame, 16, 15, kToolBarMainButtons},
};
} // namespace

// The rows behind this are one flat list in which a Popup row opens a menu and the next End row
// closes it, so a popup added or removed must take its End with it.
std::span<const fw::MenuRes> MenuTable() {
    // The span only refers to the array, which has static storage: it stays valid while the
    // program runs, the caller frees nothing, and its length follows the initializer, one menu at
    // present.
    return kMenus;
}
// Shortcuts are written twice, as text after the tab in a menu row and as a key in these rows, so
// a changed key must be changed in both. Several keys may share a command: Ctrl+Z and
// Alt+Backspace both give kCmdEditUndo. The menu's Ctrl+1..9 has no row in this table.
std::span<const fw::AccelRes> AccelTable() {
    return kAccels;
}
std::span<const fw::ToolBarRes> ToolBarTable() {
    return kToolBars;
}

} // namespace res
