#include "forms/Unit1.h"

#include <utility>

#include "forms/Aboutman.h"
#include "platform/qt/application.h"

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *owner) : TForm(owner)
{
    Form1 = this;
    setupUi(this);
    StatusBar1->AddPanel(500);
    OpenDialog1.Filter = "ｾｰﾌﾞﾃﾞｰﾀ（*.ZTV）|*.ztv";
    Bind(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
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
    Button2->setEnabled(false);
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
