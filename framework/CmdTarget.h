// Command targets: each class that answers commands keeps a static table of {number, handler}.
// The router offers a command to the active view, the document, the frame and the application in
// turn; the first target whose table holds the number runs its handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace fw {

using CmdId = std::uint16_t;

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    // Runs this target's handler for nID and returns true, or returns false: not mine.
    virtual bool OnCmdMsg(CmdId nID) { return (void)nID, false; }
    // Whether OnCmdMsg would handle nID (for enabling menu items and for table checks).
    virtual bool HasCmd(CmdId nID) const { return (void)nID, false; }
    // Whether a command this target handles can run now; its menu item is disabled while it cannot.
    virtual bool CmdEnabled(CmdId nID) const { return (void)nID, true; }

    // Debug diagnostics: a validity check and a dump of the object's state (CmdTarget.cpp).
    virtual void AssertValid() const;
    virtual void Dump(std::ostream& os) const;
};

template <class T> struct CmdEntry {
    CmdId nID;
    void (T::*pfn)();
};

// Runs the handler that table holds for nID on pTarget; false when the table has none.
template <class T, std::size_t N> bool DispatchCmd(T* pTarget, const CmdEntry<T> (&table)[N], CmdId nID) {
    for (const CmdEntry<T>& e : table) {
        if (e.nID == nID) {
            (pTarget->*e.pfn)();
            return true;
        }
    }
    return false;
}

template <class T, std::size_t N> bool TableHas(const CmdEntry<T> (&table)[N], CmdId nID) {
    for (const CmdEntry<T>& e : table)
        if (e.nID == nID) return true;
    return false;
}

} // namespace fw
