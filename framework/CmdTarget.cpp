#include "framework/CmdTarget.h"

#include <ostream>

namespace fw {

// A bare command target holds no state that could be inconsistent.
void CCmdTarget::AssertValid() const {}

void CCmdTarget::Dump(std::ostream& os) const {
    os << "command target at " << static_cast<const void*>(this) << '\n';
}

} // namespace fw
