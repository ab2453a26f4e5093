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

// New content goes in as changed, removed and inserted rows, not as a reset:
// a reset while the view is still building a cell of its cache buffer makes
// Qt Quick cancel that cell at an index the emptied model no longer has, and
// warn about it; the row changes keep the view's bookkeeping in step.
void VideoGridModel::rebuild()
{
    QList<int> cells = layout::mixPosterAds(int(_videos.size()), _columns, int(_ads.size()));
    const int before = int(_cells.size());
    const int after = int(cells.size());
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        _cells.resize(after);
        endRemoveRows();
    }
    const int kept = std::min(before, after);
    for (int i = 0; i < kept; ++i)
        _cells[i] = cells[i];
    if (kept > 0)
        emit dataChanged(index(0), index(kept - 1));
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        _cells = std::move(cells);
        endInsertRows();
    }
    if (before != after)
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
    // Between the steps of an update the rows may still hold the old layout.
    if (cell >= _videos.size() || -1 - cell >= _ads.size())
        return {};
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
