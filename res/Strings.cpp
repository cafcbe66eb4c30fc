// The string table. A command's string is its status-line prompt, a line break, then its short name.
#include "res/ResourceIds.h"
#include "res/Tables.h"

namespace res {

namespace {
// clang-format off
const fw::StringRow kStrings[] = {
    {kStrDocument,        "Tamzu\n\nTamzu\n\n\nTamzu.Document\nTamzu Document"},
    {kStrAppTitle,        "Tamzu"},
    {kStrIdle,            "ﾚﾃﾞｨ"},
    {kCmdFileNew,         "新規にﾌｧｲﾙを作成\n新規ﾌｧｲﾙ"},
    {kCmdFileOpen,        "既存のﾌｧｲﾙを開く\n開く"},
    {kCmdFileClose,       "作業中のﾌｧｲﾙを閉じる\n閉じる"},
    {kCmdFileSave,        "作業中のﾌｧｲﾙを上書きして保存\n保存"},
    {kCmdFileSaveAs,      "作業中のﾌｧｲﾙを新しい名前で保存\n名前をつけて保存"},
    {kCmdPageSetup,       "印刷ｵﾌﾟｼｮﾝの変更\nﾍﾟｰｼﾞ ﾚｲｱｳﾄの設定"},
    {kCmdPrintSetup,      "ﾌﾟﾘﾝﾀ/印刷ｵﾌﾟｼｮﾝの変更\n印刷設定"},
    {kCmdPrint,           "作業中のﾌｧｲﾙを印刷\n印刷"},
    {kCmdPrintPreview,    "印刷ｲﾒｰｼﾞを表示\n印刷ﾌﾟﾚﾋﾞｭｰ"},
    {57616,               "指定のﾌｧｲﾙを開く"},
    {57617,               "指定のﾌｧｲﾙを開く"},
    {57618,               "指定のﾌｧｲﾙを開く"},
    {57619,               "指定のﾌｧｲﾙを開く"},
    {57620,               "指定のﾌｧｲﾙを開く"},
    {57621,               "指定のﾌｧｲﾙを開く"},
    {57622,               "指定のﾌｧｲﾙを開く"},
    {57623,               "指定のﾌｧｲﾙを開く"},
    {57624,               "指定のﾌｧｲﾙを開く"},
    {57625,               "指定のﾌｧｲﾙを開く"},
    {57626,               "指定のﾌｧｲﾙを開く"},
    {57627,               "指定のﾌｧｲﾙを開く"},
    {57628,               "指定のﾌｧｲﾙを開く"},
    {57629,               "指定のﾌｧｲﾙを開く"},
    {57630,               "指定のﾌｧｲﾙを開く"},
    {57631,               "指定のﾌｧｲﾙを開く"},
    {kCmdEditClear,       "選択範囲を消去\n消去"},
    {kCmdEditClearAll,    "すべて消去\nすべて消去"},
    {kCmdEditCopy,        "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\nｺﾋﾟｰ"},
    {kCmdEditCut,         "選択範囲を切り取ってｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\n切り取り"},
    {kCmdEditFind,        "指定した文字列の検索\n検索"},
    {kCmdEditPaste,       "ｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を貼り付け\n貼り付け"},
    {kCmdEditRepeat,      "直前に行った動作を繰り返す\n繰り返し"},
    {kCmdEditReplace,     "指定した文字列を他の文字列で置換\n置換"},
    {kCmdEditSelectAll,   "ﾌｧｲﾙ内のすべてを選択\nすべて選択"},
    {kCmdEditUndo,        "直前に行った動作を元に戻す\n元に戻す"},
    {kCmdEditRedo,        "直前に行った動作を繰り返す\n繰り返す"},
    {kCmdWindowSplit,     "作業中のｳｨﾝﾄﾞｳを分割\n分割"},
    {kCmdAppAbout,        "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示\nﾊﾞｰｼﾞｮﾝ情報"},
    {kCmdAppExit,         "ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示\n終了"},
    {kCmdNextPane,        "次のｳｨﾝﾄﾞｳに切り替える\n次のﾍﾟｲﾝ"},
    {kCmdPrevPane,        "前のｳｨﾝﾄﾞｳに切り替える\n前のﾍﾟｲﾝ"},
    {kStrIndicatorExt,    "EXT"},
    {kStrIndicatorCaps,   "CAP"},
    {kStrIndicatorNum,    "NUM"},
    {kStrIndicatorScroll, "SCRL"},
    {kStrIndicatorOvr,    "上書"},
    {kStrIndicatorRec,    "記録"},
    {kStrIndicatorKana,   "ｶﾅ"},
    {kCmdToolBar,         "ﾂｰﾙ ﾊﾞｰの 表示/非表示\nﾂｰﾙ ﾊﾞｰの表示切り替え"},
    {kCmdStatusBar,       "ｽﾃｰﾀｽ ﾊﾞｰの 表示/非表示\nｽﾃｰﾀｽ ﾊﾞｰの表示切り替え"},
    {kStrWindowSize,      "ｳｨﾝﾄﾞｳのｻｲｽﾞを変更"},
    {kStrWindowMove,      "ｳｨﾝﾄﾞｳの位置を変更"},
    {kStrWindowMinimize,  "ｳｨﾝﾄﾞｳを最小化する"},
    {kStrWindowMaximize,  "ｳｨﾝﾄﾞｳを最大化する"},
    {kStrWindowNext,      "次のｳｨﾝﾄﾞｳに切り替える"},
    {kStrWindowPrev,      "前のｳｨﾝﾄﾞｳに切り替える"},
    {kStrWindowClose,     "作業中のｳｨﾝﾄﾞｳを閉じ、変更したﾌｧｲﾙの保存を指示"},
    {kStrWindowRestore,   "ｳｨﾝﾄﾞｳを通常のｻｲｽﾞに戻す"},
    {kStrTaskList,        "ｱﾌﾟﾘｹｰｼｮﾝの切り替え"},
    {kCmdPreviewClose,    "印刷ﾌﾟﾚﾋﾞｭｰ ﾓｰﾄﾞの終わり\nﾌﾟﾚﾋﾞｭｰのｷｬﾝｾﾙ"},
    // The view's messages: why a file was refused or a write failed, and notes for the status line.
    {kStrLoadReadFailed,    "ファイルを読み込めませんでした。"},
    {kStrLoadNoDataChunk,   "データチャンクが見つかりません。"},
    {kStrLoadBadChunkSize,  "チャンクのサイズが不正です。"},
    {kStrLoadBadLayout,     "チャンネル数またはサンプルのビット数が不正です。"},
    {kStrLoadSampleTooWide, "サンプルのビット数が大きすぎます（64ビットまで）。"},
    {kStrLoadDataTooLarge,  "データサイズが大きすぎます（2GiB以上）。"},
    {kStrOutOfMemory,       "メモリが足りません。"},
    {kStrLoadShortData,     "データが %1 ﾌﾚｰﾑ不足しています（無音として扱います）"},
    {kStrWriteTooLarge,     "出力データが大きすぎます（4GiB以上）。"},
    {kStrComputing,         "計算中... %1%"},
};
// clang-format on
} // namespace

// Rows are not in ascending order of number: the view's messages, from 1000 up, follow
// kCmdPreviewClose, 61445, so a lookup must not rely on sorted rows. The sixteen rows 57616 to
// 57631 cover kCmdRecentFirst to kCmdRecentLast; they share one prompt and hold no line break,
// hence no short name. The document string has six line breaks that part seven fields, the second,
// fourth and fifth of them empty, so dropping a break, even where two stand together, would shift
// the fields after it.
std::span<const fw::StringRow> StringTable() {
    // The compiler counts the rows when the array turns into a span, so a new row needs no change
    // here. The span only refers to the rows; AppResources keeps it in a static set, which works
    // because kStrings has static storage too. Texts with %1 are patterns, not finished lines:
    // with 40 put in, "計算中... %1%" reads "計算中... 40%", the last sign being plain text. Keep the
    // marker when rewording such a row, or the number has nowhere to go.
    return kStrings;
}

} // namespace res
