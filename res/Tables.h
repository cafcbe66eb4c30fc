// The tables of the resource set, one function per kind (defined beside their data).
#pragma once

#include "framework/Resource.h"

namespace res {

// The copyright line of the About dialog, the version record and the introduction.
inline constexpr char kCopyright[] = "Copyright (C) 2026 Tamzu Project";

std::span<const fw::MenuRes> MenuTable();
std::span<const fw::AccelRes> AccelTable();
std::span<const fw::ToolBarRes> ToolBarTable();
std::span<const fw::StringRow> StringTable();
std::span<const fw::DlgRes> DialogTable();
std::span<const fw::IconRes> IconTable();
const fw::VersionRes& VersionRecord();

} // namespace res
