// The floor that holds Qt's own costs of start-up: the main window built from
// its own form description with Qt's widgets alone, in the faces it is shown
// in here, or with the argument "refusal" a bare message box with the text a
// second copy shows. Whatever has no face of its own is in the face the
// program gives such windows, IPAPGothic at 9 points, so the box draws its
// text in the same face as the program's. None of the program's own steps: no translation, style
// set by the program (the benchmark picks the same one by Qt's -style option),
// icon, placement store, single-instance marker, help or frame query.

#include <QApplication>
#include <QMessageBox>
#include <cstring>

#include "ui_Unit1.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("IPAPGothic"), 9));
    if (argc > 1 && std::strcmp(argv[1], "refusal") == 0) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("pelnax"), QStringLiteral("すでに起動しています"),
                        QMessageBox::Ok);
        return box.exec();
    }
    QWidget window;
    Ui::TForm1 form;
    form.setupUi(&window);
    window.show();
    return application.exec();
}
