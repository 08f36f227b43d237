#include "platform/qt/helpviewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/qt/ansi.h"
#include "platform/qt/messages.h"

namespace {
const char kCaption[] = "ヘルプ";
const QString kTopicTag = QStringLiteral("@topic ");
} // namespace

QString THelpViewer::Locate(const AnsiString &helpFile)
{
    const QString name = FromAnsi(helpFile);
    if (name.isEmpty())
        return {};
    if (name.contains(u'/'))
        return QFileInfo(name).isFile() ? name : QString();
    for (const QString &dir :
         {QCoreApplication::applicationDirPath(), QStringLiteral(PELNAX_DATADIR), QDir::currentPath()}) {
        const QString candidate = QDir(dir).filePath(name);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

std::optional<std::map<int, THelpTopic>> THelpViewer::Parse(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::map<int, THelpTopic> topics;
    THelpTopic *current = nullptr;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString text = line.endsWith(u'\r') ? line.chopped(1) : line;
        if (text.startsWith(kTopicTag)) {
            const QString rest = text.mid(kTopicTag.size());
            const QString number = rest.section(u' ', 0, 0);
            bool ok = false;
            const int context = number.toInt(&ok);
            current = ok ? &(topics[context] = THelpTopic{rest.section(u' ', 1).trimmed(), {}}) : nullptr;
        } else if (current && !text.startsWith(u'#')) {
            current->Text += text + u'\n';
        }
    }
    for (auto &[context, topic] : topics)
        topic.Text = topic.Text.trimmed();
    return topics;
}

void THelpViewer::ShowTopic(const AnsiString &helpFile, int context, QWidget *owner)
{
    const QString path = Locate(helpFile);
    const auto topics = path.isEmpty() ? std::nullopt : Parse(path);
    if (!topics) {
        MessageBox(FormatS("ヘルプファイル %s が見つかりません。", helpFile), kCaption, TMsgIcon::Error,
                   TMsgButtons::Ok);
        return;
    }
    const auto topic = topics->find(context);
    if (topic == topics->end()) {
        MessageBox(FormatS("ヘルプファイル %s にこのトピックはありません。", helpFile), kCaption, TMsgIcon::Error,
                   TMsgButtons::Ok);
        return;
    }

    // One viewer window per owner, reused for each request, as a help viewer does.
    auto *window = owner ? owner->findChild<QWidget *>(QStringLiteral("HelpViewer"), Qt::FindDirectChildrenOnly)
                         : nullptr;
    if (!window) {
        window = new QWidget(owner, Qt::Window);
        window->setObjectName(QStringLiteral("HelpViewer"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        // No larger than the screen can show, its frame (as the owner's) included.
        const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        const QMargins frame = owner && owner->windowHandle() ? owner->windowHandle()->frameMargins() : QMargins();
        window->resize(QSize(480, 400).boundedTo(screen->availableGeometry().marginsRemoved(frame).size()));
        auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), window);
        QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *browser = new QTextBrowser(window);
        browser->setObjectName(QStringLiteral("HelpText"));
        layout->addWidget(browser);
    }
    window->setWindowTitle(topic->second.Title + QStringLiteral(" - ") + QFileInfo(path).fileName());
    auto *text = window->findChild<QTextBrowser *>(QStringLiteral("HelpText"));
    text->setPlainText(topic->second.Text);
    text->setAccessibleName(topic->second.Title); // what a screen reader calls the text it reads
    window->show();
    window->raise();
    window->activateWindow();
}
