#include "widgets/video_grid_model.h"

#include "widgets/layout.h"

#include <QUrl>

VideoGridModel::VideoGridModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void VideoGridModel::setContent(QList<VideoSummary> videos, QList<AdItem> posterAds)
{
    _videos = std::move(videos);
    _ads = std::move(posterAds);
    rebuild();
}

void VideoGridModel::setColumns(int columns)
{
    if (columns == _columns || columns < 1)
        return;
    _columns = columns;
    emit columnsChanged();
    if (!_ads.isEmpty())
        rebuild();
}

void VideoGridModel::rebuild()
{
    beginResetModel();
    _cells = layout::mixPosterAds(int(_videos.size()), _columns, int(_ads.size()));
    endResetModel();
    emit countChanged();
}

int VideoGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_cells.size());
}

QVariant VideoGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _cells.size())
        return {};
    const int cell = _cells.at(index.row());
    if (cell < 0) {
        const AdItem &ad = _ads.at(-1 - cell);
        switch (role) {
        case KindRole: return QStringLiteral("ad");
        case AdMarkRole: return ad.mark;
        case AdImageRole: return ad.hasLocalImage() ? QUrl::fromLocalFile(ad.localPic).toString() : QString();
        case IndexRole: return -1 - cell;
        default: return {};
        }
    }
    const VideoSummary &v = _videos.at(cell);
    switch (role) {
    case KindRole: return QStringLiteral("video");
    case VideoIdRole: return v.id;
    case NameRole: return v.name;
    case ImageRole: return v.image;
    case TypeRole: return v.type;
    case PidRole: return v.pid;
    case DurationRole: return v.duration.trimmed();
    case IndexRole: return cell;
    default: return {};
    }
}

QHash<int, QByteArray> VideoGridModel::roleNames() const
{
    return {
        {KindRole, "kind"},         {VideoIdRole, "videoId"}, {NameRole, "name"},
        {ImageRole, "image"},       {TypeRole, "videoType"},  {PidRole, "pid"},
        {DurationRole, "duration"}, {AdMarkRole, "adMark"},   {AdImageRole, "adImage"},
        {IndexRole, "itemIndex"},
    };
}
