// The application's resource set: menu, accelerators, string table, dialog templates, icons, tool
// bar and version record, as tables for the framework's lookups.
#pragma once

#include "framework/Resource.h"

namespace res {

const fw::ResourceSet& AppResources();

// Commands that the menu, accelerators or tool bar name but that no command table answers, on
// purpose: 57603 (Ctrl+S, a document that holds nothing has nothing to save), the edit keys, the
// pane keys and the tool-bar item with no tool bar behind it.
std::span<const fw::CmdId> UnhandledCommands();

} // namespace res
