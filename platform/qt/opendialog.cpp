#include "platform/qt/opendialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStringDecoder>
#include <QTreeView>
#include <QUrl>
#include <algorithm>

#ifndef _WIN32
#include "platform/core/files/folderlisting.h"
#endif
#include "platform/core/files/virtualstore.h"
#include "platform/qt/ansi.h"

// Qt's dialog stores the folder it was last in, for every Qt program of the
// user, but the first one of a run opens in the working directory all the same.
namespace {
QString LastFolderOfQtsDialog()
{
    const QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    return settings.value(QStringLiteral("FileDialog/lastVisited")).toUrl().toLocalFile();
}

#ifndef _WIN32
// A name that is no UTF-8 as the player may read it: most such names come
// from Japanese Windows (a zip unpacked as it is), so one that is the
// Shift-JIS of Windows whole is decoded as that; any other shows each byte
// that is no UTF-8 as 「�」.
QString ReadableName(const QByteArray &name)
{
    QStringDecoder windowsJapanese("windows-31j", QStringConverter::Flag::Stateless);
    if (windowsJapanese.isValid()) {
        const QString decoded = windowsJapanese.decode(name);
        if (!windowsJapanese.hasError())
            return decoded;
    }
    return QFile::decodeName(name);
}

// Qt's dialog leaves out the files whose names are no UTF-8 (a Japanese zip
// unpacked as it is): a list below it shows those of its folder that match the
// filter, each as well as it decodes, and choosing one closes the dialog with
// the name's own bytes. The list is there only while there is one to show.
class TUndecodableNames {
public:
    TUndecodableNames(QFileDialog &dialog, const QString &pattern, AnsiString &chosen)
        : FDialog(dialog), FPattern(QFile::encodeName(pattern).toStdString()), FChosen(chosen)
    {
        auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
        FLabel = new QLabel(QStringLiteral("文字化けした名前のファイル："), &dialog);
        FList = new QListWidget(&dialog);
        FList->setObjectName(QStringLiteral("UndecodableNames"));
        FLabel->setBuddy(FList);
        FList->setAccessibleName(FLabel->text()); // a list takes no name from its label
        const int row = grid->rowCount();
        grid->addWidget(FLabel, row, 0, 1, grid->columnCount());
        grid->addWidget(FList, row + 1, 0, 1, grid->columnCount());
        // Every way into a folder, a typed one too, changes the root of Qt's list.
        QObject::connect(dialog.findChild<QFileSystemModel *>(), &QFileSystemModel::rootPathChanged, FList,
                         [this](const QString &folder) { Show(folder); });
        QObject::connect(FList, &QListWidget::itemActivated, FList, [this](const QListWidgetItem *item) {
            FChosen = item->data(Qt::UserRole).toByteArray().toStdString();
            static_cast<QDialog &>(FDialog).done(QDialog::Accepted);
        });
        Show(dialog.directory().absolutePath());
    }

private:
    void Show(const QString &folder)
    {
        FList->clear();
        const QByteArray path = QFile::encodeName(folder);
        for (const AnsiString &entry : RegularFilesMatching(path.toStdString(), FPattern)) {
            const QByteArray name = QByteArray::fromStdString(entry);
            const bool decodes = QString::fromUtf8(name).toUtf8() == name;
            if (name.startsWith('.') || decodes)
                continue;
            auto *item = new QListWidgetItem(ReadableName(name), FList);
            item->setData(Qt::UserRole, path + (path.endsWith('/') ? "" : "/") + name);
        }
        FList->sortItems();
        FLabel->setVisible(FList->count() > 0);
        FList->setVisible(FList->count() > 0);
    }

    QFileDialog &FDialog;
    AnsiString FPattern;
    AnsiString &FChosen;
    QLabel *FLabel;
    QListWidget *FList;
};
#endif

// The dialog speaks Japanese in every locale, as the program does: Qt's
// translation gives its labels, but the list's types and dates come from the
// system's locale ("Folder", "1/5/27 1:04 AM" in English). Here a folder is a
// folder in Japanese, a save is what the filter calls it, and sizes and dates
// are written as in Japan.
class TJapaneseColumns : public QIdentityProxyModel {
public:
    TJapaneseColumns(const QString &fileType, QObject *parent) : QIdentityProxyModel(parent), FFileType(fileType) {}

    static constexpr int kSize = 1, kType = 2, kModified = 3;
    static QString FolderType() { return QStringLiteral("フォルダー"); }
    const QString &FileType() const { return FFileType; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < kSize || index.column() > kModified)
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        const QLocale japanese(QLocale::Japanese, QLocale::Japan);
        switch (index.column()) {
        case kSize: return info.isDir() ? QString() : japanese.formattedDataSize(info.size());
        case kType: return info.isDir() ? FolderType() : FFileType;
        default: return japanese.toString(info.lastModified(), QLocale::ShortFormat);
        }
    }

private:
    QString FFileType;
};

// Shows the Japanese columns, the type column as wide as its longest type.
void SpeakJapanese(QFileDialog &dialog, const QString &fileType)
{
    auto *columns = new TJapaneseColumns(fileType, &dialog);
    dialog.setProxyModel(columns);
    if (auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        const QFontMetrics metrics = details->fontMetrics();
        const int widest = std::max(metrics.horizontalAdvance(TJapaneseColumns::FolderType()),
                                    metrics.horizontalAdvance(columns->FileType()));
        const int margins = 2 * details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details) + 12;
        QHeaderView *header = details->header();
        header->resizeSection(TJapaneseColumns::kType,
                              std::max(header->sectionSize(TJapaneseColumns::kType), widest + margins));
    }
}

#ifndef _WIN32
// What the desktop offers beside Qt's own places: the volumes mounted where a
// desktop mounts what the player plugs in (a USB stick under /media or
// /run/media, a disk under /mnt), then the bookmarks of the GTK file chooser,
// which GNOME, Xfce and others keep in ${XDG_CONFIG_HOME:-~/.config}/gtk-3.0/
// bookmarks, one URL a line with an optional label. A bookmark that is no
// folder of this machine now (gone, another machine's, a name that is no
// UTF-8) is left out.
QList<QUrl> DesktopPlaces()
{
    QList<QUrl> places;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (volume.isReady()
            && (root.startsWith(QStringLiteral("/media/")) || root.startsWith(QStringLiteral("/run/media/"))
                || root.startsWith(QStringLiteral("/mnt/"))))
            places.append(QUrl::fromLocalFile(root));
    }
    QFile bookmarks(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                    + QStringLiteral("/gtk-3.0/bookmarks"));
    if (bookmarks.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : bookmarks.readAll().split('\n')) {
            const QUrl url = QUrl::fromEncoded(line.left(line.indexOf(' ')), QUrl::StrictMode);
            if (url.isLocalFile() && url.host().isEmpty() && QFileInfo(url.toLocalFile()).isDir())
                places.append(url);
        }
    }
    return places;
}
#endif

// A game below Program Files whose saves Windows redirected into the user's
// virtual store finds them in its twin there. Whenever the dialog is in such a
// folder, the twin joins the side bar, under the same folder name, and stays
// while the dialog is open.
void OfferVirtualStoreTwin(QFileDialog &dialog, const QString &folder)
{
    const AnsiString twin = VirtualStoreTwin(PathToAnsi(folder));
    if (twin.empty())
        return;
    QList<QUrl> places = dialog.sidebarUrls();
    if (const QUrl url = QUrl::fromLocalFile(FromAnsi(twin)); !places.contains(url)) {
        places.append(url);
        dialog.setSidebarUrls(places);
    }
}
} // namespace

bool TOpenDialog::Execute(QWidget *parent)
{
    const auto bar = Filter.find('|');
    const QString description = FromAnsi(Filter.substr(0, bar));
    const QString pattern = bar == AnsiString::npos ? QString() : FromAnsi(Filter.substr(bar + 1));

    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(description + QStringLiteral(" (") + pattern + QStringLiteral(")"));
    // A save's type is what the filter calls it, without its pattern.
    SpeakJapanese(dialog, description.section(QChar(0xFF08), 0, 0).section(u'(', 0, 0));
    if (const QFileInfo folder(InitialDir.empty() ? LastFolderOfQtsDialog() : FromAnsi(InitialDir)); folder.isDir())
        dialog.setDirectory(folder.absoluteFilePath());
    if (!FileName.empty())
        dialog.selectFile(FromAnsi(FileName));
#ifndef _WIN32
    AnsiString undecodable;
    const TUndecodableNames undecodableNames(dialog, pattern, undecodable);
#endif
    const QList<QUrl> places = dialog.sidebarUrls();
#ifndef _WIN32
    QList<QUrl> offered = places;
    for (const QUrl &place : DesktopPlaces())
        if (!offered.contains(place))
            offered.append(place);
    dialog.setSidebarUrls(offered);
#endif
    OfferVirtualStoreTwin(dialog, dialog.directory().absolutePath());
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                     [&dialog](const QString &folder) { OfferVirtualStoreTwin(dialog, folder); });
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Qt keeps the side bar for all its programs; the desktop's places and
    // the twins are for this dialog only, read afresh each time.
    dialog.setSidebarUrls(places);
    if (!accepted)
        return false;
#ifndef _WIN32
    if (!undecodable.empty()) {
        FileName = undecodable;
        return true;
    }
#endif
    if (dialog.selectedFiles().isEmpty())
        return false;
    const QString chosen = dialog.selectedFiles().constFirst();
    // Qt's dialog remembers the folder it was last in, not that of a name
    // typed with its folder; this tells it.
    if (const QFileInfo folder(QFileInfo(chosen).absolutePath()); folder.isDir())
        dialog.setDirectory(folder.absoluteFilePath());
    FileName = PathToAnsi(chosen);
    return true;
}
