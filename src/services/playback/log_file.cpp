#include "services/playback/log_file.h"

#include "services/playback/playback_log.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QString redactBeyondAddresses(QString text)
{
    using RE = QRegularExpression;
    static const RE authorization(QStringLiteral("(\\bauthorization\\s*[:=]\\s*(?:(?:basic|bearer|digest|token|negotiate)\\s+)?)"
                                                 "[^\\s\"',;]+"),
                                  RE::CaseInsensitiveOption);
    static const RE cookie(QStringLiteral("(\\b(?:set-)?cookie\\s*:\\s*)[^\"\\r\\n]+"), RE::CaseInsensitiveOption);
    static const RE jsonSecret(QStringLiteral("(\"(?:password|passwd|pwd|secret)\"\\s*:\\s*\")(?:[^\"\\\\]|\\\\.)*"),
                               RE::CaseInsensitiveOption);
    static const RE value(QStringLiteral("((?:^|[^\\w.~-])(?:password|passwd|pwd|sign)\\s*[=:]\\s*)(?!<redacted>)"
                                         "[^\\s&;#\"'<>()\\[\\],]+"),
                          RE::CaseInsensitiveOption);
    // user:password@host without "scheme://" before it.
    static const RE userInfo(QStringLiteral("((?:^|[\\s\"'(<=,]))[^\\s/@:\"'<>]+:[^\\s/@\"'<>]+@(?=[\\w\\[])"));
    const QString replacement = QStringLiteral("\\1<redacted>");
    text.replace(authorization, replacement);
    text.replace(cookie, replacement);
    text.replace(jsonSecret, replacement);
    text.replace(value, replacement);
    text.replace(userInfo, QStringLiteral("\\1<redacted>@"));
    return text;
}

// A line past the limit is cut at a whole character.
QByteArray bounded(QByteArray bytes)
{
    if (bytes.size() <= LogFile::kMaxLineBytes)
        return bytes;
    const qsizetype whole = bytes.size();
    qsizetype end = LogFile::kMaxLineBytes - 32;
    while (end > 0 && (uchar(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes + " …(cut, " + QByteArray::number(whole) + " bytes)";
}

} // namespace

LogFile::LogFile(QString directory, qint64 maxBytes, int kept)
    : _dir(std::move(directory))
    , _maxBytes(std::max<qint64>(1, maxBytes))
    , _kept(std::max(1, kept))
{
}

QString LogFile::defaultDirectory(const QString &applicationData)
{
    const QString root = applicationData.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                                   : applicationData;
    return QDir(root).filePath(QStringLiteral("logs"));
}

QString LogFile::filePath(int generation) const
{
    const QString name = generation == 0 ? QStringLiteral("chengzhou.log") : QStringLiteral("chengzhou.%1.log").arg(generation);
    return QDir(_dir).filePath(name);
}

bool LogFile::_open()
{
    if (_file.isOpen())
        return true;
    if (_failed || !QDir().mkpath(_dir))
        return false;
    _file.setFileName(filePath());
    // Readable by this user only: addresses and names of what was watched.
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // A folder that cannot be written costs the log, nothing else; it is
        // not tried again for every line.
        _failed = true;
        return false;
    }
    return true;
}

QString LogFile::redact(const QString &line)
{
    return PlaybackLog::redact(line, redactBeyondAddresses);
}

void LogFile::_rotate()
{
    _file.close();
    QFile::remove(filePath(_kept - 1));
    for (int g = _kept - 2; g >= 0; --g)
        QFile::rename(filePath(g), filePath(g + 1));
    // Where the file in use could not be moved aside, it starts again rather
    // than grow without end.
    if (QFileInfo::exists(filePath()) && !QFile::remove(filePath()))
        QFile::resize(filePath(), 0);
}

void LogFile::write(const QString &line)
{
    const QByteArray bytes = bounded(redact(line).toUtf8()) + '\n';
    QMutexLocker locked(&_lock);
    if (!_open())
        return;
    if (_file.size() > 0 && _file.size() + bytes.size() > _maxBytes) {
        _rotate();
        if (!_open())
            return;
    }
    // A disk that takes only part of a line: the part is taken back, so
    // that no line is cut in two, and the next line tries again.
    const qint64 before = _file.size();
    if (_file.write(bytes) != bytes.size() || !_file.flush()) {
        _file.close();
        QFile::resize(filePath(), before);
    }
}
