#pragma once
// The reference program builds the main window's form with Qt's own widgets:
// the form is a plain window.
#include <QWidget>
using TForm = QWidget;
