#include "services/playback/log_file.h"

#include "services/playback/playback_log.h"

#include <QDir>
#include <QMutexLocker>
#include <QStandardPaths>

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

void LogFile::_rotate()
{
    _file.close();
    QFile::remove(filePath(_kept - 1));
    for (int g = _kept - 2; g >= 0; --g)
        QFile::rename(filePath(g), filePath(g + 1));
}

void LogFile::write(const QString &line)
{
    const QByteArray bytes = PlaybackLog::redact(line).toUtf8() + '\n';
    QMutexLocker locked(&_lock);
    if (!_open())
        return;
    if (_file.size() > 0 && _file.size() + bytes.size() > _maxBytes) {
        _rotate();
        if (!_open())
            return;
    }
    // A disk that takes only part of a line gets no more: the log stops
    // rather than go on with lines cut in two.
    if (_file.write(bytes) != bytes.size() || !_file.flush()) {
        _file.close();
        _failed = true;
    }
}
