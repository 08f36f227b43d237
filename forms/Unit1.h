#pragma once
// The main window: the option group, the five commands and the status bar,
// with the components that do the file work.

#include "components/zukbkup.h"
#include "components/zukfileio.h"
#include "platform/qt/controls.h"
#include "platform/qt/forms.h"
#include "ui_Unit1.h"

class TForm1 : public TForm, public Ui::TForm1 {
public:
    explicit TForm1(QWidget *owner = nullptr);
    ~TForm1() override;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();

    TZukBackUpFile ZukBackUpFile1;
    TZukFileDump ZukFileDump1;
    TOpenDialog OpenDialog1;

protected:
    void FormCreate();
    void FormClose(TCloseAction &Action) override;
};

// The main window while it exists.
extern TForm1 *Form1;
