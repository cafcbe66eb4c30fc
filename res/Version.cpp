// The version record: the project's version, Japanese (0x0411) in the Unicode code page (0x04B0).
#include "ProjectVersion.h"
#include "res/Tables.h"

namespace res {

namespace {
using project::kVersionCommas;
using project::kVersionParts;

// clang-format off
const fw::VersionString kVersionStrings[] = {
    {"CompanyName",      "Tamzu Project"},
    {"FileDescription",  "Tamzu MFC ｱﾌﾟﾘｹｰｼｮﾝ"},
    {"FileVersion",      kVersionCommas},
    {"InternalName",     "Tamzu"},
    {"LegalCopyright",   kCopyright},
    {"OriginalFilename", "Tamzu.EXE"},
    {"ProductName",      "Tamzu ｱﾌﾟﾘｹｰｼｮﾝ"},
    {"ProductVersion",   kVersionCommas},
};
// clang-format on

const fw::VersionRes kVersion = {{kVersionParts[0], kVersionParts[1], kVersionParts[2], kVersionParts[3]},
                                 {kVersionParts[0], kVersionParts[1], kVersionParts[2], kVersionParts[3]},
                                 0x0411,
                                 0x04B0,
                                 kVersionStrings};
} // namespace

const fw::VersionRes& VersionRecord() {
    return kVersion;
}

} // namespace res
