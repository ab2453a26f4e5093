#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>

// The directory each segment of a playlist lives in, numbered: what the
// advertising detector compares runs of segments by.
namespace hls {

// The directory a media line lives in, as "scheme://host[:port]/dir" (default
// ports left out, scheme and host in lower case); just the path for a relative
// address, "" when there is no path.
QString mediaDirectory(const QString &line);

// mediaDirectory() of the segments of one playlist, numbered in the order the
// directories first appear: 0, 1, ...; -1 for a line without one. Segments
// mostly follow one from the same directory: a line that only changes the
// plain file name after the last '/' of the line before has its directory,
// and is told without reading the address again.
class DirectoryNumbers
{
public:
    int numberOf(const QString &line);

private:
    QHash<QString, int> _numbers;
    QString _previous;
    qsizetype _previousStem = -1; // where its plain file name starts; -1 without one
    int _previousNumber = -1;
};

namespace detail {
// The two ways mediaDirectory() reads an address, exposed so that they can be
// checked against each other: the quick scan of plain addresses (nullopt when
// it declines) and the full parse.
std::optional<QString> plainMediaDirectory(QStringView line);
QString parsedMediaDirectory(const QString &line);
} // namespace detail

} // namespace hls
