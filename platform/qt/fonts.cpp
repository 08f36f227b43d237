#include "platform/qt/fonts.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <algorithm>
#include <map>
#include <vector>
#include <qpa/qplatformfontdatabase.h>
#ifndef _WIN32
#include <fontconfig/fontconfig.h>
#endif

namespace {

// The names each of `faces` goes by in Qt's font list. Qt lists each face by
// its name in the session's language: under a Japanese locale IPAPGothic is
// listed as 「IPA Pゴシック」 only, so fontconfig's fonts are asked for all the
// names of the faces. They are walked once for all the faces, as fontconfig
// would list each (a font is a face's where one of its names is the face's,
// without case): a list of its own per face walks every font again.
std::map<QString, QStringList> ListedNamesOf(const QStringList &faces, const QStringList &listed)
{
    std::map<QString, QStringList> names;
    for (const QString &face : faces)
        names[face] = QStringList{face};
#ifndef _WIN32
    std::vector<QByteArray> wanted;
    for (const QString &face : faces)
        wanted.push_back(face.toUtf8());
    for (const FcSetName set : {FcSetSystem, FcSetApplication}) {
        const FcFontSet *fonts = FcConfigGetFonts(nullptr, set);
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            std::vector<const FcChar8 *> families;
            FcChar8 *family = nullptr;
            for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
                families.push_back(family);
            for (std::size_t f = 0; f < wanted.size(); ++f) {
                const auto *face = reinterpret_cast<const FcChar8 *>(wanted[f].constData());
                if (std::none_of(families.begin(), families.end(),
                                 [&](const FcChar8 *name) { return FcStrCmpIgnoreCase(name, face) == 0; }))
                    continue;
                for (const FcChar8 *name : families)
                    names[faces[static_cast<qsizetype>(f)]].append(
                        QString::fromUtf8(reinterpret_cast<const char *>(name)));
            }
        }
    }
#endif
    for (auto &[face, list] : names) {
        list.removeIf([&](const QString &n) { return !listed.contains(n, Qt::CaseInsensitive); });
        list.removeDuplicates();
    }
    return names;
}

// The family of the face the program carries, once it stands in.
QString gCarried;

} // namespace

QString DrawnFamily(const QString &family)
{
    return !gCarried.isEmpty() && family == QStringLiteral("ＭＳ Ｐゴシック") ? gCarried : family;
}

// Where a designed face is missing, its name becomes another name of the first
// substitute installed. Asked for a name it lacks, Qt would take fontconfig's
// answer first, which in a Japanese session is the fixed-width IPAGothic for
// either face; and as a mere substitution, Qt would search all of fontconfig's
// fallbacks for the missing name, and again for each font it loads for it.
void StandInForDesignedFaces()
{
    std::pair<QString, QStringList> faces[] = {
        {QStringLiteral("ＭＳ Ｐゴシック"), {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")}},
        {QStringLiteral("ＭＳ ゴシック"), {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")}},
    };
#ifdef _WIN32
    // A Windows without the Japanese supplemental fonts has no ＭＳ Ｐゴシック,
    // and Wine answers for it with a fixed-width face of its own: the zip
    // carries a proportional gothic, registered for this process alone, which
    // goes by the names its file gives it.
    const QString designed = faces[0].first;
    if (const QStringList families = QFontDatabase::families();
        (!families.contains(designed) && !families.contains(QStringLiteral("MS PGothic")))
        || QFontDatabase::isFixedPitch(designed)) {
        const int carried = QFontDatabase::addApplicationFont(QCoreApplication::applicationDirPath()
                                                              + QStringLiteral("/fonts/ipagp.ttf"));
        if (const QStringList names = QFontDatabase::applicationFontFamilies(carried);
            carried >= 0 && !names.isEmpty()) {
            gCarried = names.front();
            faces[0].second.prepend(gCarried);
        }
    }
#endif
    const QStringList listed = QFontDatabase::families();
    QStringList asked;
    for (const auto &[designed, substitutes] : faces)
        asked << designed << substitutes;
    const auto names = ListedNamesOf(asked, listed);
    for (const auto &[designed, substitutes] : faces) {
        QString installed;
        for (const QString &substitute : substitutes) {
            if (const QStringList &listedNames = names.at(substitute); !listedNames.isEmpty()) {
                installed = listedNames.front();
                break;
            }
        }
        if (installed.isEmpty() || !names.at(designed).isEmpty())
            QFont::insertSubstitutions(designed, substitutes);
        else
            QPlatformFontDatabase::registerAliasToFontFamily(installed, designed);
    }
}
