// The version record: 1.0.0.1, Japanese (0x0411) in the Unicode code page (0x04B0).
#include "res/Tables.h"

namespace res {

namespace {
// clang-format off
const fw::VersionString kVersionStrings[] = {
    {"CompanyName",      "Tamzu Project"},
    {"FileDescription",  "Tamzu MFC ｱﾌﾟﾘｹｰｼｮﾝ"},
    {"FileVersion",      "1, 0, 0, 1"},
    {"InternalName",     "Tamzu"},
    {"LegalCopyright",   "Copyright (C) 2026 Tamzu Project"},
    {"OriginalFilename", "Tamzu.EXE"},
    {"ProductName",      "Tamzu ｱﾌﾟﾘｹｰｼｮﾝ"},
    {"ProductVersion",   "1, 0, 0, 1"},
};
// clang-format on

const fw::VersionRes kVersion = {{1, 0, 0, 1}, {1, 0, 0, 1}, 0x0411, 0x04B0, kVersionStrings};
} // namespace

const fw::VersionRes& VersionRecord() {
    return kVersion;
}

} // namespace res
