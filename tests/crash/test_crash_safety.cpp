// A writer killed with SIGKILL in the middle of its writes, a hundred times
// over the same directory: every restart must find the last committed state
// or the one being written, whole, and never a damaged file.
#include "core/errors.h"
#include "core/preferences_store.h"
#include "generations.h"
#include "services/ads/ad_pack_store.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <signal.h>

namespace {

constexpr int rounds = 100;

// What a restart found: the generation it holds, or why it is not a state
// the writer could have left.
struct Found
{
    qint64 generation = 0;
    QString fault;
};

Found loadPreferences(const QString &dir)
{
    PreferencesStore store(QDir(dir).filePath(QStringLiteral("preferences.json")));
    Found found;
    found.generation = store.getInt(generations::generationKey).value_or(0);
    const auto holds = [&store](int key, qint64 n) {
        const QString &name = generations::contentKeys[key];
        if (n == 0)
            return !store.contains(name);
        switch (key) {
        case 0: return store.getStringList(name) == generations::history(n);
        case 1: return store.getString(name) == generations::note(n);
        default: return store.getDouble(name) == generations::ratio(n);
        }
    };
    // Each key is its own write: a kill inside a generation leaves its first
    // keys new and the rest, with the generation key, old.
    const qint64 g = found.generation;
    int key = 0;
    while (key < int(generations::contentKeys.size()) && holds(key, g + 1))
        ++key;
    for (; key < int(generations::contentKeys.size()); ++key) {
        if (!holds(key, g))
            found.fault = QStringLiteral("%1 belongs to neither generation %2 nor %3")
                              .arg(generations::contentKeys[key])
                              .arg(g)
                              .arg(g + 1);
    }
    for (const QString &name : store.keys()) {
        if (name != generations::generationKey
            && std::find(generations::contentKeys.begin(), generations::contentKeys.end(), name)
                == generations::contentKeys.end())
            found.fault = QStringLiteral("unexpected key %1").arg(name);
    }
    return found;
}

Found loadPack(const QString &dir)
{
    AdPackStore store;
    store.setDataDirectory(dir);
    Found found;
    std::optional<AdPackStore::Pack> pack;
    try {
        pack = store.load(generations::packToken);
    } catch (const std::exception &e) {
        found.fault = QStringLiteral("pack does not load: ") + errorText(e);
        return found;
    }
    if (!pack)
        return found;
    if (!pack->fetchedAt) {
        found.fault = QStringLiteral("pack without its time");
        return found;
    }
    found.generation = *pack->fetchedAt;
    const QList<AdItem> expected = generations::packItems(found.generation);
    bool same = pack->items.size() == expected.size();
    for (qsizetype i = 0; same && i < expected.size(); ++i)
        same = pack->items[i].toJson() == expected[i].toJson();
    if (!same)
        found.fault = QStringLiteral("pack items are not those of generation %1").arg(found.generation);
    return found;
}

// The highest generation the writer reported; lines cut off by the kill do
// not count.
qint64 lastReported(const QByteArray &output, qint64 before)
{
    qint64 last = before;
    const QList<QByteArray> lines = output.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        last = qMax(last, lines[i].toLongLong());
    return last;
}

} // namespace

class CrashSafetyTest : public QObject
{
    Q_OBJECT

private slots:
    void preferencesSurviveKillsMidWrite() { killRepeatedly(QStringLiteral("prefs"), loadPreferences); }

    // A full disk: the write that does not fit says so, and the file keeps
    // the last whole state instead of a truncated one that the next start
    // would set aside. A real ENOSPC, from a small tmpfs mounted in a private mount
    // namespace; the file is copied out before the namespace goes.
    void aFullDiskKeepsTheLastWholePreferences()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            QSKIP("no unshare here: the full-disk test needs a private mount namespace");
        QTemporaryDir disk;
        QTemporaryDir out;
        const QString script = QStringLiteral(
            "mount -t tmpfs -o size=128k tmpfs \"$1\" || exit 77\n"
            "\"$3\" prefs-upto \"$1\" 3 || exit 4\n"
            "dd if=/dev/zero of=\"$1/filler\" bs=1k 2>/dev/null\n"
            "if \"$3\" prefs-upto \"$1\" 4; then echo 'a write to a full disk reported success'; exit 3; fi\n"
            "rm \"$1/filler\"\n"
            "ls -A \"$1\" > \"$2/listing\"\n"
            "cp \"$1/preferences.json\" \"$2/\"\n");
        QProcess run;
        run.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                                              QStringLiteral("sh"), disk.path(), out.path(), QStringLiteral(CRASH_WRITER)});
        QVERIFY(run.waitForFinished(60'000));
        const QByteArray said = run.readAllStandardOutput() + run.readAllStandardError();
        if (run.exitCode() == 77 || (run.exitCode() != 0 && said.contains("unshare")))
            QSKIP(qPrintable("cannot mount a small file system here: " + QString::fromLocal8Bit(said).trimmed()));
        QVERIFY2(run.exitCode() == 0, said.constData());
        QVERIFY2(said.contains("preferences not saved, the disk is full"), said.constData());
        // Nothing set aside, no temporary file left behind.
        QFile listing(out.filePath(QStringLiteral("listing")));
        QVERIFY(listing.open(QIODevice::ReadOnly));
        QCOMPARE(listing.readAll().trimmed(), QByteArray("preferences.json"));
        const Found found = loadPreferences(out.path());
        QVERIFY2(found.fault.isEmpty(), qPrintable(found.fault));
        QCOMPARE(found.generation, 3);
        QVERIFY(QDir(out.path()).entryList({QStringLiteral("*.corrupt*")}, QDir::Files).isEmpty());
    }
    void advertisementPackSurvivesKillsMidCommit() { killRepeatedly(QStringLiteral("pack"), loadPack); }

private:
    void killRepeatedly(const QString &mode, const std::function<Found(const QString &)> &load)
    {
        QRandomGenerator &random = *QRandomGenerator::global();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        qint64 committed = 0;

        for (int round = 0; round < rounds; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(CRASH_WRITER), {mode, dir.path()});
            QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
            // Half the rounds kill only once something was committed, so the
            // store moves on; the others may kill the writer while it starts.
            if (random.bounded(2))
                QVERIFY2(writer.waitForReadyRead(30'000), qPrintable(writer.readAllStandardError()));
            QTest::qSleep(1 + random.bounded(30));
            QCOMPARE(::kill(writer.processId(), SIGKILL), 0);
            QVERIFY(writer.waitForFinished(30'000));
            QVERIFY2(writer.exitStatus() == QProcess::CrashExit,
                     qPrintable(QStringLiteral("writer ended on its own: ") + writer.readAllStandardError()));
            const qint64 reported = lastReported(writer.readAllStandardOutput(), committed);

            const Found found = load(dir.path());
            const QString where = QStringLiteral("round %1: ").arg(round);
            QVERIFY2(found.fault.isEmpty(), qPrintable(where + found.fault));
            QVERIFY2(QDir(dir.path()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files).isEmpty(),
                     qPrintable(where + QStringLiteral("a file was moved aside as unreadable")));
            QVERIFY2(found.generation >= reported,
                     qPrintable(where + QStringLiteral("generation %1 was committed, %2 found")
                                            .arg(reported)
                                            .arg(found.generation)));
            QVERIFY2(found.generation <= reported + 1,
                     qPrintable(where + QStringLiteral("generation %1 found, only %2 reported")
                                            .arg(found.generation)
                                            .arg(reported)));
            committed = found.generation;
        }
        qInfo("%s: generation %lld after %d kills", qPrintable(mode), static_cast<long long>(committed), rounds);
    }
};

QTEST_GUILESS_MAIN(CrashSafetyTest)
#include "test_crash_safety.moc"
