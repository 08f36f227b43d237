/*
 * Answers modal boxes and file dialogs for tests so that none of them blocks. Message boxes are
 * answered at once from a queue, while a file dialog is caught by a timer set up beforehand, which
 * fires inside the dialog's own event loop. WaitFor drives the same event loop for conditions that
 * come true later.
 */
#include "recorder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <utility>

TModalResult TMessageRecorder::Show(const AnsiString &text, const AnsiString &caption, TMsgIcon icon,
                                    TMsgButtons buttons)
{
    Shown.push_back({text, caption, icon, buttons});
    // The box is already in Shown and its answer not yet taken, so the hook can inspect the one
    // and still queue the other.
    if (OnShow)
        OnShow();
    if (!Answers.empty()) {
        const TModalResult answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    return buttons == TMsgButtons::YesNo ? TModalResult::No : TModalResult::Ok;
}

void WithNextFileDialog(std::function<void(QFileDialog &)> answer)
{
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(window);
            if (!dialog || !dialog->isVisible())
                continue;
            // The timer is stopped before the answer runs, so events processed during the answer
            // cannot fire it twice.
            poll->deleteLater();
            poll->stop();
            answer(*dialog);
            return;
        }
    });
    poll->start(10);
}

void AnswerNextFileDialog(const char *typed, QString *openedIn)
{
    const QString name = typed ? QFile::decodeName(typed) : QString();
    const bool accept = typed != nullptr;
    WithNextFileDialog([name, accept, openedIn](QFileDialog &dialog) {
        if (openedIn)
            *openedIn = dialog.directory().absolutePath();
        if (!accept) {
            dialog.reject();
            return;
        }
        dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(name);
        QMetaObject::invokeMethod(&dialog, "accept"); // as pressing Enter does
    });
}

bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met by the last events counts despite the expired deadline.
    return done();
}
