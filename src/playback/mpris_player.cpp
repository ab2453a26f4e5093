// The desktop's media controls on Linux: an MPRIS2 player on the session bus
// while a detail screen is open, "org.mpris.MediaPlayer2.chengzhou" with an
// instance suffix, at /org/mpris/MediaPlayer2.
#include "playback/media_controls.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QList>
#include <QPointer>
#include <QVariantMap>

namespace {

// Used both to register the object and to send PropertiesChanged, so a client hears the signal
// from the same path it reads.
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// The controls shown, the newest attached first.
QList<QPointer<MediaControls>> &attached()
{
    // Built on the first call, so no order of static initialisation between files matters.
    static QList<QPointer<MediaControls>> list;
    return list;
}

// The newest controls are at the end of the list, since attach() appends. The result may be null,
// so callers test it before use, and it is looked up anew each time instead of being stored.
MediaControls *current()
{
    QList<QPointer<MediaControls>> &list = attached();
    // A QPointer turns null when its object is destroyed, so controls that went without detach()
    // drop out here.
    list.removeAll(nullptr);
    return list.isEmpty() ? nullptr : list.last().data();
}

QString serviceName()
{
    // The process id keeps two running copies from asking for the same name. Asking and giving
    // back both build the name here, so they match.
    return QStringLiteral("org.mpris.MediaPlayer2.chengzhou.instance%1").arg(QCoreApplication::applicationPid());
}

} // namespace

class MprisRoot : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)

public:
    explicit MprisRoot(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("澄舟"); }
    QString desktopEntry() const { return QStringLiteral("org.chengzhou.Chengzhou"); }
    QStringList none() const { return {}; }

public slots:
    // Does nothing, in keeping with CanRaise and CanQuit, which both answer false.
    void Raise() {}
    void Quit() {}
};

// Translates between the bus and whichever controls are current. It keeps no state: every call
// goes through current(), so the controls can change while the object on the bus stays the same.
// The bus counts in microseconds and MediaControls in milliseconds, so times are converted here
// and where Seeked is emitted.
class MprisPlayerInterface : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ ready)
    Q_PROPERTY(bool CanPause READ ready)
    Q_PROPERTY(bool CanSeek READ ready)
    Q_PROPERTY(bool CanControl READ yes)

public:
    explicit MprisPlayerInterface(QObject *parent) : QDBusAbstractAdaptor(parent) {}

    QString playbackStatus() const { return current() ? current()->playbackStatus() : QStringLiteral("Stopped"); }
    // Rate, MinimumRate and MaximumRate all read this one value, which tells clients that the
    // speed cannot be changed.
    double rate() const { return 1.0; }
    double volume() const { return current() ? current()->volume() : 0.0; }
    void setVolume(double v)
    {
        // Nothing is announced from here: clients hear of a new volume when the controls emit
        // changed().
        if (MediaControls *c = current())
            c->setVolume(v);
    }
    qlonglong position() const { return current() ? current()->positionMs() * 1000 : 0; }
    bool canGoNext() const { return current() && current()->canGoNext(); }
    bool ready() const { return current() && current()->ready(); }
    bool no() const { return false; }
    bool yes() const { return true; }

    // Episode 3 gives "/org/chengzhou/episode/3". A negative index needs a path of its own because
    // "-" is not allowed in a D-Bus object path. metadata() and SetPosition() must both use this,
    // or a client's track would never match.
    static QString trackId(int episode)
    {
        return episode < 0 ? QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")
                           : QStringLiteral("/org/chengzhou/episode/%1").arg(episode);
    }
    QVariantMap metadata() const
    {
        QVariantMap m;
        const MediaControls *c = current();
        if (!c)
            return m;
        const MediaControls::Track t = c->track();
        // Wrapped as QDBusObjectPath so that it travels as an object path and not as a plain
        // string.
        m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId(t.episode))));
        if (!t.title.isEmpty())
            m.insert(QStringLiteral("xesam:title"), t.title);
        if (!t.artUrl.isEmpty())
            m.insert(QStringLiteral("mpris:artUrl"), t.artUrl);
        // An unknown length is left out instead of being sent as 0. 90,000 ms goes out as
        // 90,000,000.
        if (t.lengthMs > 0)
            m.insert(QStringLiteral("mpris:length"), qlonglong(t.lengthMs * 1000));
        return m;
    }

    // What a panel shows changed: it is told, as MPRIS asks, by
    // PropertiesChanged (the position is read, never announced).
    void announce()
    {
        // All the values go out on each call, whichever of them changed, so the caller need not
        // say what did.
        QVariantMap changed{{QStringLiteral("PlaybackStatus"), playbackStatus()},
                            {QStringLiteral("Metadata"), metadata()},
                            {QStringLiteral("Volume"), volume()},
                            {QStringLiteral("CanGoNext"), canGoNext()},
                            {QStringLiteral("CanPlay"), ready()},
                            {QStringLiteral("CanPause"), ready()},
                            {QStringLiteral("CanSeek"), ready()}};
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        // The order is fixed by the signal: the interface, the new values, then the names of
        // properties changed without a value, of which there are none.
        signal << kPlayerInterface << changed << QStringList();
        QDBusConnection::sessionBus().send(signal);
    }

signals:
    void Seeked(qlonglong position);

public slots:
    void Next()
    {
        if (MediaControls *c = current())
            c->next();
    }
    void Previous() {}
    void Pause()
    {
        if (MediaControls *c = current())
            c->pause();
    }
    void PlayPause()
    {
        if (MediaControls *c = current())
            c->playPause();
    }
    // MediaControls has no stop of its own, so Stop acts exactly as Pause.
    void Stop() { Pause(); }
    void Play()
    {
        if (MediaControls *c = current())
            c->play();
    }
    void Seek(qlonglong offsetMicros)
    {
        // The offset may be negative. The division drops the part below a millisecond, toward
        // zero: -1,999 becomes -1.
        if (MediaControls *c = current())
            c->seekBy(offsetMicros / 1000);
    }
    void SetPosition(const QDBusObjectPath &track, qlonglong positionMicros)
    {
        // Only for the track that plays, as MPRIS asks: a late call for the
        // episode before is ignored.
        MediaControls *c = current();
        if (c && track.path() == trackId(c->track().episode))
            c->setPosition(positionMicros / 1000);
    }
    void OpenUri(const QString &) {}
};

namespace {

// The object on the bus, made with the first controls attached and kept.
struct Bus
{
    // Parent and owner of both adaptors; registering it with ExportAdaptors is what puts their
    // interfaces on the bus.
    QObject root;
    MprisRoot *rootInterface = nullptr;
    MprisPlayerInterface *player = nullptr;
    bool registered = false;
    // The connections to the controls followed now, kept so that follow() can cut them.
    QList<QMetaObject::Connection> following;
};

Bus &bus()
{
    // Made once and never deleted, so it is not torn down among the statics at exit.
    static Bus *b = [] {
        auto *made = new Bus;
        made->rootInterface = new MprisRoot(&made->root);
        made->player = new MprisPlayerInterface(&made->root);
        return made;
    }();
    return *b;
}

// The name is asked for and given back without waiting for the bus: a
// detail screen opening must not wait a round trip to the bus daemon.
void askTheBus(QDBusConnection &session, const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method);
    call << serviceName();
    // RequestName takes flags after the name, ReleaseName the name alone; the arguments must fit
    // the method called.
    if (method == QLatin1String("RequestName"))
        call << uint(0);
    session.asyncCall(call);
}

// Points the bus object at these controls, or withdraws it when given null. Registration happens
// only on the first controls and is undone after the last.
void follow(MediaControls *controls)
{
    Bus &b = bus();
    // Without this, controls no longer shown would go on triggering announcements, and controls
    // attached again would trigger each one twice.
    for (const QMetaObject::Connection &c : std::as_const(b.following))
        QObject::disconnect(c);
    b.following.clear();
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!controls) {
        if (b.registered) {
            session.unregisterObject(kPath);
            askTheBus(session, QStringLiteral("ReleaseName"));
            b.registered = false;
        }
        return;
    }
    MprisPlayerInterface *player = b.player;
    b.following << QObject::connect(controls, &MediaControls::changed, player, [player] { player->announce(); });
    b.following << QObject::connect(controls, &MediaControls::seeked, player,
                                    [player](qint64 ms) { emit player->Seeked(qlonglong(ms) * 1000); });
    // Without a session bus there is nothing to show on: playback is the same.
    if (!b.registered && session.isConnected()) {
        // If this fails, the flag stays false and the next follow() tries again. The object comes
        // before the name, so a client that sees the name finds something at the path.
        b.registered = session.registerObject(kPath, &b.root, QDBusConnection::ExportAdaptors);
        if (b.registered)
            askTheBus(session, QStringLiteral("RequestName"));
    }
    // The new controls need not emit changed() on being attached, so their state is sent at once.
    player->announce();
}

} // namespace

namespace desktop_media_controls {

void attach(MediaControls *controls)
{
    // Attaching again moves the controls to the end, without a second entry.
    attached().removeAll(controls);
    attached().append(controls);
    follow(current());
}

void detach(MediaControls *controls)
{
    // Must be read before the removal, which changes what current() returns.
    const bool wasCurrent = current() == controls;
    attached().removeAll(controls);
    // With A then B attached, detaching B brings A back, while detaching A leaves the bus
    // untouched. When none is left, follow() gets null and withdraws the player.
    if (wasCurrent)
        follow(current());
}

} // namespace desktop_media_controls

#include "mpris_player.moc"
