#pragma once

// What every fuzz target shares: a Qt application made once, Qt's messages
// kept off the output, a scratch directory, ways to cut an input into pieces,
// and a check that turns a broken promise into a finding.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sanitizer/common_interface_defs.h>

// A failed check aborts, so libFuzzer keeps the input that broke it. The
// message goes where sanitizer reports go, which stays open while libFuzzer
// hides the target's own output.
#define FUZZ_CHECK(condition)                                                                                        \
    do {                                                                                                             \
        if (!(condition))                                                                                            \
            fuzz::checkFailed(#condition, __FILE__, __LINE__);                                                      \
    } while (false)

namespace fuzz {

[[noreturn]] inline void checkFailed(const char *condition, const char *file, int line)
{
    char summary[1024];
    std::snprintf(summary, sizeof summary, "fuzz check failed: %s (%s:%d)", condition, file, line);
    __sanitizer_report_error_summary(summary);
    std::abort();
}

// Product objects may expect an application (its name names the data
// directory; network and timers need its event loop), and millions of
// warnings about bad input would drown libFuzzer's own lines.
inline void setUp()
{
    static const bool done = [] {
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type == QtFatalMsg) {
                std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
                std::abort();
            }
        });
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("chengzhou-fuzz"));
        return true;
    }();
    (void)done;
}

// One directory for the whole run, removed when the process ends; targets
// that write files clear what they wrote in it before each input. In memory
// where there is such a file system: the stores sync every write to disk,
// which would otherwise take most of each run.
inline const QString &scratchDir()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/chengzhou-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/chengzhou-fuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    static const QString path = dir.path();
    return path;
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// The input as a preferences file in a folder of its own, emptied first: a
// damaged file is moved aside next to it. Returns the file's path.
inline QString preferencesFile(const QString &folder, const uint8_t *data, size_t size)
{
    QDir dir(QDir(scratchDir()).filePath(folder));
    dir.removeRecursively();
    dir.mkpath(QStringLiteral("."));
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    QFile file(path);
    const QByteArray input = bytes(data, size);
    if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
        std::abort();
    return path;
}

inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// The input before and after its first line feed (the second is empty
// when there is none).
inline std::pair<QByteArray, QByteArray> firstLineAndRest(const QByteArray &input)
{
    const qsizetype newline = input.indexOf('\n');
    if (newline < 0)
        return {input, {}};
    return {input.left(newline), input.mid(newline + 1)};
}

// Several documents in one input, separated by lines of "---" (which no JSON
// text holds outside a string, and no string holds unescaped).
inline QList<QByteArray> documents(const QByteArray &input)
{
    QList<QByteArray> pieces;
    qsizetype start = 0;
    const QByteArray separator = "\n---\n";
    for (qsizetype at = input.indexOf(separator); at >= 0; at = input.indexOf(separator, start)) {
        pieces << input.mid(start, at - start);
        start = at + separator.size();
    }
    pieces << input.mid(start);
    return pieces;
}

} // namespace fuzz
