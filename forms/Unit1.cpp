#include "forms/Unit1.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "forms/Aboutman.h"
#include "platform/core/fileutil.h"
#include "platform/qt/ansi.h"
#include "platform/qt/application.h"
#include "settings/placement.h"

TForm1 *Form1 = nullptr;

namespace {

const char kPlacementKey[] = "SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1";

struct TByteWrite {
    std::int32_t Offset; // from the start of the file
    std::uint8_t Value;
};

// A patch option: its check box and the bytes it sets, written in this order.
struct TPatchOption {
    QCheckBox *Ui::TForm1::*CheckBox;
    std::vector<TByteWrite> Writes;
};

const TPatchOption PatchOptions[] = {
    {&Ui::TForm1::CheckBox1, {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFD}}}, // ＣＧモード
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

// Whether the options' writes would change the buffer's content.
bool ChangesAnything(TZukFileDump &buffer, const std::vector<const TPatchOption *> &options)
{
    buffer.Offset = 0;
    for (const TPatchOption *option : options)
        for (const auto &[offset, value] : option->Writes)
            if (offset >= buffer.GetSize() || buffer.ReadByte(offset) != value)
                return true;
    return false;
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
    ZukBackUpFile1.TrimNames = false; // the backup is of the very file the write patches
    Bind(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    Bind(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    Bind(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    Bind(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    Bind(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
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
    if (ZukFileDump1.LoadFile()) {
        Button2->setEnabled(true);
        OpenDialog1.InitialDir = ToAnsi(QFileInfo(FromAnsi(FileName)).absolutePath());
    } else {
        ShowMessage(ZukFileDump1.ErrMsg);
    }
}

// Run from the message loop: a box shown inside a drop would hold up the
// program the file was dragged from, and one shown before the window is up
// would have no window to stand over.
void TForm1::OpenSaveFileLater(const AnsiString &FileName)
{
    QMetaObject::invokeMethod(
        this, [this, FileName] { TApplication::HandleEvent([&] { OpenSaveFile(FileName); }); }, Qt::QueuedConnection);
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
    std::vector<const TPatchOption *> ticked;
    for (const TPatchOption &option : PatchOptions)
        if ((this->*option.CheckBox)->isChecked())
            ticked.push_back(&option);
    if (ticked.empty()) {
        MessageBox("一つもチェックされてません", "チェックエラー", TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }

    // Patch what is on disk now, read once for all ticked options so that one
    // option's writes are not thrown away by reading the file again for the
    // next. A failed read leaves the loaded copy in the buffer: that may go back
    // to its own file (one that has vanished, say), never into another.
    const AnsiString chosen = OpenDialog1.FileName;
    ZukFileDump1.FileName = chosen;
    const bool reloaded = ZukFileDump1.LoadFile();
    if (!reloaded && ZukFileDump1.LoadedFileName() != chosen) {
        ShowMessage(ZukFileDump1.ErrMsg);
        return;
    }

    // Rewriting what is already there would only put the patched file into
    // the backup, where the original is kept.
    if (reloaded && !ChangesAnything(ZukFileDump1, ticked)) {
        ShowMessage("データを書き換えました。");
        return;
    }

    // No patch without a backup, unless there is no file left to keep.
    ZukBackUpFile1.OrgFileName = chosen;
    ZukBackUpFile1.BackUpFileName = "";
    if (!ZukBackUpFile1.BackUp() && FileExists(chosen)) {
        ShowMessage(ZukBackUpFile1.ErrMsg);
        return;
    }

    for (const TPatchOption *option : ticked) {
        ZukFileDump1.Offset = 0;
        for (const auto &[offset, value] : option->Writes)
            ZukFileDump1.WriteByte(value, offset);
    }

    if (ZukFileDump1.SaveFile())
        ShowMessage("データを書き換えました。");
    else
        ShowMessage(ZukFileDump1.ErrMsg);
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
