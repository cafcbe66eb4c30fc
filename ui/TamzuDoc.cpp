#include "ui/TamzuDoc.h"

const fw::CClassRecord CTamzuDoc::kClass = fw::MakeClassRecord<CTamzuDoc>("CTamzuDoc", &fw::kDocumentClass);

int CTamzuDoc::OnNewDocument() {
    return fw::CDocument::OnNewDocument() ? 1 : 0;
}

void CTamzuDoc::Serialize(fw::CDocStream& ar) {
    // Storing or loading, there is nothing to write or read.
    (void)ar.IsStoring();
}

void CTamzuDoc::AssertValid() const {
    fw::CDocument::AssertValid();
}

void CTamzuDoc::Dump(std::ostream& os) const {
    fw::CDocument::Dump(os);
}
