/*
 * Defines the framework's three base records, which have neither a factory nor a base.
 */
#include "framework/ClassRecord.h"

namespace fw {

const CClassRecord kDocumentClass{"CDocument", nullptr, nullptr};
const CClassRecord kFrameClass{"CFrameWindow", nullptr, nullptr};
const CClassRecord kViewClass{"CView", nullptr, nullptr};

} // namespace fw
