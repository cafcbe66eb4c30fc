/*
 * Finds a fixed text by scanning a constant table for its identifier and decoding the match into a
 * new QString.
 */
#include "framework/Texts.h"

namespace fw {

namespace {
struct TextRow {
    FwText id;
    // Must be UTF-8, since FrameworkText decodes it as such.
    const char* pszText;
};

// clang-format off
const TextRow kTexts[] = {
    {FwText::EnterInteger,      "整数を入力してください。"},
    {FwText::Untitled,          "無題"},
    {FwText::PrinterSetupTitle, "ﾌﾟﾘﾝﾀの設定"},
    {FwText::PrinterName,       "ﾌﾟﾘﾝﾀ名(&N):"},
    {FwText::PaperSize,         "用紙ｻｲｽﾞ(&Z):"},
    {FwText::Orientation,       "印刷の向き"},
    {FwText::Portrait,          "縦(&O)"},
    {FwText::Landscape,         "横(&A)"},
    {FwText::PdfFile,           "PDF ファイル"},
    {FwText::Ok,                "OK"},
    {FwText::Cancel,            "ｷｬﾝｾﾙ"},
};
// clang-format on
} // namespace

QString FrameworkText(FwText id) {
    for (const TextRow& row : kTexts)
        if (row.id == id) return QString::fromUtf8(row.pszText);
    // An identifier without a row gives a null string, so a new FwText value needs a row too.
    return QString();
}

} // namespace fw
