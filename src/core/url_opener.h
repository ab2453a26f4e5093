#pragma once

#include <QObject>
#include <QUrl>
#include <functional>

// The one way the client opens a web address in the user's browser. Only web
// addresses with a host are opened; tests replace the handler to see what
// would have opened.
class UrlOpener : public QObject
{
    Q_OBJECT
public:
    // Opens the address; false when nothing took it.
    using Handler = std::function<bool(const QUrl &)>;

    explicit UrlOpener(QObject *parent = nullptr);

    void setHandler(Handler handler) { _handler = std::move(handler); }

    // False when the text is not a web address.
    Q_INVOKABLE bool open(const QString &address);
    // A folder of the program's own in the file manager, made first when it
    // is not there yet; false for an empty path or one that cannot be made.
    Q_INVOKABLE bool openFolder(const QString &path);
    void openUrl(const QUrl &url);

signals:
    // No browser took the address (none installed, none set as the
    // default): it is on the clipboard instead, for the person to paste.
    void notOpened(const QString &address);

private:
    Handler _handler;
};
