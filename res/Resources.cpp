/*
 * Collects the separate tables into one shared set, built on the first call and handed out by
 * reference.
 */
#include "res/Resources.h"

#include "res/ResourceIds.h"
#include "res/Tables.h"

namespace res {

const fw::ResourceSet& AppResources() {
    // The version record goes in by address, so it must stay a static object.
    static const fw::ResourceSet kSet{MenuTable(), AccelTable(),   StringTable(),   DialogTable(),
                                      IconTable(), ToolBarTable(), &VersionRecord()};
    return kSet;
}

std::span<const fw::CmdId> UnhandledCommands() {
    static const fw::CmdId kIds[] = {
        kCmdFileSave, kCmdEditCopy, kCmdEditCut,  kCmdEditPaste,
        kCmdEditUndo, kCmdNextPane, kCmdPrevPane, kCmdToolBar,
    };
    return kIds;
}

} // namespace res
