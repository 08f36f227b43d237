#include "forms/Unit1.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "forms/Aboutman.h"
#include "platform/core/fileutil.h"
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
    StatusBar1->AddPanel(500);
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
    StatusBar1->SetPanelText(0, OpenDialog1.FileName);
    ZukFileDump1.FileName = OpenDialog1.FileName;
    if (ZukFileDump1.LoadFile())
        Button2->setEnabled(true);
    else
        ShowMessage(ZukFileDump1.ErrMsg);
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
