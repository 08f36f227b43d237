#pragma once
// Standard controls that Qt lacks in the designed form: the status bar with
// fixed-width panels docked along the bottom, and the file-open dialog.

#include <QStatusBar>
#include <vector>

#include "platform/core/sysutils.h"

class QLabel;

// A status bar that stays docked along its parent's bottom edge. Its panels
// keep their widths even where they run past the window; the last one is drawn
// as a sunken box up to the bar's right edge, as classic status bars do.
class TStatusBar : public QStatusBar {
public:
    explicit TStatusBar(QWidget *parent = nullptr);

    void AddPanel(int width);
    int PanelCount() const { return static_cast<int>(FPanels.size()); }
    QLabel *Panel(int index) const { return FPanels.at(static_cast<size_t>(index)); }
    void SetPanelText(int index, const AnsiString &text);
    AnsiString PanelText(int index) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Dock();
    void PlacePanels();

    std::vector<QLabel *> FPanels;
};

// The file-open dialog. Filter is "description|pattern"; FileName is the
// chosen path as bytes, or whatever the caller put there.
class TOpenDialog {
public:
    AnsiString Filter;
    AnsiString FileName;

    // True when the user chose a file. Typed names of files that do not exist
    // are accepted.
    bool Execute(QWidget *parent);
};
