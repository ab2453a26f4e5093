#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <qqmlintegration.h>

// The logic of a poster: which source to show, one retry after 3 s for a
// failure that may pass, the fallback image at once for 404 and 410, and no
// request at all for an address that is not on the web.
class PosterImageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString imageUrl READ imageUrl WRITE setImageUrl NOTIFY imageUrlChanged)
    Q_PROPERTY(QString source READ source NOTIFY stateChanged)
    Q_PROPERTY(bool fallback READ fallback NOTIFY stateChanged)
    Q_PROPERTY(int retryCount READ retryCount NOTIFY stateChanged)
    Q_PROPERTY(bool retryPending READ retryPending NOTIFY stateChanged)
public:
    explicit PosterImageState(QObject *parent = nullptr);

    QString imageUrl() const { return _imageUrl; }
    void setImageUrl(const QString &url);
    // "image://poster/…" while a load is wanted; "" when the fallback shows.
    QString source() const;
    bool fallback() const;
    int retryCount() const { return _retryCount; }
    bool retryPending() const { return _retryPending; }

    // The view reports a failed load; the text is looked up when not given.
    Q_INVOKABLE void loadFailed(const QString &errorText = {});
    // Whether the image element's latest load of the current source brought
    // no poster (the provider then hands it an empty pixel).
    Q_INVOKABLE bool sourceFailed() const;

    static bool validRemoteUrl(const QString &url);
    static bool isPermanentHttpFailure(const QString &errorText);
    bool scheduleRetry(const QString &errorText);

signals:
    void imageUrlChanged();
    void stateChanged();

private:
    void _resetTries();

    QString _imageUrl;
    int _retryCount = 0;
    bool _retryPending = false;
    bool _failed = false;
    QTimer _retryTimer;
    QString _retryUrl;
};
