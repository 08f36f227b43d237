#pragma once
// The one conversion between AnsiString and Qt: the bytes are in the ANSI
// code page, which is Qt's local 8-bit encoding — UTF-8 here, the process's
// code page on Windows (932 on a Japanese system). File names convert the
// same way as QFile::encodeName does.

#include <QDir>
#include <QString>
#include <QUrl>

#include "platform/core/sysutils.h"

inline QString FromAnsi(const AnsiString &s)
{
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

inline AnsiString ToAnsi(const QString &s)
{
    const QByteArray bytes = s.toLocal8Bit();
    return AnsiString(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// A path from Qt, which separates with "/" everywhere, as the system shows it
// and as the components split it: with "\\" on Windows.
inline AnsiString PathToAnsi(const QString &path)
{
    return ToAnsi(QDir::toNativeSeparators(path));
}

// The file a local file URL names. A name on Linux is bytes, which need not
// be UTF-8 (a Japanese zip unpacked as it is); the URL's percent escapes
// carry them as they are.
inline AnsiString LocalFileToAnsi(const QUrl &url)
{
#ifdef _WIN32
    return PathToAnsi(url.toLocalFile());
#else
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return AnsiString(path.constData(), static_cast<size_t>(path.size()));
#endif
}
