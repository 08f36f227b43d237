#pragma once
// Stands in for the message boxes: records every box shown and answers with
// what the test said in advance, so that no test waits on a modal dialog.

#include <QRect>
#include <QString>
#include <QWidget>
#include <ostream>
#include <deque>
#include <functional>
#include <vector>

#include "platform/qt/messages.h"

struct TShownMessage {
    AnsiString Text;
    AnsiString Caption;
    TMsgIcon Icon;
    TMsgButtons Buttons;
    bool operator==(const TShownMessage &) const = default;
};

inline void PrintTo(const TShownMessage &m, std::ostream *out)
{
    *out << "{\"" << m.Text << "\", \"" << m.Caption << "\", icon " << static_cast<int>(m.Icon) << ", buttons "
         << static_cast<int>(m.Buttons) << "}";
}

class TMessageRecorder : public TMessageService {
public:
    TMessageRecorder() { Install(this); }
    ~TMessageRecorder() override { Install(nullptr); }

    TModalResult Show(const AnsiString &text, const AnsiString &caption, TMsgIcon icon, TMsgButtons buttons) override;

    // Answers for the next boxes, in order; a box without one gets OK or No.
    std::deque<TModalResult> Answers;
    std::vector<TShownMessage> Shown;
    // Runs as each box is shown, as the box would.
    std::function<void()> OnShow;
};

class QFileDialog;

// Runs `answer` on the next file-open dialog, once it is shown.
void WithNextFileDialog(std::function<void(QFileDialog &)> answer);

// Answers the next file-open dialog by typing `typed` into its name field and
// accepting it, or cancels it when `typed` is null; `openedIn`, if given,
// gets the folder the dialog showed first.
void AnswerNextFileDialog(const char *typed, QString *openedIn = nullptr);

// The control of `window` named `name`, or the window itself when `name` is null.
inline QWidget *ControlOf(QWidget &window, const char *name)
{
    return name ? window.findChild<QWidget *>(QString::fromLatin1(name)) : &window;
}

// Processes events until `done` holds or `timeoutMs` passes; returns `done()`.
bool WaitFor(const std::function<bool()> &done, int timeoutMs = 5000);

inline void PrintTo(const QRect &r, std::ostream *out)
{
    *out << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QSize &s, std::ostream *out)
{
    *out << "QSize(" << s.width() << " x " << s.height() << ")";
}
