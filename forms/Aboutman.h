#pragma once
// The about box: credit lines that climb over a picture, each with a grey
// shadow.

#include <QTimer>

#include "platform/qt/controls.h"
#include "platform/qt/forms.h"
#include "ui_Aboutman.h"

class TfrmAboutMan : public TForm, private Ui::TfrmAboutMan {
public:
    explicit TfrmAboutMan(QWidget *owner = nullptr);

    using Ui::TfrmAboutMan::Button1;
    using Ui::TfrmAboutMan::Image2;
    using Ui::TfrmAboutMan::imgBack;
    using Ui::TfrmAboutMan::Label1;
    using Ui::TfrmAboutMan::Panel1;
    QTimer Timer1;
    using Ui::TfrmAboutMan::Memo1;
    using Ui::TfrmAboutMan::pbxView;

    // One frame of the animation.
    void Timer1Timer();
    void Button1Click();

protected:
    void FormCreate();
    void FormClose(TCloseAction &Action) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int32_t ScrollOffset = 0;
};

// The about box while the about command shows it.
extern TfrmAboutMan *frmAboutMan;
