#include "platform/qt/controls.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <qdrawutil.h>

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
    PlacePanels();
}

void TStatusBar::SetPanelText(int index, const AnsiString &text)
{
    Panel(index)->setText(QString::fromStdString(text));
}

AnsiString TStatusBar::PanelText(int index) const
{
    return Panel(index)->text().toStdString();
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

bool TOpenDialog::Execute(QWidget *parent)
{
    const auto bar = Filter.find('|');
    const QString description = QString::fromStdString(Filter.substr(0, bar));
    const QString pattern = bar == AnsiString::npos ? QString() : QString::fromStdString(Filter.substr(bar + 1));

    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(description + QStringLiteral(" (") + pattern + QStringLiteral(")"));
    if (!FileName.empty())
        dialog.selectFile(QFile::decodeName(FileName.c_str()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
    return true;
}
