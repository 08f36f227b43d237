#pragma once
// The reference program's status bar and buttons are Qt's own.
#include <QPushButton>
#include <QStatusBar>
using TButton = QPushButton;
using TStatusBar = QStatusBar;
