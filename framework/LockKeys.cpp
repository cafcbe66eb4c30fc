/*
 * Chooses at run time how lock keys are read: from the X server's named keyboard indicators on the
 * xcb platform, elsewhere from a source that answers off for every key.
 */
#include "framework/LockKeys.h"

#include <QGuiApplication>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
// Xlib's macros (None, Bool, Status...) clash with Qt's names, so it comes last.
#include <X11/XKBlib.h>
#endif

namespace fw {

namespace {

class CNoLockKeys final : public ILockKeySource {
public:
    bool IsOn(LockKey) override { return false; }
};

#if QT_CONFIG(xcb)
class CX11LockKeys final : public ILockKeySource {
public:
    explicit CX11LockKeys(Display* pDisplay) : m_pDisplay(pDisplay) {
        static const char* const kNames[] = {"Kana", "Caps Lock", "Num Lock", "Scroll Lock"};
        // The names follow the order of LockKey, because IsOn uses the key's value as the index.
        // True looks up existing atoms without creating them, so an unknown name leaves 0.
        for (int i = 0; i < 4; ++i)
            m_atoms[i] = XInternAtom(m_pDisplay, kNames[i], True);
    }
    bool IsOn(LockKey key) override {
        const Atom atom = m_atoms[static_cast<int>(key)];
        if (atom == 0) return false; // the server has no such indicator
        int bOn = 0;
        if (!XkbGetNamedIndicator(m_pDisplay, atom, nullptr, &bOn, nullptr, nullptr)) return false;
        return bOn != 0;
    }

private:
    Display* m_pDisplay;
    Atom m_atoms[4] = {};
};
#endif

} // namespace

std::unique_ptr<ILockKeySource> MakeSystemLockKeySource() {
#if QT_CONFIG(xcb)
    // A build with xcb support can still run on another platform, so the platform is tested here
    // too.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto* pX11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (pX11 && pX11->display()) return std::make_unique<CX11LockKeys>(pX11->display());
    }
#endif
    return std::make_unique<CNoLockKeys>();
}

} // namespace fw
