// The error texts. Each comment names the arguments the engine passes, in order.
#include "tools/vornikc/catalogue.h"

namespace vornikc {
namespace {

// Each row holds a code, its Japanese text and its English text, with rows in ascending code
// order. The conversions in each text must match, in number and order, the arguments the engine
// passes for that code, in both languages. Several codes share one text, such as 101281 to 101284
// and 101296 to 101298.
constexpr CatalogueEntry kEntries[] = {
    // The engine shows its own text for the library licence notice.
    {100000, "■ライセンスについて", "License information"},
    {100010, "メモリ不足です。", "Out of memory."},
    // file name
    {100030, "[%s]\n画像または音声として扱えない種類のファイルです。",
     "[%s]\nThis kind of file cannot be used as an image or a sound."},
    {100070, "BMP ファイルではありません。", "Not a BMP file."},
    {100080, "BMP ファイルの画素データの位置が不正です。", "The BMP pixel data offset is invalid."},
    {100090, "圧縮された 4 ビット・8 ビットの BMP には対応していません。",
     "Compressed 4-bit and 8-bit BMP files are not supported."},
    // file name
    {100091, "[%s]\n画像の幅または高さが 8192 を超えています。",
     "[%s]\nThe image is wider or taller than 8192 pixels."},
    {100092, "高さが負の BMP には対応していません。",
     "BMP files with a negative height are not supported."},
    {100200, "PNG ファイルを読み込めませんでした。", "The PNG file could not be read."},
    {100210, "JPEG ファイルを展開できませんでした。", "The JPEG file could not be decoded."},
    {100215, "GIF ファイルを展開できませんでした。", "The GIF file could not be decoded."},
    // file name
    {100220, "[%s]\nPSD ファイルには対応していません。", "[%s]\nPSD files are not supported."},
    // the missing path segment
    {100230, "パスの途中の[%s]が存在しません。", "The path segment [%s] does not exist."},
    {100240, "新しく作る項目には order (順番) の指定が必要です。",
     "A new item needs an order key (order)."},
    // the path
    {100242, "[%s]\n名前に空白が含まれています。", "[%s]\nThe name contains a space."},
    {100243, "画像の幅と高さは両方指定してください。", "Give both the width and the height."},
    // command, item name
    {100260, "%s: 新しいメニュー項目[%s]には caption の指定が必要です。",
     "%s: the new menu item [%s] needs a caption."},
    // layer, width, height, mask layer, width, height
    {100310, "レイヤ[%s](%lld x %lld)とマスクレイヤ[%s](%lld x %lld)のサイズが異なります。",
     "The layer [%s] (%lld x %lld) and its mask layer [%s] (%lld x %lld) differ in size."},
    // command, parameter, value, minimum, maximum
    {101000, "%s の %s に指定した値 %lld は範囲外です。\n(%lld ～ %lld)",
     "%s: %s = %lld is out of range.\n(%lld to %lld)"},
    // command, parameter, value, minimum
    {101010, "%s の %s に指定した値 %lld は %lld 以上にしてください。",
     "%s: %s = %lld must be at least %lld."},
    // command, parameter, value
    {101020, "%s の %s に指定した値 %lld は色 (0 ～ 0xFFFFFF) でも -1 でもありません。",
     "%s: %s = %lld is neither a colour (0 to 0xFFFFFF) nor -1."},
    // command, parameter, value
    {101030, "%s の %s に指定した値 %lld は色 (0 ～ 0xFFFFFF) ではありません。",
     "%s: %s = %lld is not a colour (0 to 0xFFFFFF)."},
    // limit
    {101100, "配列の要素数が %lld を超えています。", "An array has more than %lld elements."},
    {101110, "配列の要素数が 0 以下です。", "An array has no elements."},
    {101140, "変数の型がこの操作に合いません。",
     "The variable's type does not fit this operation."},
    {101150, "この値には代入できません。", "This value cannot be assigned."},
    // command, parameter, value, maximum
    {101210, "%s の %s に指定した値 %lld は %lld 以下にしてください。",
     "%s: %s = %lld must be at most %lld."},
    // command, parameter, value
    {101220, "%s の %s に負の値 %lld は指定できません。",
     "%s: %s cannot take the negative value %lld."},
    // layer name
    {101230, "[%s]\nレイヤが存在しません。",
     "[%s]\nThe layer does not exist (and nothing to create it from was given)."},
    // value, number of fonts
    {101240, "フォント番号 %lld は範囲外です。(フォントの数 %lld)",
     "The font number %lld is out of range (there are %lld fonts)."},
    // command, name
    {101250, "%s: [%s] が存在しません。", "%s: [%s] does not exist."},
    {101280, "レイヤセットには file や share を指定できません。",
     "A layer set cannot take file or share."},
    {101281, "この画像処理には範囲 (left, top, right, bottom) を指定できません。",
     "This image operation takes no rectangle (left, top, right, bottom)."},
    {101282, "この画像処理には範囲 (left, top, right, bottom) を指定できません。",
     "This image operation takes no rectangle (left, top, right, bottom)."},
    {101283, "この画像処理には範囲 (left, top, right, bottom) を指定できません。",
     "This image operation takes no rectangle (left, top, right, bottom)."},
    {101284, "この画像処理には範囲 (left, top, right, bottom) を指定できません。",
     "This image operation takes no rectangle (left, top, right, bottom)."},
    {101291, "画像処理の対象にレイヤセットは指定できません。",
     "An image operation cannot work on a layer set."},
    // command
    {101292, "%s: サウンドグループには file を指定できません。",
     "%s: a sound group cannot take a file."},
    // command, name
    {101293, "%s: [%s] はグループです。", "%s: [%s] is a group."},
    {101295, "画素の問い合わせには px と py の両方が必要です。",
     "A pixel query needs both px and py."},
    {101296, "この画像処理には dest (書き込み先のレイヤ) が必要です。",
     "This image operation needs a destination layer (dest)."},
    {101297, "この画像処理には dest (書き込み先のレイヤ) が必要です。",
     "This image operation needs a destination layer (dest)."},
    {101298, "この画像処理には dest (書き込み先のレイヤ) が必要です。",
     "This image operation needs a destination layer (dest)."},
    // command, command, block command
    {101300, "[%s] %s に対応する %s がありません。", "[%s] %s has no matching %s."},
    // command, parameter, value
    {101310, "%s の %s に指定した値 %lld は使えません。", "%s: %s cannot take the value %lld."},
    // command
    {101320, "%s: ウィンドウを作るには caption の指定が必要です。",
     "%s: creating a window needs a caption."},
    // command, parameter, value
    {101330, "%s: メインウィンドウは隠せません。(%s = %lld)",
     "%s: the main window cannot be hidden (%s = %lld)."},
    // command, thread name
    {101400, "%s: スレッド[%s]が存在しません。", "%s: the thread [%s] does not exist."},
    // command
    {101420, "%s: SYSTEM スレッドは終了できません。", "%s: the SYSTEM thread cannot be ended."},
    // command, parameter
    {101450, "%s: %s の対象の文字列が空です。", "%s: the text asked about by %s is empty."},
    {101510, "動画のファイル名が指定されていません。", "No movie file name was given."},
    {101520, "動画を再生できませんでした。", "The movie could not be played."},
    // command, command, depth
    {101600, "[%s] %s の入れ子が %lld 段を超えました。", "[%s] %s is nested deeper than %lld."},
    {102000, "メッセージの文字列が長すぎます。", "The message text is too long."},
    {102030, "一度に追加する文字列が 1024 バイトを超えています。",
     "A value added to the message is longer than 1024 bytes."},
    {102040, "フォントを作成できませんでした。", "The font could not be created."},
    // command, parameter, file name
    {102100, "%s: %s に指定したセーブファイル[%s]を開けませんでした。",
     "%s: the save file %s = [%s] could not be opened."},
    // command, parameter
    {102110, "%s: %s に指定したデータはセーブファイルにありません。",
     "%s: the data number given to %s is not in the save file."},
    // command, declaring command of the expected type
    {102120, "%s: 読み込み先の変数の型が違います。(%s で宣言する型が必要です)",
     "%s: the variable has another type (a variable of %s's type is needed)."},
    // command, file name
    {102130, "%s: スクリプトファイル[%s]が見つかりません。",
     "%s: the script file [%s] was not found."},
    // command, path, error number, error text
    {102140, "%s: ファイル[%s]を作成できませんでした。\nエラー番号 %lld: %s",
     "%s: the file [%s] could not be created.\nError %lld: %s"},
    // file name
    {102150, "[%s]\nセーブファイル名にフォルダの区切りは使えません。",
     "[%s]\nA save file name cannot contain a folder separator."},
    // file name
    {102160, "[%s]\nセーブファイル名が 32 バイトを超えています。",
     "[%s]\nThe save file name is longer than 32 bytes."},
    // command, parameter, data number
    {102170, "%s: %s = %lld のデータはすでに作成されています。",
     "%s: the data %s = %lld is already waiting to be saved."},
    {104010, "[%s]ファイルを\n読み込めませんでした。", "The file [%s]\ncould not be read."},
    {104030, "メモリ不足のため[%s]ファイルを\n読み込めませんでした。",
     "The file [%s] could not be read\nfor lack of memory."},
    {104060, "[%s]ファイルが\n存在しません。", "The file [%s]\ndoes not exist."},
    {104100, "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s",
     "A damaged file was found in a pack.\n\nPacFile = %s\nFile = %s"},
    {104110, "フォルダの数が多すぎます。", "Too many folders."},
    {104111, "フォルダの階層が深すぎます。", "Folders are nested too deep."},
    {104120, "パックファイル仕様が現在の仕様と一致しません。\n\n[%s]",
     "The pack file format is not supported.\n\n[%s]"},
    {104130, "パックファイルを同時に扱えるのは %d 個までです。",
     "At most %d pack files can be used at once."},
    {104140, "パックファイル内に含まれるファイルが、合計 %d 個を超えました。",
     "The pack files hold more than %d files in all."},
    {104150, "パックファイル内のファイル\n[%s]が\n重複しています。",
     "The file\n[%s]\nis in two pack files."},
    {105000, "スクリプトのバージョンが違います。再コンパイルしてください。",
     "The compiled scripts have another version. Compile them again."},
    {105210, "フルスクリーンに切り替えられませんでした。", "Full screen could not be entered."},
    {106010, "メモリ不足により\n[%s]ファイルを展開出来ませんでした。",
     "The file [%s] could not be expanded\nfor lack of memory."},
    {107010, "配列の添字が範囲外です。", "An array subscript is out of range."},
    {107020, "添字の数が配列の次元数と合いません。",
     "The number of subscripts does not match the array's dimensions."},
    {108010, "存在しない変数を使いました。", "A variable that does not exist was used."},
    {108030, "セーブファイルではありません。", "Not a save file."},
    {108040, "セーブファイルのバージョンが違います。", "The save file has another version."},
    {108050, "画像のデータを変数に読み込もうとしました。",
     "An image block cannot be loaded into a variable."},
    {108070, "セーブデータが大きすぎます。", "The saved data is too large."},
    {108080, "配列の次元数がセーブデータと違います。",
     "The array's number of dimensions differs from the saved data."},
    {108090, "配列の大きさがセーブデータと違います。",
     "The array's size differs from the saved data."},
    {108100, "変数のデータをレイヤに読み込もうとしました。",
     "A variable block cannot be loaded into a layer."},
    {108110, "画像のデータが壊れています。", "The saved image is damaged."},
    {108120, "loop の終わりに対応する loop がありません。", "A loop end has no open loop."},
    // label name
    {108180, "ラベル[%s]が見つかりません。", "The label [%s] was not found."},
    {108200, "この組み合わせの型は変換できません。", "These types cannot be converted."},
    {108210, "文字列を数値に変換できません。", "The text cannot be converted to a number."},
    {108220, "文字列でない変数に文字列の操作をしました。",
     "A text operation was used on a variable that is not a text."},
    {108230, "参照先の変数の型が違います。", "The referenced variable has another type."},
    {110010, "サウンドデバイスを初期化できませんでした。", "The sound device could not be set up."},
    {110200, "サウンドの命令が多すぎます。", "Too many sound operations are waiting."},
    {120010, "取り出す位置が文字列の外です。", "The start position is outside the text."},
    {120020, "取り出す文字数が文字列の終わりを超えています。",
     "The characters to take run past the end of the text."},
    {120110, "削除する位置が文字列の外です。", "The position to remove is outside the text."},
    {120120, "削除する文字数が文字列の終わりを超えています。",
     "The characters to remove run past the end of the text."},
    {160010, "数値が必要な所に文字列が使われました。", "A text was used where a number is needed."},
    {900000, "[内部エラー]\n\nデータの形式が不正です。", "[Internal error]\n\nMalformed data."},
    {900020, "[内部エラー]\n\nノードのパスがありません。", "[Internal error]\n\nNo node path."},
    {900030, "[内部エラー]\n\n不明な式の命令です。",
     "[Internal error]\n\nUnknown expression operation."},
    {900040, "[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。",
     "[Internal error]\n\nThe file [%s] could not be expanded:\nthe buffer is too small."},
    {900050, "[内部エラー]\n\n未定義のコマンドを実行しました。",
     "[Internal error]\n\nAn undefined command was run."},
    {900070, "[内部エラー]\n\n変数番号が範囲外です。",
     "[Internal error]\n\nA variable number is out of range."},
    {901000, "[内部エラー]\n\nタイトルが 128 バイトを超えています。",
     "[Internal error]\n\nThe title is longer than 128 bytes."},
    {901020, "[内部エラー]\n\nプロジェクト設定の値が不正です。",
     "[Internal error]\n\nA project setting is out of range."},
    {901030, "[内部エラー]\n\nスクリプト一覧の番号が不正です。",
     "[Internal error]\n\nThe script list holds a bad script number."},
    {901040, "[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。",
     "[Internal error]\n\nThe pack file [%s]\ncould not be opened."},
};

}  // namespace

// Returns a view of the static table, which stays valid for the whole run.
std::span<const CatalogueEntry> ErrorCatalogue() {
  return kEntries;
}

}  // namespace vornikc
