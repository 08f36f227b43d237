// The start-up floor: the least a Qt Widgets program does to show a window
// of the main window's size. With the argument "label" it also shows one line
// of Japanese text, which tells how much of any start-up is Qt's first text.

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(203, 319);
    if (argc > 1 && std::strcmp(argv[1], "label") == 0) {
        auto *label = new QLabel(QStringLiteral("ファイル読み込み"), &window);
        label->setFont(QFont(QStringLiteral("IPAPGothic"), 9));
        label->move(8, 8);
    }
    window.show();
    return application.exec();
}
