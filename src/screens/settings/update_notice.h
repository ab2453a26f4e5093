#pragma once

#include "core/life_guard.h"
#include "services/catalogue/version_service.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <qcorotask.h>
#include <qqmlintegration.h>

class StreamingApi;
class UrlOpener;

// The outcome of the latest version check: whether a newer client or a changed
// service wants the user's attention, where the client is downloaded, and the
// required-update dialog that holds start-up until the user closes it.
class UpdateNotice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the home screen")
    Q_PROPERTY(bool attention READ attention NOTIFY resultChanged)
    Q_PROPERTY(QStringList downloadLinks READ downloadLinks NOTIFY resultChanged)
    Q_PROPERTY(bool requiredVisible READ requiredVisible NOTIFY requiredChanged)
    Q_PROPERTY(QString requiredText READ requiredText NOTIFY requiredChanged)
    Q_PROPERTY(RequiredAction requiredAction READ requiredAction NOTIFY requiredChanged)
    Q_PROPERTY(QString requiredActionLabel READ requiredActionLabel NOTIFY requiredChanged)
public:
    // What the required-update dialog's one button does.
    enum RequiredAction { OpenDownloadPage, Acknowledge };
    Q_ENUM(RequiredAction)

    explicit UpdateNotice(QObject *parent = nullptr);
    ~UpdateNotice() override;

    void attach(StreamingApi &api, UrlOpener &opener);
    void setClientVersion(QString version, QString build);
    const QString &clientVersion() const { return _clientVersion; }

    bool attention() const { return _update.has_value() || _serverChanged; }
    QStringList downloadLinks() const;
    bool requiredVisible() const { return _requiredVisible; }
    QString requiredText() const;
    RequiredAction requiredAction() const;
    QString requiredActionLabel() const;

    // Runs one check. Failures end quietly, except a changed protocol version,
    // which is thrown to the caller. A required update holds the caller until
    // the dialog is closed.
    QCoro::Task<> check();
    // Closes the required-update dialog doing what its button says.
    Q_INVOKABLE void closeRequired();

signals:
    void resultChanged();
    void requiredChanged();
    // After every check that did not meet a changed protocol version.
    void checked(bool succeeded);
    void requiredClosed();

private:
    LifeGuard _life;
    StreamingApi *_api = nullptr;
    UrlOpener *_opener = nullptr;
    QString _clientVersion;
    QString _buildNumber;
    std::optional<UpdateInfo> _update;
    bool _serverChanged = false;
    QList<QUrl> _downloadLinks;
    bool _requiredVisible = false;
};
