// The document: empty. Every piece of signal data lives in the view.
#pragma once

#include "framework/ClassRecord.h"
#include "framework/Document.h"

class CTamzuDoc : public fw::CDocument {
public:
    CTamzuDoc() = default;
    ~CTamzuDoc() override = default;

    static const fw::CClassRecord kClass;

    // The framework's renewal; 0 when it fails, else 1.
    int OnNewDocument() override;
    // Neither stores nor loads anything: the document has no file format.
    void Serialize(fw::CDocStream& ar) override;

    void AssertValid() const override;
    void Dump(std::ostream& os) const override;
};
