#include "screens/detail/problem_report.h"

#include "core/build_config.h"

const QStringList &ProblemReport::choices()
{
    static const QStringList list{QStringLiteral("无法播放"), QStringLiteral("播放卡顿"), QStringLiteral("没有封面"),
                                  QStringLiteral("片源错误"), QStringLiteral("其他错误")};
    return list;
}

QString ProblemReport::address(const QString &source, const QString &videoId, int episodeIndex)
{
    // One call: an id holding "%1" must stay as the service gave it.
    return QStringLiteral("client://%1/%2?episode=%3").arg(source, videoId, QString::number(episodeIndex + 1));
}

QString ProblemReport::environment(const QString &appVersion, const QString &buildNumber, const QString &osVersion,
                                   const QString &source, int episodeIndex, const std::optional<QString> &failureCode)
{
    // The index counts from 0 and the report from 1, so index 0 is written as "episode=1".
    QStringList parts{QStringLiteral("StreamingClient/") + appVersion + QLatin1Char('+') + buildNumber,
                      QStringLiteral("windows ") + osVersion, QStringLiteral("source=") + source,
                      QStringLiteral("episode=%1").arg(episodeIndex + 1)};
    // Only the presence of the code is tested: a present but empty one still adds "error=".
    if (failureCode)
        parts << QStringLiteral("error=") + *failureCode;
    return parts.join(QStringLiteral(" | "));
}

ProblemReport ProblemReport::build(const QString &choice, const QString &title, const QString &source,
                                   const QString &videoId, int episodeIndex, const std::optional<QString> &failureCode,
                                   const QString &osVersion)
{
    const QString separator = QStringLiteral(" | ");
    // The values fill the fields by position, so they must follow the declaration order content,
    // play, title, url; as all four are strings, a swap would still compile.
    return ProblemReport{
        environment(BuildConfig::appVersion(), BuildConfig::buildNumber(), osVersion, source, episodeIndex, failureCode)
            + separator,
        choice, title, address(source, videoId, episodeIndex) + separator};
}
