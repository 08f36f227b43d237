// The start-up floor: the least a Qt Widgets program does to show a window
// of the main window's size.

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(203, 319);
    window.show();
    return application.exec();
}
