#include "forms/Unit1.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QSysInfo>
#include <QUrl>
#include <optional>
#include <utility>
#include <vector>

#include "commands/writecommand.h"
#include "forms/Aboutman.h"
#include "platform/qt/ansi.h"
#include "platform/qt/application.h"
#include "settings/lastfolder.h"
#include "settings/placement.h"

TForm1 *Form1 = nullptr;

namespace {

const char kPlacementKey[] = "SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1";

// A patch option: its check box and the bytes it sets, written in this order.
struct TPatchOption {
    QCheckBox *Ui::TForm1::*CheckBox;
    const std::vector<TByteWrite> &Writes;
};

const TPatchOption PatchOptions[] = {
    {&Ui::TForm1::CheckBox1, kCgModeWrites},
};

// The desktop's own keys for opening, saving, help and quitting press the
// buttons that do those things, so a disabled button ignores its key too. The
// captions stay as designed, without underlined letters.
const std::pair<TButton * Ui::TForm1::*, QKeySequence::StandardKey> ButtonKeys[] = {
    {&Ui::TForm1::Button1, QKeySequence::Open},
    {&Ui::TForm1::Button2, QKeySequence::Save},
    {&Ui::TForm1::Button3, QKeySequence::Quit},
    {&Ui::TForm1::Button4, QKeySequence::HelpContents},
};

// Whether a file URL's host is this machine: none, "localhost" or its own name.
bool IsThisMachine(const QString &host)
{
    return host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0
        || host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

// The one file being dragged, if that is all the drag holds and this machine
// can open it. Windows opens another machine's file by its UNC path; here
// such a file is out of reach.
std::optional<AnsiString> DraggedFile(const QMimeData *data)
{
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return std::nullopt;
    QUrl url = urls.front();
    if (IsThisMachine(url.host()))
        url.setHost(QString());
#ifndef _WIN32
    else
        return std::nullopt;
#endif
    return LocalFileToAnsi(url);
}

} // namespace

TForm1::TForm1(QWidget *owner) : TForm(owner)
{
    Form1 = this;
    setupUi(this);
    UseDesignedPixelHeights(this);
    StatusBar1->AddPanel(500);
    setAcceptDrops(true);
    OpenDialog1.Filter = "ｾｰﾌﾞﾃﾞｰﾀ（*.ZTV）|*.ztv";
    Bind(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    Bind(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    Bind(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    Bind(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    Bind(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    for (const auto &[button, key] : ButtonKeys)
        new QShortcut(key, this, this->*button, &QAbstractButton::click);
    // The Menu key comes as a context menu event from the window system;
    // Shift+F10, the other key for it, is ours to catch.
    Bind(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this), &QShortcut::activated, this,
         &TForm1::ContextMenuByKey);
    FormCreate();
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::FormCreate()
{
    LoadPlacement(this, kPlacementKey);
    // The load dialog opens where the save loaded last was, also after a restart.
    OpenDialog1.InitialDir = LoadLastFolder(kPlacementKey);
    Button2->setEnabled(false);
}

void TForm1::FormClose(TCloseAction &)
{
    SavePlacement(this, kPlacementKey);
}

void TForm1::Button1Click()
{
    OpenDialog1.FileName = "";
    OpenDialog1.Execute(this); // a cancel leaves the name empty, and the load then fails
    OpenSaveFile(OpenDialog1.FileName);
}

// The write command patches the file named in the dialog, so every load puts
// its file there.
void TForm1::OpenSaveFile(const AnsiString &FileName)
{
    OpenDialog1.FileName = FileName;
    StatusBar1->SetPanelText(0, OpenDialog1.FileName);
    ZukFileDump1.FileName = OpenDialog1.FileName;
    const bool loaded = [&] {
        const TBusyCursor busy;
        return ZukFileDump1.LoadFile();
    }();
    if (loaded) {
        Button2->setEnabled(true);
        ShowSaveState();
        OpenDialog1.InitialDir = ToAnsi(QFileInfo(FromAnsi(FileName)).absolutePath());
        SaveLastFolder(kPlacementKey, OpenDialog1.InitialDir);
    } else {
        ShowMessage(ZukFileDump1.ErrMsg);
    }
}

void TForm1::ShowSaveState()
{
    StatusBar1->SetPanelHint(0,
                             HasWrites(ZukFileDump1, kCgModeWrites) ? "ＣＧモードになっています。"
                                                                    : "ＣＧモードになっていません。");
}

// Run from the message loop: a box shown inside a drop would hold up the
// program the file was dragged from, and one shown before the window is up
// would have no window to stand over.
void TForm1::OpenSaveFileLater(const AnsiString &FileName, bool firstOfSeveral)
{
    QMetaObject::invokeMethod(
        this,
        [this, FileName, firstOfSeveral] {
            TApplication::HandleEvent([&] {
                if (firstOfSeveral)
                    ShowMessage(
                        FormatS("セーブデータが複数指定されたため、最初の %s だけを読み込みます。", FileName));
                OpenSaveFile(FileName);
            });
        },
        Qt::QueuedConnection);
}

// Right click, the Menu key or Shift+F10 anywhere on the window. The undo is
// there only for a loaded save that it applies to; otherwise its tip says why.
void TForm1::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    QAction *undo = menu.addAction(QStringLiteral("ＣＧモードを元に戻す(&U)"));
    const bool loaded = Button2->isEnabled();
    const TWriteOutcome state = loaded ? UndoState(OpenDialog1.FileName, kCgModeWrites, ZukFileDump1, ZukBackUpFile1)
                                       : TWriteOutcome::NotPatched;
    undo->setEnabled(state == TWriteOutcome::Undone);
    if (!loaded)
        undo->setToolTip(QStringLiteral("セーブデータを読み込んでいません。"));
    else
        switch (state) {
        case TWriteOutcome::NotPatched: undo->setToolTip(QStringLiteral("ＣＧモードになっていません。")); break;
        case TWriteOutcome::NoBackUp: undo->setToolTip(QStringLiteral("バックアップファイルがありません。")); break;
        case TWriteOutcome::BackUpPatched:
            undo->setToolTip(QStringLiteral("バックアップファイルもＣＧモードになっています。"));
            break;
        default: break;
        }
    Bind(undo, &QAction::triggered, this, &TForm1::UndoClick);
    menu.exec(event->globalPos());
}

void TForm1::ContextMenuByKey()
{
    const QWidget *at = focusWidget() ? focusWidget() : this;
    const QPoint pos = at->mapTo(this, at->rect().center());
    QContextMenuEvent event(QContextMenuEvent::Keyboard, pos, mapToGlobal(pos));
    contextMenuEvent(&event);
}

void TForm1::UndoClick()
{
    const TWriteResult result = [&] {
        const TBusyCursor busy;
        return RunUndoCommand(OpenDialog1.FileName, kCgModeWrites, ZukFileDump1, ZukBackUpFile1);
    }();
    ShowMessage(ShownText(result));
    ShowSaveState();
}

// One file of this machine at a time; anything else gets the no-drop cursor.
void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (DraggedFile(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    if (const auto file = DraggedFile(event->mimeData())) {
        event->acceptProposedAction();
        OpenSaveFileLater(*file);
    }
}

void TForm1::Button2Click()
{
    // One read for all ticked options, so that one option's writes are not
    // thrown away by reading the file again for the next.
    std::vector<TByteWrite> writes;
    for (const TPatchOption &option : PatchOptions)
        if ((this->*option.CheckBox)->isChecked())
            writes.insert(writes.end(), option.Writes.begin(), option.Writes.end());
    if (writes.empty()) {
        MessageBox("一つもチェックされてません", "チェックエラー", TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }
    const TWriteResult result = [&] {
        const TBusyCursor busy;
        return RunWriteCommand(OpenDialog1.FileName, writes, ZukFileDump1, ZukBackUpFile1);
    }();
    ShowMessage(ShownText(result));
    ShowSaveState();
}

void TForm1::Button3Click()
{
    if (MessageBox("作業を終了しますか？", "終了", TMsgIcon::Question, TMsgButtons::YesNo) == TModalResult::Yes)
        close();
}

void TForm1::Button4Click()
{
    Application()->HelpFile = "PELNAX.hlp";
    Application()->HelpContext(1, this);
}

void TForm1::Button5Click()
{
    frmAboutMan = new TfrmAboutMan(this);
    frmAboutMan->ShowModal();
    delete std::exchange(frmAboutMan, nullptr);
}
