#pragma once

#include "models/video.h"
#include "models/ad_item.h"

#include <QAbstractListModel>
#include <qqmlintegration.h>

// The cells of a poster grid: videos, with poster advertisements mixed in
// where the grid's column count puts them.
class VideoGridModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screens")
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "video" or "ad"
        VideoIdRole,
        NameRole,
        ImageRole,
        TypeRole,
        PidRole,
        DurationRole,
        AdMarkRole,
        AdImageRole, // file URL of the advertisement's picture
        IndexRole,   // index in the videos or in the advertisements
    };

    explicit VideoGridModel(QObject *parent = nullptr);

    void setContent(QList<VideoSummary> videos, QList<AdItem> posterAds);
    const QList<VideoSummary> &videos() const { return _videos; }
    const QList<AdItem> &posterAds() const { return _ads; }
    int columns() const { return _columns; }
    void setColumns(int columns);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void columnsChanged();
    void countChanged();

private:
    void rebuild();

    QList<VideoSummary> _videos;
    QList<AdItem> _ads;
    QList<int> _cells;
    int _columns = 4;
};
