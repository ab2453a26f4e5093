/*
 * Keeps each token's advertisement pack and images on disk so that an interrupted write leaves a
 * usable pack behind. Both kinds of file are written under a temporary name first and reach their
 * final name by a rename through the replaceable `_rename`. The steps rely on each other:
 * storeImage() returns the path that an ad carries as localPic, commit() records the ads, load()
 * reads them back and finishes a swap that was cut short, and cleanupUnusedImages() compares those
 * same paths with the image directory. Every path starts from rootDir() and tokenDir(), which also
 * create the directories.
 */
#include "services/ads/ad_pack_store.h"

#include "core/errors.h"
#include "core/json_value.h"
#include "core/ordered_json.h"
#include "core/timing.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

// QFile::rename refuses to overwrite an existing file, so callers must clear the target name
// first. commit() orders its steps around this, and a replacement renamer has to work with the
// same order.
AdPackStore::AdPackStore()
    : _rename([](const QString &from, const QString &to) { return QFile::rename(from, to); })
{
}

void AdPackStore::setDataDirectory(const QString &applicationData)
{
    // The cached root was derived from the old directory, so it is dropped and the next rootDir()
    // call works it out again.
    _dataDir = applicationData;
    _root.reset();
}

QString AdPackStore::rootDir()
{
    if (!_root) {
        const QString base = _dataDir.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            : _dataDir;
        _root = QDir(base).filePath(QStringLiteral("ads"));
    }
    // Runs on each call, not just when the path is first worked out, so a root deleted in the
    // meantime comes back.
    QDir().mkpath(*_root);
    return *_root;
}

QString AdPackStore::tokenDir(const QString &token)
{
    // Any character outside this set becomes "_", so separators cannot add directory levels:
    // "a/b:c" gives "a_b_c".
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    QString name = token;
    name.replace(unsafe, QStringLiteral("_"));
    // "." and ".." would name the root or its parent.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString dir = QDir(rootDir()).filePath(name);
    QDir().mkpath(QDir(dir).filePath(QStringLiteral("images")));
    QDir().mkpath(QDir(dir).filePath(QStringLiteral("staging")));
    return dir;
}

std::optional<AdPackStore::Pack> AdPackStore::load(const QString &token)
{
    const QString current = QDir(tokenDir(token)).filePath(QStringLiteral("current.json"));
    // A process that ended between the commit's two renames left the previous
    // pack as the backup only: it is still the pack.
    const QString bak = current + QStringLiteral(".bak");
    if (!QFileInfo::exists(current) && QFileInfo::exists(bak))
        _rename(bak, current);
    QFile file(current);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(file.errorString());
    const auto object = json::parseObject(file.readAll());
    if (!object)
        throw FormatError(QStringLiteral("damaged current.json"));
    Pack pack;
    // Entries that are not objects and ads that are not enabled are skipped one by one, so they do
    // not cost the rest of the pack.
    for (const QJsonValue &v : json::arrayOrEmpty(*object, QStringLiteral("items"))) {
        if (!v.isObject())
            continue;
        AdItem item = AdItem::fromJson(v.toObject());
        if (item.enabled())
            pack.items << item;
    }
    pack.fetchedAt = json::optionalInteger(*object, QStringLiteral("fetched_at_ms"));
    return pack;
}

namespace {

// Call it after QFile::flush(): flushing hands Qt's buffer to the system, and this asks the system
// to write what it holds to the disk.
bool syncToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

} // namespace

void AdPackStore::commit(const QString &token, const QString &packUrl, const QList<AdItem> &ads, qint64 fetchedAtMs)
{
    const QDir dir(tokenDir(token));
    const QString current = dir.filePath(QStringLiteral("current.json"));
    const QString tmp = current + QStringLiteral(".tmp");
    const QString bak = current + QStringLiteral(".bak");

    QList<QByteArray> items;
    for (const AdItem &ad : ads)
        items << ad.toJson();
    // load() looks up "items" and "fetched_at_ms" by these names, so both places must change
    // together.
    const QByteArray json = OrderedJsonObject()
                                .add(QStringLiteral("token"), token)
                                .add(QStringLiteral("ads_url"), packUrl)
                                .add(QStringLiteral("fetched_at_ms"), fetchedAtMs)
                                .addRaw(QStringLiteral("items"), OrderedJsonObject::array(items))
                                .toJson();
    QFile file(tmp);
    // On the disk, not only in the system's cache, before any rename: after a
    // power cut the renamed file must hold the new pack, not nothing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size() || !file.flush()
        || !syncToDisk(file))
        throw StateError(QStringLiteral("cannot write ") + QDir::toNativeSeparators(tmp));
    // Windows does not let a file that is still open here be renamed.
    file.close();

    try {
        // Without current.json the backup is the pack: it goes only once a
        // newer one has taken its place.
        if (QFileInfo::exists(current) && QFileInfo::exists(bak) && !QFile::remove(bak))
            throw StateError(QStringLiteral("cannot remove old backup"));
        // Moves the current pack aside, which both frees the name for the new file and keeps
        // something to return to.
        if (QFileInfo::exists(current) && !_rename(current, bak))
            throw StateError(QStringLiteral("cannot back up current pack"));
        if (!_rename(tmp, current))
            throw StateError(QStringLiteral("cannot put new pack in place"));
        // A failure here still throws, but current.json already holds the new pack and the handler
        // below leaves it there.
        if (QFileInfo::exists(bak) && !QFile::remove(bak))
            throw StateError(QStringLiteral("cannot remove backup"));
    } catch (...) {
        // Restores only when current.json is missing, as after a failed second rename. If an
        // earlier step failed, the old pack never moved and must stay.
        if (!QFileInfo::exists(current) && QFileInfo::exists(bak))
            _rename(bak, current);
        throw;
    }
}

QString AdPackStore::storeImage(const QString &token, const QString &pic, const QString &contentType,
                                const QByteArray &bytes)
{
    const QString name = imageFileName(pic, imageExtension(contentType, pic));
    const QString dir = tokenDir(token);
    // The path goes into current.json as the platform spells it.
    const QString target = QDir::toNativeSeparators(QDir(dir).filePath(QStringLiteral("images/") + name));
    // The name depends on the address and extension, not on the bytes, so new content under an
    // unchanged address does not replace the stored file.
    if (QFileInfo::exists(target))
        return target;
    const QString part = QDir(dir).filePath(QStringLiteral("staging/") + name + QStringLiteral(".part"));
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw StateError(file.errorString());
    file.write(bytes);
    file.flush();
    file.close();
    // The results of write and flush are not looked at above; the size on disk decides. With 5000
    // bytes received and 4096 stored, the part file is removed and never reaches images/.
    if (QFileInfo(part).size() != bytes.size()) {
        QFile::remove(part);
        throw StateError(QStringLiteral("short image write"));
    }
    if (!_rename(part, target)) {
        QFile::remove(part);
        throw StateError(QStringLiteral("cannot move image into place"));
    }
    return target;
}

// Errors are swallowed because leftover images only take up space. nowMs must be milliseconds
// since the epoch, like the file times it is compared with.
void AdPackStore::cleanupUnusedImages(const QString &token, const QList<AdItem> &ads, qint64 nowMs)
{
    try {
        // A cache written on another system may spell paths with the other
        // separator: compare normalised paths, or images in use would go.
        const auto normalised = [](QString path) {
            return QDir::cleanPath(path.replace(QLatin1Char('\\'), QLatin1Char('/')));
        };
        QSet<QString> used;
        for (const AdItem &ad : ads)
            used.insert(normalised(ad.localPic));
        const QDir images(QDir(tokenDir(token)).filePath(QStringLiteral("images")));
        for (const QFileInfo &info : images.entryInfoList(QDir::Files)) {
            if (used.contains(normalised(info.filePath())))
                continue;
            // Age counts from the file's last modification, not from when an ad last used it, so a
            // long-stored image can go on the first cleanup after leaving the pack.
            if (nowMs - info.lastModified().toMSecsSinceEpoch() >= timing::adUnusedImageAge.count())
                QFile::remove(info.filePath());
        }
    } catch (...) {
    }
}

void AdPackStore::clear()
{
    const QString root = rootDir();
    // Removes the root directory itself too, hence the mkpath after it. Token directories return
    // with the next tokenDir() call.
    QDir(root).removeRecursively();
    QDir().mkpath(root);
}

// The content type wins when it matches exactly; otherwise the address decides, and ".img" is the
// last resort.
QString AdPackStore::imageExtension(const QString &contentType, const QString &address)
{
    if (contentType == QLatin1String("image/png"))
        return QStringLiteral(".png");
    if (contentType == QLatin1String("image/gif"))
        return QStringLiteral(".gif");
    if (contentType == QLatin1String("image/webp"))
        return QStringLiteral(".webp");
    if (contentType == QLatin1String("image/jpeg"))
        return QStringLiteral(".jpg");
    // Taking only the path drops the query, and lower case makes the endings match:
    // "/pics/a.JPEG?v=2" gives ".jpg".
    const QString path = QUrl(address).path().toLower();
    for (const char *ending : {".png", ".gif", ".webp", ".jpg", ".jpeg"}) {
        if (path.endsWith(QLatin1String(ending)))
            return QLatin1String(ending) == QLatin1String(".jpeg") ? QStringLiteral(".jpg") : QString::fromLatin1(ending);
    }
    return QStringLiteral(".img");
}

// Hashes the UTF-8 bytes of the address with 64-bit FNV-1a. Changing any step renames every image,
// so stored files would no longer be found and would be stored again.
QString AdPackStore::imageFileName(const QString &pic, const QString &extension)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : pic.toUtf8()) {
        // Plain char may be signed; without the cast a byte above 0x7f would be sign-extended and
        // flip the upper bits of the hash.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    const qint64 signedHash = static_cast<qint64>(hash);
    // The signed value in hexadecimal, as the cache on disk has always named it.
    const quint64 magnitude = signedHash < 0 ? (~hash + 1) : hash;
    QString text = (signedHash < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude, 16);
    // Padding goes in front of the minus sign: a hash of 0xfffffffffffffff0 is -0x10 and gives
    // thirteen zeros followed by "-10". A negative value with sixteen digits stays seventeen
    // characters long, as nothing is cut.
    return text.rightJustified(16, QLatin1Char('0')) + extension;
}
