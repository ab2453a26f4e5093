/*
 * Makes folders and checks that only the current user can enter them, on Unix through lstat and
 * mkdir, elsewhere through a plain mkpath. forUser() picks a location, and ensure() then makes and
 * checks the last depth components of its path, so both fields belong together. Failures come back
 * as text, an empty string meaning fit.
 */
#include "core/private_folder.h"

#include <QDir>
#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace private_folder {

#if defined(Q_OS_UNIX)

namespace {

// Why one folder is not fit, made where it is missing.
QString checkOne(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0) {
        if (errno != ENOENT)
            return QStringLiteral("cannot inspect %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        // Another process may make the folder between the two calls, so EEXIST is no failure; the
        // second lstat fetches what is there now for the checks below.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        if (::lstat(native.constData(), &info) != 0)
            return QStringLiteral("cannot inspect %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("%1 is a link").arg(path);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    if (info.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user (uid %2)").arg(path).arg(info.st_uid);
    // Any group or other bit refuses the folder: 0750 & 077 leaves 050, and the reason shows 750.
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("%1 is open to other users (mode %2)").arg(path).arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
    return {};
}

} // namespace

QString ensure(const QString &path, int depth)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    QStringList chain;
    QString at = clean;
    // Parents land first because mkdir makes one level only: /tmp/a/b with depth 2 gives /tmp/a,
    // then /tmp/a/b, and leaves at on /tmp.
    for (int i = 0; i < depth && !at.isEmpty(); ++i) {
        chain.prepend(at);
        at = QFileInfo(at).path();
    }
    // The shared folder they are in must be there; ours are made in order.
    if (!QFileInfo(at).isDir())
        return QStringLiteral("%1 is not a folder").arg(at);
    for (const QString &folder : chain) {
        if (QString why = checkOne(folder); !why.isEmpty())
            return why;
    }
    return {};
}

Location forUser(const QString &name)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && checkOne(QDir::cleanPath(runtime)).isEmpty())
        return {QDir(runtime).filePath(name), 1};
    // The user id keeps two users' folders apart in a shared temporary folder.
    return {QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2").arg(name).arg(::geteuid())), 1};
}

#else

QString ensure(const QString &path, int)
{
    return QDir().mkpath(path) ? QString() : QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(path));
}

Location forUser(const QString &name)
{
    return {QDir(QDir::tempPath()).filePath(name), 1};
}

#endif

} // namespace private_folder
