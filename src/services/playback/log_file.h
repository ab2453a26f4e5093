#pragma once

#include <QFile>
#include <QMutex>
#include <QString>

// The log a person can send: the playback log's lines and the client's own
// warnings, one per line, in a folder of the program's data. It never grows
// past its limit: the file in use moves to ".1" (and ".1" to ".2") and a new
// one begins, so that at most `kept` files are there; where the file in use
// cannot be moved it starts again empty. Written from any thread. Secrets
// in what it is given are blanked as the playback log blanks them and, since
// a person sends this file to others, in the forms other programs print
// too (see redact). A line is cut at kMaxLineBytes. A write the disk takes
// only in part is taken back whole, and the next line tries again.
class LogFile
{
public:
    static constexpr qint64 kMaxBytes = 1024 * 1024;
    static constexpr int kKept = 3;
    static constexpr int kMaxLineBytes = 4096;

    explicit LogFile(QString directory, qint64 maxBytes = kMaxBytes, int kept = kKept);

    void write(const QString &line);
    const QString &directory() const { return _dir; }
    // chengzhou.log, then chengzhou.1.log, ... up to kept - 1.
    QString filePath(int generation = 0) const;
    // <application data>/logs.
    static QString defaultDirectory(const QString &applicationData = {});
    // The playback log's redaction, and beyond addresses: Authorization
    // headers (Basic, Bearer, …), Cookie and Set-Cookie headers, password,
    // passwd, pwd and sign values (a JSON "password" too), and a user and
    // password before "@" in an address written without its scheme; also
    // where they are percent-encoded.
    static QString redact(const QString &line);

private:
    bool _open();
    void _rotate();

    QString _dir;
    qint64 _maxBytes;
    int _kept;
    QMutex _lock;
    QFile _file;
    bool _failed = false;
};
