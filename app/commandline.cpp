/*
 * Turns argv into a TCommandLine without calling Qt, and supplies the texts for help, version and
 * errors. A batch option in argv[1] sends the rest of the line to ParseBatch; otherwise
 * ParseCommandLine walks the arguments itself, telling file names from the options left for Qt to
 * read later. A bad line comes back as a value with the Refuse action, not as an exception. The
 * caller passes in the language, normally the one LocaleLanguage found, so parsing itself does not
 * depend on the environment.
 */
#include "app/commandline.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

// The options that Qt's application object, its X11 platform and Qt Widgets
// take out of the command line themselves, each without its leading "-".
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "geometry",
    "qwindowtitle",
    "title",
    "qwindowicon",
    "icon",
    "session",
    "style",
    "stylesheet",
    "display",
    "name",
    "visual",
};
// An option found in none of these tables is refused as unknown. The table an option stands in
// also decides how the argument after it is read: as that option's value, or as an argument in its
// own right.
constexpr std::string_view kQtFlags[] = {"reverse", "testability", "widgetcount", "nograb", "dograb"};
// These also come as "-style=NAME".
constexpr std::string_view kQtJoinedOptions[] = {"style=", "stylesheet="};

// One of Qt's options that takes no argument after it.
bool IsQtOptionAlone(std::string_view name)
{
    // Flags must match whole, joined options by their beginning alone, so "-style=" with nothing
    // after it passes too.
    return std::ranges::find(kQtFlags, name) != std::end(kQtFlags)
        || std::ranges::any_of(kQtJoinedOptions, [&](std::string_view prefix) { return name.starts_with(prefix); });
}

TCommandLine Refused(std::string error)
{
    // Starts from a new object, so saves gathered before the error are not handed back with it.
    TCommandLine refused;
    refused.Action = TCommandLine::TAction::Refuse;
    refused.Error = "pelnax: " + std::move(error);
    return refused;
}

// The codeset of a locale name (LANGUAGE_TERRITORY.CODESET@MODIFIER) says how
// the terminal reads bytes: one that is not UTF-8 gets English, which reads
// the same in any.
bool IsUtf8(std::string_view codeset)
{
    // Drops dashes and lowers ASCII letters by hand, independent of the C locale: "UTF-8", "utf8"
    // and "Utf-8" all become "utf8".
    std::string name;
    for (const char c : codeset)
        if (c != '-')
            name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name == "utf8";
}

} // namespace

TLanguage LocaleLanguage(const char *lcAll, const char *lcMessages, const char *lang)
{
    // Stays empty when no variable is set, which ends in English below.
    std::string_view locale;
    for (const char *variable : {lcAll, lcMessages, lang})
        if (variable && *variable) {
            // The first variable with a value decides alone: with LC_ALL "C" and LANG
            // "ja_JP.UTF-8" the answer is English.
            locale = variable;
            break;
        }
    // With none of the separators present, find_first_of gives npos and substr keeps the whole
    // name, so a plain "ja" matches as "ja_JP.UTF-8" does.
    const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    if (language != "ja")
        return TLanguage::English;
    // A Japanese locale that names no codeset is taken as able to show Japanese.
    const auto dot = locale.find('.');
    if (dot == std::string_view::npos)
        return TLanguage::Japanese;
    // In "ja_JP.UTF-8@x" the dot is at 5 and the "@" at 11, so 11 - 5 - 1 = 5 characters are
    // taken, "UTF-8". Without an "@" the count comes out huge and substr cuts it at the end of the
    // string.
    return IsUtf8(locale.substr(dot + 1, locale.find('@', dot) - dot - 1)) ? TLanguage::Japanese : TLanguage::English;
}

TLanguage LocaleLanguage()
{
    return LocaleLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

namespace {

// Appended one to another: GCC 12 at -O3 takes a literal + std::string for a
// copy that may overlap itself (-Wrestrict).
std::string Joined(std::initializer_list<std::string_view> parts)
{
    std::string joined;
    for (const std::string_view part : parts)
        joined.append(part);
    return joined;
}

// The batch options, and the action each stands for.
struct TBatchOption {
    std::string_view Name;
    TCommandLine::TAction Action;
};
// Read twice by ParseCommandLine: to match the first argument, and to refuse the same options
// further along.
constexpr TBatchOption kBatchOptions[] = {
    {"--patch", TCommandLine::TAction::Patch},
    {"--undo", TCommandLine::TAction::Undo},
    {"--status", TCommandLine::TAction::Status},
};

// What follows a batch option: the saves, "--" and names beginning with "-"
// after it included, and no other option.
TCommandLine ParseBatch(TCommandLine::TAction action, std::string_view option, int argc, const char *const argv[],
                        bool japanese)
{
    TCommandLine command;
    command.Action = action;
    bool ended = false;
    // Starts at 2 because the caller has already matched argv[1] as the batch option.
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Only the first "--" is a marker; after it a second one is a save of that name.
        if (!ended && argument == "--") {
            ended = true;
            continue;
        }
        // The size test lets a lone "-" and an empty argument through as saves, and keeps
        // argument[0] from being read on an empty view.
        if (!ended && argument.size() > 1 && argument[0] == '-')
            return Refused(japanese ? Joined({"'", option, "' のあとに、オプション '", argument, "' は使えません"})
                                    : Joined({"option '", argument, "' cannot follow '", option, "'"}));
        command.Saves.emplace_back(argument);
    }
    // Also reached by "--status --", where the marker is followed by nothing.
    if (command.Saves.empty())
        return Refused(japanese ? Joined({"'", option, "' にはセーブを一つ以上指定してください"})
                                : Joined({"option '", option, "' needs at least one save"}));
    return command;
}

} // namespace

TCommandLine ParseCommandLine(int argc, const char *const argv[], TLanguage language)
{
    const bool japanese = language == TLanguage::Japanese;
    if (argc > 1)
        for (const auto &[name, action] : kBatchOptions)
            if (name == argv[1])
                return ParseBatch(action, name, argc, argv, japanese);
    TCommandLine command;
    std::vector<std::string> files;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        // A batch option in argv[1] has returned above, so a match here stands later, as in "a.ztv
        // --undo".
        if (std::ranges::any_of(kBatchOptions, [&](const TBatchOption &option) { return option.Name == argument; }))
            return Refused(japanese ? Joined({"オプション '", argument, "' は最初に置いてください"})
                                    : Joined({"option '", argument, "' must come first"}));
        // Arguments are judged from left to right and the first decisive one wins: "--help
        // --bogus" shows the help, while "--bogus --help" is refused.
        if (argument == "--help" || argument == "-h") {
            command.Action = TCommandLine::TAction::ShowHelp;
            return command;
        }
        if (argument == "--version" || argument == "-V") {
            command.Action = TCommandLine::TAction::ShowVersion;
            return command;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            files.emplace_back(argument); // "-" too: a name, as Qt leaves it
            continue;
        }
        // Qt reads "--style" as "-style".
        const std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
        // The value is skipped without being looked at, so in "-platform --" the "--" is a value
        // and does not end the options.
        if (std::ranges::find(kQtOptionsWithValue, name) != std::end(kQtOptionsWithValue)) {
            if (++i == argc)
                return Refused(japanese ? "オプション '" + std::string(argument) + "' には値が要ります"
                                        : "option '" + std::string(argument) + "' needs a value");
        } else if (!IsQtOptionAlone(name)) {
            return Refused(japanese ? "'" + std::string(argument) + "' というオプションはありません"
                                    : "unknown option '" + std::string(argument) + "'");
        }
    }
    // The index of "--", or argc without one, equals the number of arguments before it: for
    // "pelnax -style x -- a.ztv" it is 3. The caller overwrites argv at this index, which is
    // harmless to the saves because they are copied into strings.
    command.QtArgumentCount = i;
    // The increment steps over "--"; when the loop above ran to the end, it passes argc and
    // nothing more is read.
    for (++i; i < argc; ++i)
        files.emplace_back(argv[i]);
    // Has to precede the move below, which leaves the contents of files unspecified.
    if (!files.empty())
        command.Save = files.front();
    command.Saves = std::move(files);
    return command;
}

std::string Usage(TLanguage language)
{
    // Each language's text is one run of adjacent literals whose last piece, semicolon included,
    // comes from the #ifdef, so both of its arms must end the statement.
    if (language == TLanguage::Japanese)
        return "使い方: pelnax [オプション]... [--] [セーブ]...\n"
               "      pelnax --patch|--undo|--status [--] セーブ...\n"
               "ゲーム「ＺＡＮＴＯＲＥ」のセーブデータ (*.ztv) を、そばのバックアップ\n"
               "(NAME.BAK) にコピーしてから、ＣＧモードが使えるように書き換えます。\n"
               "画面は日本語です。セーブを指定すると、ウィンドウで選んだときと同じように\n"
               "読み込みます。二つ以上指定すると、最初の一つを読み込みます。\n"
               "\n"
               "  --patch セーブ...   ウィンドウを開かずに、どのセーブも書き換えます\n"
               "  --undo セーブ...    書き換えた４バイトを、バックアップから元に戻します\n"
               "  --status セーブ...  書き換え済みなら patched、まだなら not patched\n"
               "  -h, --help      この説明を表示して終了します\n"
               "  -V, --version   バージョンを表示して終了します\n"
               "  --              オプションの終わり: 続くものは、名前が '-' で始まっても\n"
               "                  セーブです\n"
               "\n"
               "セーブごとに「セーブ: 結果」を一行、できたものは標準出力に、できなかった\n"
               "ものは標準エラーに出します。終了ステータスは、どれもできれば 0、一つでも\n"
               "できなければ 1、使い方の誤りは 2 です。\n"
               "\n"
               "\"--\" より前の Qt のオプションも使えます: -platform 名前、-style 名前、\n"
               "-display ディスプレイ、-reverse など。\n"
#ifdef _WIN32
               "詳しくは pelnax.exe と同じフォルダーの README-Windows.txt に。\n";
#else
               "詳しくはマニュアルに: man pelnax\n";
#endif
    return "Usage: pelnax [OPTION]... [--] [SAVE]...\n"
           "       pelnax --patch|--undo|--status [--] SAVE...\n"
           "Unlocks the CG mode in a save file (*.ztv) of the game ZANTORE, after copying\n"
           "it to a backup beside it (NAME.BAK). The window's interface is Japanese.\n"
           "SAVE is loaded as if chosen in the window; with more than one, the first is.\n"
           "\n"
           "  --patch SAVE...   patch every save, without a window\n"
           "  --undo SAVE...    put back the four bytes the patch changed, from the backup\n"
           "  --status SAVE...  print patched or not patched\n"
           "  -h, --help      print this help and exit\n"
           "  -V, --version   print the version and exit\n"
           "  --              end the options: what follows is the save, even when its name\n"
           "                  begins with '-'\n"
           "\n"
           "Each save gets one line, \"SAVE: RESULT\", on standard output when done and on\n"
           "standard error when not. The exit status is 0 when every save was done, 1 when\n"
           "any was not, and 2 for a usage error.\n"
           "\n"
           "Qt's own options before \"--\" are taken too, such as -platform NAME,\n"
           "-style NAME, -display DISPLAY and -reverse.\n"
#ifdef _WIN32
           "More in README-Windows.txt beside pelnax.exe.\n";
#else
           "More in the manual: man pelnax\n";
#endif
}

std::string VersionLine()
{
    // Joined to the literal before it by the compiler, so PELNAX_VERSION has to be defined as a
    // quoted string.
    return "pelnax " PELNAX_VERSION;
}
