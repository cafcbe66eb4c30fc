// Icons 128 (the application's) and 129 (the document's), each 32 x 32 and 16 x 16, 16 colours.
// The pictures are the XPM files beside this one, which are also installed for the desktop.
#include "res/ResourceIds.h"
#include "res/Tables.h"

#include "res/icons/tamzu-16.xpm"
#include "res/icons/tamzu-32.xpm"
#include "res/icons/tamzudoc-16.xpm"
#include "res/icons/tamzudoc-32.xpm"

namespace res {

namespace {
// clang-format off
const fw::IconRes kIcons[] = {
    {kMainFrame, tamzu_32_xpm,    tamzu_16_xpm},
    {kDocIcon,   tamzudoc_32_xpm, tamzudoc_16_xpm},
};
// clang-format on
} // namespace

std::span<const fw::IconRes> IconTable() {
    return kIcons;
}

} // namespace res
