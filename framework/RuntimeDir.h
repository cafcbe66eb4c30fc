// A private runtime directory for Qt where the environment gives none (Qt warns without one).
#pragma once

#include <string>

namespace fw {

// When XDG_RUNTIME_DIR is unset or empty: makes TMPDIR (or /tmp)/<prefix>XXXXXX, 0700 as Qt wants
// a runtime directory to be, and sets XDG_RUNTIME_DIR to it; otherwise does nothing. The directory
// goes, with everything in it, when the object does, so it must outlive the QApplication.
class CPrivateRuntimeDir {
public:
    explicit CPrivateRuntimeDir(const char* pszPrefix);
    ~CPrivateRuntimeDir();
    CPrivateRuntimeDir(const CPrivateRuntimeDir&) = delete;
    CPrivateRuntimeDir& operator=(const CPrivateRuntimeDir&) = delete;

    // The directory made, or empty when none was needed or it could not be made.
    const std::string& Path() const { return m_sPath; }

private:
    std::string m_sPath;
};

} // namespace fw
