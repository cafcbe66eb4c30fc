// The state of the keyboard's lock keys, for the status bar's indicator panes. The source is an
// interface so that tests can drive the panes.
#pragma once

#include <memory>

namespace fw {

enum class LockKey { Kana, Caps, Num, Scroll };

class ILockKeySource {
public:
    virtual ~ILockKeySource() = default;
    virtual bool IsOn(LockKey key) = 0;
};

// The desktop's lock state: the X keyboard extension's named indicators on the xcb platform;
// elsewhere (Wayland, offscreen) a source that reads every lock as off.
std::unique_ptr<ILockKeySource> MakeSystemLockKeySource();

} // namespace fw
