#pragma once
// The main window: the option group, the five commands and the status bar,
// with the components that do the file work.

#include "components/zukbkup.h"
#include "components/zukfileio.h"
#include "platform/qt/controls.h"
#include "platform/qt/forms.h"
#include "platform/qt/opendialog.h"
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

    // Loads a save as the load command does with the file chosen in its
    // dialog; a file given on the command line or dropped on the window
    // comes this way too, once the window is up.
    void OpenSaveFile(const AnsiString &FileName);
    // `firstOfSeveral`: the window was opened with more saves than this one,
    // which it loads alone, and says so first.
    void OpenSaveFileLater(const AnsiString &FileName, bool firstOfSeveral = false);
    // The context menu's undo of ＣＧモード: the four bytes put back from the
    // save's backup, every other byte kept.
    void UndoClick();
    void ContextMenuByKey();

    TZukBackUpFile ZukBackUpFile1;
    TZukFileDump ZukFileDump1;
    TOpenDialog OpenDialog1;

protected:
    void FormCreate();
    void FormClose(TCloseAction &Action) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Whether the loaded save is patched, after its path in the status panel.
    void ShowSaveState();
};

// The main window while it exists.
extern TForm1 *Form1;
