// What the portability check must find: a POSIX header, a POSIX call, a Unix
// path written out and a "/" joined onto a native path.
#include <unistd.h>
#include <sys/stat.h>

void f(const QDir &dir)
{
    if (fork() == 0)
        return;
    QFile log(QStringLiteral("/tmp/chengzhou.log"));
    QFile other(dir.path() + "/other.log");
}
