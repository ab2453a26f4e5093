#pragma once

#include "core/life_guard.h"
#include "models/video.h"
#include "models/ad_item.h"
#include "widgets/video_grid_model.h"

#include <QObject>
#include <functional>
#include <qcorotask.h>
#include <qqmlintegration.h>

// One list of videos shown page by page in a poster grid: the cells (with the
// poster advertisements mixed in), the page numbers, the loading flag and the
// last failure. Requests are numbered: a result, a failure and the end of
// loading count only for the newest request, so a quick series of page or
// filter changes ends showing the last one asked for.
class PagedVideoList : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by a screen")
    Q_PROPERTY(VideoGridModel *grid READ grid CONSTANT)
    Q_PROPERTY(int videoCount READ videoCount NOTIFY videosChanged)
    Q_PROPERTY(int page READ page NOTIFY pagingChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pagingChanged)
    Q_PROPERTY(int total READ total NOTIFY pagingChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    using Fetch = std::function<QCoro::Task<VideoPage>()>;
    // Called with the newest request's page before loading ends; returns the
    // poster advertisements to mix into it.
    using Apply = std::function<QList<AdItem>(const VideoPage &)>;

    explicit PagedVideoList(QObject *parent = nullptr);
    ~PagedVideoList() override;

    VideoGridModel *grid() { return &_grid; }
    const QList<VideoSummary> &videos() const { return _grid.videos(); }
    int videoCount() const { return int(_grid.videos().size()); }
    int page() const { return _page; }
    int pageCount() const { return _pageCount; }
    int total() const { return _total; }
    bool loading() const { return _loading; }
    QString error() const { return _error; }

    // Runs one request. With showLoading the list shows itself loading until
    // this request ends (unless a newer one started); without it the caller
    // owns the loading state. True when the page was applied.
    QCoro::Task<bool> load(Fetch fetch, Apply apply, bool showLoading = true);

    // Replaces what is shown at once (no request).
    void show(const VideoPage &page, QList<AdItem> posterAds);
    void setPosterAds(QList<AdItem> posterAds);
    void clear();
    void setError(const QString &text);
    void clearError() { setError({}); }
    // Makes every request still running count as stale.
    void cancelPending();

signals:
    void videosChanged();
    void pagingChanged();
    void loadingChanged();
    void errorChanged();

private:
    void setLoading(bool loading);

    LifeGuard _life;
    VideoGridModel _grid;
    int _page = 1;
    int _pageCount = 0;
    int _total = 0;
    bool _loading = false;
    QString _error;
    quint64 _generation = 0;
};
