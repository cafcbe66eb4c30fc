/*
 * Supplies a temporary XDG_RUNTIME_DIR for the life of one object and undoes it afterwards.
 */
#include "framework/RuntimeDir.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fw {

CPrivateRuntimeDir::CPrivateRuntimeDir(const char* pszPrefix) {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    const char* pszTmp = std::getenv("TMPDIR");
    std::string pattern = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/" + pszPrefix + "XXXXXX";
    // Replaces the six X characters in place, so the pattern must be a writable string.
    if (!mkdtemp(pattern.data())) return;
    // Set on success only; the destructor takes an empty path as nothing to undo.
    m_sPath = pattern;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_sPath));
}

CPrivateRuntimeDir::~CPrivateRuntimeDir() {
    if (m_sPath.empty()) return;
    qunsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::remove_all(m_sPath, ec);
}

} // namespace fw
