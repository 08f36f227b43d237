#include "platform/qt/controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QUrl>
#include <qdrawutil.h>
#ifndef _WIN32
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#endif

#include "platform/core/virtualstore.h"
#include "platform/qt/ansi.h"

void UseDesignedPixelHeights(QWidget *form)
{
    QList<QWidget *> controls = form->findChildren<QWidget *>();
    controls.prepend(form);
    for (QWidget *control : controls) {
        // Only fonts set by the form description; the others follow their parents.
        if (!control->testAttribute(Qt::WA_SetFont) || control->font().pointSizeF() <= 0)
            continue;
        QFont font = control->font();
        font.setPixelSize(qRound(font.pointSizeF() * 96 / 72));
        control->setFont(font);
    }
}

// A held Enter presses once, as a held Space does: a command is not repeated
// by the key's auto-repeat.
void TButton::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        QPushButton::keyPressEvent(event);
    else if (!event->isAutoRepeat())
        click();
}

TStatusBar::TStatusBar(QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    if (parent)
        parent->installEventFilter(this);
}

void TStatusBar::AddPanel(int width)
{
    // The bar draws the panel's bevel; the label only holds the text, inside it.
    auto *panel = new QLabel(this);
    panel->setContentsMargins(1, 1, 1, 1);
    panel->setIndent(2);
    panel->resize(width, height());
    FPanels.push_back(panel);
    FPanelTexts.emplace_back();
    PlacePanels();
}

void TStatusBar::SetPanelText(int index, const AnsiString &text)
{
    const QString before = AccessibleText();
    FPanelTexts.at(static_cast<size_t>(index)) = text;
    Panel(index)->setText(FromAnsi(text));
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent update(this, 0, before, AccessibleText());
        QAccessible::updateAccessibility(&update);
    }
}

AnsiString TStatusBar::PanelText(int index) const
{
    return FPanelTexts.at(static_cast<size_t>(index));
}

QString TStatusBar::AccessibleText() const
{
    QStringList texts;
    for (const QLabel *panel : FPanels)
        texts.append(panel->text());
    return texts.join(u'\t');
}

bool TStatusBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        Dock();
    return QStatusBar::eventFilter(watched, event);
}

void TStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (QLabel *panel : FPanels) {
        QRect bevel = panel->geometry();
        if (panel == FPanels.back())
            bevel.setRight(width() - 1);
        qDrawShadePanel(&painter, bevel, palette(), true, 1);
    }
}

void TStatusBar::resizeEvent(QResizeEvent *event)
{
    QStatusBar::resizeEvent(event);
    PlacePanels();
}

void TStatusBar::Dock()
{
    const auto *owner = parentWidget();
    setGeometry(0, owner->height() - height(), owner->width(), height());
}

void TStatusBar::PlacePanels()
{
    int x = 0;
    for (QLabel *panel : FPanels) {
        panel->setGeometry(x, 2, panel->width(), height() - 2);
        x += panel->width() + 2;
    }
}

namespace {
// The status bar's panels as read-only text, without a cursor or a selection.
class TAccessibleStatusBar : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TAccessibleStatusBar(TStatusBar *bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this)
                                                  : QAccessibleWidget::interface_cast(type);
    }

    using QAccessibleWidget::text; // its name and description, beside the characters below
    QString text(int startOffset, int endOffset) const override
    {
        return Text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Text().size()); }
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    QString Text() const { return static_cast<const TStatusBar *>(widget())->AccessibleText(); }
};
} // namespace

QAccessibleInterface *AccessibleControl(QObject *object)
{
    if (auto *bar = dynamic_cast<TStatusBar *>(object))
        return new TAccessibleStatusBar(bar);
    if (auto *image = dynamic_cast<TImage *>(object))
        return new QAccessibleWidget(image, QAccessible::Graphic);
    return nullptr;
}

TCanvas::~TCanvas()
{
    Release();
}

QPainter &TCanvas::Painter()
{
    if (!FPainter) {
        FPainter = std::make_unique<QPainter>(&FPicture);
        FPainterFont.reset();
    }
    return *FPainter;
}

void TCanvas::Release()
{
    FPainter.reset();
}

void TCanvas::CopyRect(const QRect &dest, const QImage &source, const QRect &sourceRect)
{
    QPainter &painter = Painter();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(dest, source, sourceRect);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::TextOut(int x, int y, const QString &text)
{
    QPainter &painter = Painter();
    // Setting a font makes the painter look it up again, so only a changed one.
    if (!FPainterFont || !(*FPainterFont == Font) || FPainterFont->resolveMask() != Font.resolveMask()) {
        FPainterFont = Font;
        QFont font = Font;
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
    }
    painter.setPen(FontColor);
    painter.setBackgroundMode(FBkMode);
    painter.setBackground(Brush);
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

TImage::TImage(QWidget *parent) : QWidget(parent) {}

void TImage::EnsurePicture()
{
    const qreal ratio = devicePixelRatioF();
    if (FPicture.isNull() || (FOwnPicture && FPicture.devicePixelRatio() != ratio)) {
        FCanvas.Release();
        FPicture = QImage(size() * ratio, QImage::Format_RGB32);
        FPicture.setDevicePixelRatio(ratio);
        FPicture.fill(Qt::white);
        FOwnPicture = true;
        CoverIfOpaque();
    }
}

// A picture without transparency that fills the control hides whatever lies
// beneath it, so Qt need not paint that first.
void TImage::CoverIfOpaque()
{
    const QSizeF covered = FPicture.deviceIndependentSize();
    setAttribute(Qt::WA_OpaquePaintEvent, !FPicture.hasAlphaChannel() && covered.width() >= width()
                                              && covered.height() >= height());
}

QImage &TImage::Picture()
{
    FCanvas.Release();
    EnsurePicture();
    return FPicture;
}

TCanvas &TImage::Canvas()
{
    EnsurePicture();
    return FCanvas;
}

void TImage::setPixmap(const QPixmap &picture)
{
    FCanvas.Release();
    FPicture = picture.toImage();
    FOwnPicture = false;
    resize(FPicture.deviceIndependentSize().toSize());
    CoverIfOpaque();
    update();
}

void TImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    CoverIfOpaque();
}

void TImage::paintEvent(QPaintEvent *)
{
    FCanvas.Release();
    if (!FPicture.isNull())
        QPainter(this).drawImage(0, 0, FPicture);
}

// Qt's dialog stores the folder it was last in, for every Qt program of the
// user, but the first one of a run opens in the working directory all the same.
namespace {
QString LastFolderOfQtsDialog()
{
    const QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    return settings.value(QStringLiteral("FileDialog/lastVisited")).toUrl().toLocalFile();
}

#ifndef _WIN32
// Qt's dialog leaves out the files whose names are no UTF-8 (a Japanese zip
// unpacked as it is): a list below it shows those of its folder that match the
// filter, each as well as it decodes, and choosing one closes the dialog with
// the name's own bytes. The list is there only while there is one to show.
class TUndecodableNames {
public:
    TUndecodableNames(QFileDialog &dialog, const QString &pattern, AnsiString &chosen)
        : FDialog(dialog), FPattern(QFile::encodeName(pattern)), FChosen(chosen)
    {
        auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
        FLabel = new QLabel(QStringLiteral("文字化けした名前のファイル："), &dialog);
        FList = new QListWidget(&dialog);
        FList->setObjectName(QStringLiteral("UndecodableNames"));
        FLabel->setBuddy(FList);
        const int row = grid->rowCount();
        grid->addWidget(FLabel, row, 0, 1, grid->columnCount());
        grid->addWidget(FList, row + 1, 0, 1, grid->columnCount());
        QObject::connect(&dialog, &QFileDialog::directoryEntered, FList, [this](const QString &folder) { Show(folder); });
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
        if (DIR *dir = ::opendir(path.constData())) {
            while (const dirent *entry = ::readdir(dir)) {
                const QByteArray name(entry->d_name);
                struct stat info;
                const QByteArray file = path + (path.endsWith('/') ? "" : "/") + name;
                const bool decodes = QString::fromUtf8(name).toUtf8() == name;
                if (name.startsWith('.') || decodes || ::fnmatch(FPattern, name, FNM_CASEFOLD) != 0
                    || ::stat(file.constData(), &info) != 0 || !S_ISREG(info.st_mode))
                    continue;
                auto *item = new QListWidgetItem(QFile::decodeName(name), FList);
                item->setData(Qt::UserRole, file);
            }
            ::closedir(dir);
        }
        FList->sortItems();
        FLabel->setVisible(FList->count() > 0);
        FList->setVisible(FList->count() > 0);
    }

    QFileDialog &FDialog;
    QByteArray FPattern;
    AnsiString &FChosen;
    QLabel *FLabel;
    QListWidget *FList;
};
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
    if (const QFileInfo folder(InitialDir.empty() ? LastFolderOfQtsDialog() : FromAnsi(InitialDir)); folder.isDir())
        dialog.setDirectory(folder.absoluteFilePath());
    if (!FileName.empty())
        dialog.selectFile(FromAnsi(FileName));
#ifndef _WIN32
    AnsiString undecodable;
    const TUndecodableNames undecodableNames(dialog, pattern, undecodable);
#endif
    const QList<QUrl> places = dialog.sidebarUrls();
    OfferVirtualStoreTwin(dialog, dialog.directory().absolutePath());
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                     [&dialog](const QString &folder) { OfferVirtualStoreTwin(dialog, folder); });
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Qt keeps the side bar for all its programs; the twins are for this dialog only.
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
