#pragma once
// The reference program's status bar is Qt's own.
#include <QStatusBar>
using TStatusBar = QStatusBar;
