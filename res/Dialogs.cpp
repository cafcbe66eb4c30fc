// Dialog templates 100 (About), 130 (range), 131 (write error), 136 (channel) and 140 (start time),
// in dialog units.
#include "ProjectVersion.h"
#include "res/ResourceIds.h"
#include "res/Tables.h"

namespace res {

namespace {
using enum fw::CtlKind;
using namespace fw::style;
using project::kAboutVersionLine;

constexpr const char* kDlgFace = "ＭＳ Ｐゴシック";

// clang-format off
const fw::CtlRow kAboutControls[] = {
 // kind        id           text                                 x    y   cx   cy  style
    {StaticIcon, kCtlStatic, "128",                              11,  17,  20,  20, 0},
    {StaticText, kCtlStatic, kAboutVersionLine,                  40,  10, 119,   8, kNoPrefix | kGroup},
    {StaticText, kCtlStatic, kCopyright,                         40,  25, 119,   8, kGroup},
    {PushButton, kCtlOk,     "OK",                              178,   7,  50,  14, kDefault | kTabStop | kGroup},
};
// clang-format on

// clang-format off
const fw::CtlRow kRangeControls[] = {
 // kind        id               text                  x    y   cx   cy  style
    {PushButton, kCtlOk,          "OK",               122,  15,  50,  14, kDefault | kTabStop},
    {PushButton, kCtlCancel,      "ｷｬﾝｾﾙ",           122,  40,  50,  14, kTabStop},
    {StaticText, kCtlStatic,      "縦軸 max =",        18,  16,  45,  14, kLeft | kGroup},
    {StaticText, kCtlStatic,      "横軸 start point",  32,  37,  68,  12, kLeft | kGroup},
    // Wide enough for the full scale of 32-bit samples, 655360000, where the first 29 units cut it.
    {Edit,       kCtlMaxEdit,     "",                  69,  14,  49,  13, kBorder | kAutoHScroll | kTabStop},
    {Slider,     kCtlStartSlider, "Slider1",           16,  49,  88,  11, kHorz | kBothThumb | kNoTicks | kTabStop},
};
// clang-format on

// clang-format off
const fw::CtlRow kWriteErrorControls[] = {
 // kind        id          text                                                                    x    y  cx  cy  style
    {PushButton, kCtlOk,     "OK",                                                                 128, 21, 50, 14, kDefault | kTabStop},
    {StaticText, kCtlStatic, "書き込みに失敗しました。他のアプリケーションで使用中の可能性があります。",  21, 16, 91, 33, kLeft},
};
// clang-format on

// The field first, so that it has the focus with its text selected when the dialog opens.
// clang-format off
const fw::CtlRow kStartTimeControls[] = {
 // kind        id                 text                                x    y   cx   cy  style
    {Edit,       kCtlStartTimeEdit, "",                                 7,  20, 116,  13, kBorder | kAutoHScroll | kTabStop},
    {PushButton, kCtlOk,            "OK",                             130,   7,  50,  14, kDefault | kTabStop},
    {PushButton, kCtlCancel,        "ｷｬﾝｾﾙ",                         130,  24,  50,  14, kTabStop},
    {StaticText, kCtlStatic,        "開始時刻（秒 または h:mm:ss.sss）",   7,   8, 116,   9, kLeft | kGroup},
};
// clang-format on

// clang-format off
const fw::CtlRow kChannelControls[] = {
 // kind        id               text           x    y   cx   cy  style
    {PushButton, kCtlOk,          "OK",         92,   7,  50,  14, kDefault | kTabStop},
    {PushButton, kCtlCancel,      "ｷｬﾝｾﾙ",     92,  26,  50,  14, kTabStop},
    {StaticText, kCtlStatic,      "ﾁｬﾝﾈﾙ",     10,  10,  30,  12, kLeft | kGroup},
    {Edit,       kCtlChannelEdit, "",           44,   8,  36,  13, kBorder | kAutoHScroll | kTabStop},
};
// clang-format on

// clang-format off
const fw::DlgRes kDialogs[] = {
 // id              caption                 x  y   cx  cy  style                                        font      pt  controls
    {kDlgAbout,      "Tamzuのﾊﾞｰｼﾞｮﾝ情報",   0, 0, 235, 55, kPopup | kCaption | kSysMenu | kModalFrame, kDlgFace, 9, kAboutControls},
    {kDlgRange,      "レンジ",               0, 0, 187, 74, kPopup | kCaption | kSysMenu | kModalFrame, kDlgFace, 9, kRangeControls},
    {kDlgWriteError, "書き込みエラー",        0, 0, 187, 58, kPopup | kCaption | kSysMenu,               kDlgFace, 9, kWriteErrorControls},
    {kDlgStartTime,  "開始時刻",             0, 0, 187, 45, kPopup | kCaption | kSysMenu | kModalFrame, kDlgFace, 9, kStartTimeControls},
    {kDlgChannel,    "ﾁｬﾝﾈﾙ",                0, 0, 152, 47, kPopup | kCaption | kSysMenu | kModalFrame, kDlgFace, 9, kChannelControls},
};
// clang-format on
} // namespace

std::span<const fw::DlgRes> DialogTable() {
    return kDialogs;
}

} // namespace res
