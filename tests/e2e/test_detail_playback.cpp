// The detail screen of the real client, playing with libmpv against the demo
// service under an X server in memory: a click on a poster plays, embed
// episodes play cleaned, keys seek, the place is kept, failures show their
// codes. Every state is saved as a picture in the artefacts folder.
#include "app/client.h"
#include "client_launcher.h"
#include "core/build_config.h"
#include "demo_service_process.h"

#include <QScopeGuard>
#include "playback/player_controls_state.h"
#include "player/player.h"
#include "screens/detail/detail_screen_state.h"
#include "screens/filtered/filtered_list_state.h"
#include "screens/home/home_screen_state.h"
#include "screens/search/search_screen_state.h"
#include "services/hls/hls_prepare_service.h"
#include "services/playback/playback_log.h"
#include "services/playback/playback_preferences.h"
#include "test_env.h"
#include "window_checks.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QJsonDocument>
#include <QJsonArray>
#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextLayout>
#include <QtQuickTest/quicktest.h>
#include <memory>

using namespace window_checks;

class DetailPlaybackTest : public QObject
{
    Q_OBJECT

    DemoServiceProcess _service;
    QStringList _log;

    static QImage save(QQuickWindow *window, const QString &name) { return client_launch::save(window, name); }
    static HomeScreenState *home(Client &client) { return client_launch::home(client); }
    static DetailScreenState *detail(Client &client) { return client_launch::detail(client); }
    static QQuickItem *stack(Client &client) { return client_launch::stack(client); }
    std::unique_ptr<Client> start(const QTemporaryDir &data, const QString &theme = "light", QSize size = {1280, 800},
                                  const QStringList &apiLists = {})
    {
        return client_launch::start(data, apiLists.isEmpty() ? _service.apiLists() : apiLists, theme, size);
    }

    // Data rows "<theme> wide" at 1280×800 and "<theme> narrow" at 600×900.
    static void wideAndNarrow(const char *wideTheme, const char *narrowTheme)
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QSize>("size");
        QTest::newRow(qPrintable(QStringLiteral("%1 wide").arg(QLatin1String(wideTheme)))) << wideTheme << QSize(1280, 800);
        QTest::newRow(qPrintable(QStringLiteral("%1 narrow").arg(QLatin1String(narrowTheme))))
            << narrowTheme << QSize(600, 900);
    }

    // Opens a video of the demo catalogue at an episode, as the history pane
    // does, once the page has slid in.
    static bool openVideo(Client &client, const QString &id, int episode = 0)
    {
        VideoSummary video;
        video.id = id;
        video.source = home(client)->selectedSourceId();
        video.name = QStringLiteral("演示");
        home(client)->openLibraryVideo(video,
                                       episode);
        return QTest::qWaitFor([&] { return detail(client) && !stack(client)->property("busy").toBool(); }, 10'000);
    }

    // A series of the demo catalogue: its episodes include every kind of
    // address, and the long clip.
    static QString seriesId(Client &client)
    {
        for (int id = 1001; id < 1100; ++id) {
            if (id % 10 == 3)
                continue; // its first line plays from a master of three qualities
            const VideoDetail d = sync(client.api().detail(QString::number(id)));
            if (d.episodes.size() >= 12)
                return QString::number(id);
        }
        return {};
    }

    // Waits through the pre-roll until the episode is ready and a frame is drawn.
    bool waitForPicture(Client &client, int timeoutMs = 30'000)
    {
        DetailScreenState *st = nullptr;
        if (!QTest::qWaitFor([&] { return (st = detail(client)) && st->session() && st->session()->mediaReady(); },
                             timeoutMs))
            return false;
        QQuickItem *surface = client.window()->findChild<QQuickItem *>("videoView");
        return QTest::qWaitFor(
            [&] {
                const QImage shot = client.window()->grabWindow();
                const QRectF r = surface->mapRectToScene(QRectF(0, 0, surface->width(), surface->height()));
                return distinctColours(shot.copy(r.toRect().adjusted(4, 4, -4, -4))) > 40;
            },
            10'000);
    }

    // A series open and playing its first episode.
    bool playSeries(Client &client) { return openVideo(client, seriesId(client)) && waitForPicture(client); }

    // The problem reports the demo service recorded, oldest first.
    QList<QJsonObject> reports() const
    {
        QList<QJsonObject> found;
        QFile record(_service.recordFile());
        if (!record.open(QIODevice::ReadOnly))
            return found;
        for (const QByteArray &line : record.readAll().split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (entry.value("kind").toString() == QLatin1String("report"))
                found << entry;
        }
        return found;
    }

    int indexOfEpisode(DetailScreenState *st, const QString &urlPart) const
    {
        const auto &episodes = st->detail()->episodes;
        for (int i = 0; i < episodes.size(); ++i) {
            if (episodes[i].url.contains(urlPart))
                return i;
        }
        return -1;
    }

    // The lines a text item's text takes at its width, as Qt lays them out.
    static QStringList laidOutLines(QQuickItem *text)
    {
        const QString shown = text->property("text").toString();
        QTextLayout layout(shown, text->property("font").value<QFont>());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(text->width());
            lines << shown.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        return lines;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(_service.start(&error), qPrintable(error));
        Client::prepareProcess();
        captureWarnings();
        // The pre-roll, the open timers and the requests run at a quarter of
        // their length.
        shrinkTime(0.25);
        PlaybackLog::setSink([this](const QString &line) { _log << line; });
    }

    void init()
    {
        warnings().clear();
        _log.clear();
    }
    void cleanup()
    {
        const QStringList seen = std::exchange(warnings(), {});
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    void clickingAPosterPlaysIt()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        QQuickItem *grid = client->window()->findChild<QQuickItem *>("homeGrid");
        QQuickItem *first = nullptr;
        QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
        QVERIFY(first);
        QTest::mouseClick(client->window(), Qt::LeftButton, {},
                          first->mapToScene(QPointF(first->width() / 2, first->height() / 3)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && detail(*client)->advertisements()->prerollShown(), 10'000);
        save(client->window(), "detail-preroll");
        // The advertisements chosen as the screen opened are on it.
        QVERIFY(client->window()->findChild<QQuickItem *>("detailBanner")->isVisible());
        QVERIFY(client->window()->findChild<QQuickItem *>("sideColumn")->isVisible());

        QVERIFY(waitForPicture(*client));
        QTRY_VERIFY_WITH_TIMEOUT(!_log.filter("[READY] generation=").isEmpty(), 5000);
        save(client->window(), "detail-playing-wide-light");

        // Pausing shows the pause advertisement; a click beside it plays on.
        Player *player = detail(*client)->session()->player();
        QTest::keyClick(client->window(), Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client)->advertisements()->pauseAdShown() && !player->playing(), 5000);
        save(client->window(), "detail-pause-ad");
        QQuickItem *layer = client->window()->findChild<QQuickItem *>("pauseAdLayer");
        QTest::mouseClick(client->window(), Qt::LeftButton, {}, layer->mapToScene(QPointF(12, 12)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(!detail(*client)->advertisements()->pauseAdShown() && player->playing(), 5000);

        // The arrow keys seek ten seconds.
        const qint64 before = player->position();
        QTest::keyClick(client->window(), Qt::Key_Right);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() >= before + 8'000, 5000);

        // Escape goes back to the home screen.
        QTest::keyClick(client->window(), Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(stack(*client)->property("depth").toInt(), 1, 5000);
    }

    // While paused under the pause advertisement, every control of the bar
    // still works; the advertisement is opened by any part of it, closed by
    // its button (reached with Tab) and by Escape, which leaves the screen
    // only after it.
    void thePauseAdvertisementLeavesTheControlsUsable_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QSize>("size");
        QTest::newRow("light wide") << "light" << QSize(1280, 800);
        QTest::newRow("dark narrow") << "dark" << QSize(480, 780);
    }
    void thePauseAdvertisementLeavesTheControlsUsable()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        QTemporaryDir data;
        auto client = start(data, theme, size);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QVERIFY(playSeries(*client));
        DetailScreenState *st = detail(*client);
        Player *player = st->session()->player();
        // The pointer moves there first, as a hand does: the bar shows.
        const auto click = [&](const char *name, QQuickItem *inside = nullptr) {
            QQuickItem *item = inside ? inside->findChild<QQuickItem *>(name) : window->findChild<QQuickItem *>(name);
            QVERIFY2(item && item->isVisible(), name);
            QTest::qWait(250); // a window that changed size has settled
            const QPoint at = item->mapToScene(item->boundingRect().center()).toPoint();
            QTest::mouseMove(window, at - QPoint(3, 3));
            QTest::mouseMove(window, at);
            QTest::qWait(250);
            QTest::mouseClick(window, Qt::LeftButton, {}, at);
        };
        const auto pauseWithAd = [&] {
            if (!QTest::qWaitFor([&] { return player->playing(); }, 5000))
                return false;
            click("playPause");
            const bool ok = QTest::qWaitFor([&] { return st->advertisements()->pauseAdShown() && !player->playing(); }, 5000);
            if (!ok)
                qInfo() << "pause ad" << st->advertisements()->pauseAdShown() << "playing" << player->playing() << "preroll"
                        << st->advertisements()->prerollAd().has_value() << "buffering" << st->session()->buffering()
                        << "ready" << st->session()->mediaReady();
            return ok;
        };

        QVERIFY(pauseWithAd());
        QQuickItem *layer = window->findChild<QQuickItem *>("pauseAdLayer");
        QQuickItem *bar = window->findChild<QQuickItem *>("seekBar");
        QVERIFY(layer->mapToScene(QPointF(0, layer->height())).y() <= bar->mapToScene(QPointF(0, 0)).y());
        // The whole picture is dimmed, under the bar too, so that no edge
        // crosses it; the advertisement sits in the middle of the picture
        // above the bar.
        QQuickItem *surface = window->findChild<QQuickItem *>("playerSurface");
        QQuickItem *dim = window->findChild<QQuickItem *>("pictureDim");
        QVERIFY(dim && dim->isVisible());
        QCOMPARE(dim->mapRectToScene(dim->boundingRect()), surface->mapRectToScene(surface->boundingRect()));
        QQuickItem *picture = window->findChild<QQuickItem *>("pauseOverlay")->findChild<QQuickItem *>("overlayImage");
        const QRectF ad = picture->mapRectToScene(picture->boundingRect());
        const QRectF above(surface->mapToScene(QPointF(0, 0)), QPointF(surface->mapToScene(QPointF(surface->width(), 0)).x(),
                                                                       bar->mapToScene(QPointF(0, 0)).y()));
        QVERIFY2(std::abs(ad.center().y() - above.center().y()) <= 1 && std::abs(ad.center().x() - above.center().x()) <= 1,
                 qPrintable(QStringLiteral("%1 %2").arg(ad.center().y()).arg(above.center().y())));
        save(window, "detail-pause-ad-controls-" + theme);
        // Fullscreen while paused: fullscreen, still paused.
        click("fullscreenButton");
        QTRY_COMPARE_WITH_TIMEOUT(window->visibility(), QWindow::FullScreen, 5000);
        QTest::qWait(300);
        QVERIFY(!player->playing());
        QVERIFY(st->advertisements()->pauseAdShown());
        // The resized view shows the paused picture, not black.
        const QImage full = save(window, "detail-pause-ad-fullscreen");
        QQuickItem *view = window->findChild<QQuickItem *>("videoView");
        // Its left strip above the bar, where a letterboxed picture too has
        // its corner.
        const qreal barTop = bar->mapToItem(view, QPointF(0, 0)).y();
        const QRectF corner = view->mapRectToScene(QRectF(8, 8, view->width() / 4, barTop - 16));
        QVERIFY(distinctColours(full.copy(corner.toRect())) > 8);
        click("fullscreenButton");
        QTRY_VERIFY_WITH_TIMEOUT(window->visibility() != QWindow::FullScreen, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QQuickItem *>("playerSurface")->height() < window->height(), 5000);
        // The rate menu and the seek bar work too.
        click("rateButton");
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QObject *>("playerControls")->property("menuOpen").toBool(), 2000);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<QObject *>("playerControls")->property("menuOpen").toBool(), 2000);
        QVERIFY(st->advertisements()->pauseAdShown());
        QCOMPARE(stack(*client)->property("depth").toInt(), 2);

        // The badge under the picture opens the advertisement as the picture does.
        QList<QUrl> opened;
        client->opener().setHandler([&](const QUrl &url) {
            opened << url;
            return true;
        });
        click("overlayBadge", window->findChild<QQuickItem *>("pauseOverlay"));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 2000);

        // Escape closes the advertisement and leaves the video paused; the
        // screen stays.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!st->advertisements()->pauseAdShown(), 5000);
        QVERIFY(!dim->isVisible());
        QTest::qWait(300);
        QVERIFY(!player->playing());
        QCOMPARE(stack(*client)->property("depth").toInt(), 2);
        click("resumeButton");

        // Its close button is a Tab stop; Enter on it closes it.
        QVERIFY(pauseWithAd());
        QQuickItem *close = window->findChild<QQuickItem *>("pauseOverlay")->findChild<QQuickItem *>("closeAd");
        for (int i = 0; i < 40 && window->activeFocusItem() != close; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), close);
        save(window, "detail-pause-ad-close-focused");
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!st->advertisements()->pauseAdShown() && player->playing(), 5000);
        QCOMPARE(stack(*client)->property("depth").toInt(), 2);

        // A second Escape, once the advertisement is closed, goes back.
        QVERIFY(pauseWithAd());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!st->advertisements()->pauseAdShown(), 5000);
        QCOMPARE(stack(*client)->property("depth").toInt(), 2);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(stack(*client)->property("depth").toInt(), 1, 5000);
    }

    // 经典影院's records name the site they came from ("youku") in their
    // "source": its videos open and play on the selected source, and are
    // kept in that source's library.
    void recordsNamingAnotherSiteOpenOnTheSelectedSource()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        HomeScreenState *h = home(*client);
        QQuickWindow *window = client->window();
        // Chosen from the source menu by mouse; its names are plain text.
        QQuickItem *selector = window->findChild<QQuickItem *>("sourceSelector");
        QVERIFY(selector);
        QTest::mouseClick(window, Qt::LeftButton, {}, selector->mapToScene(selector->boundingRect().center()).toPoint());
        QQuickItem *choice = nullptr;
        const int classic = [&] {
            for (int i = 0; i < h->sources().size(); ++i) {
                if (h->sources()[i].toMap().value("id").toString() == QLatin1String("classic"))
                    return i;
            }
            return -1;
        }();
        QVERIFY(classic >= 0);
        QTRY_VERIFY_WITH_TIMEOUT((choice = itemsNamed(window->contentItem(), "sourceChoice-" + QString::number(classic)).value(0))
                                     && choice->isVisible(),
                                 5'000);
        QTest::qWait(300); // the menu's opening transition
        save(window, "home-source-menu");
        QTest::mouseClick(window, Qt::LeftButton, {}, choice->mapToScene(choice->boundingRect().center()).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(h->selectedSourceId() == QLatin1String("classic") && !h->loading()
                                     && h->list()->videoCount() > 0,
                                 20'000);
        QCOMPARE(h->list()->videos().first().source, QStringLiteral("youku"));
        h->openVideo(0);
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && !stack(*client)->property("busy").toBool(), 10'000);
        DetailScreenState *st = detail(*client);
        QTRY_VERIFY_WITH_TIMEOUT(st->loaded() || !st->detailFailureMessage().isEmpty(), 10'000);
        QVERIFY2(st->loaded(), qPrintable(st->detailFailureMessage()));
        QVERIFY(waitForPicture(*client));
        QCOMPARE(st->detail()->video.source, QStringLiteral("classic"));
        st->toggleFavorite();
        QVERIFY(st->favorite());
        QCOMPARE(client->app().library()->favorites(QStringLiteral("classic")).size(), 1);
        save(client->window(), "detail-foreign-source-field");
    }

    // A catalogue whose every text carries markup and an image address:
    // source names, video names, categories, classes, areas, people, remarks,
    // episode names, a synopsis written as HTML, advertisement texts and the
    // service's messages. On every screen each such text is drawn as plain
    // text, the synopsis shows its words alone, and the address is never asked.
    void catalogueMarkupIsNeverRenderedOrFetched()
    {
        DemoServiceProcess marked({QStringLiteral("--markup")});
        QString error;
        QVERIFY2(marked.start(&error), qPrintable(error));
        QTemporaryDir data;
        auto client = start(data, "light", {1280, 800}, marked.apiLists());
        QVERIFY(client);
        QQuickWindow *window = client->window();
        HomeScreenState *h = home(*client);
        const auto probed = [&] {
            QStringList hits;
            for (const QString &line : marked.accessLog())
                hits << (line.contains(QLatin1String("/probe/")) ? QStringList{line} : QStringList{});
            return hits;
        };
        // Every text item on screen that holds the fixture's markup draws it
        // as text; on screens that show the catalogue's texts, at least one
        // does. Says what is wrong, or nothing.
        const auto plainOnScreen = [&](const QString &where, bool shows = true) {
            QTest::qWait(800); // what a rendered image would have fetched by now
            QStringList wrong;
            int seen = 0;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                if (!item->isVisible())
                    return;
                const QVariant format = item->property("textFormat");
                const QString text = item->property("text").toString();
                if (format.isValid() && text.contains(QLatin1String("/probe/"))) {
                    ++seen;
                    if (format.toInt() != 0)
                        wrong << item->objectName() + " " + text;
                }
                for (QQuickItem *child : item->childItems())
                    walk(child);
            };
            walk(window->contentItem());
            if (shows && seen == 0)
                wrong << QStringLiteral("no text of the catalogue on screen");
            wrong << probed();
            return wrong.isEmpty() ? QString() : where + ": " + wrong.join(", ");
        };
        const auto settle = [&] {
            return QTest::qWaitFor([&] { return !stack(*client)->property("busy").toBool(); }, 5000);
        };
#define PLAIN_ON_SCREEN(...) do { const QString wrong = plainOnScreen(__VA_ARGS__); QVERIFY2(wrong.isEmpty(), qPrintable(wrong)); } while (false)

        PLAIN_ON_SCREEN("home");
        QQuickItem *selector = window->findChild<QQuickItem *>("sourceSelector");
        QTest::mouseClick(window, Qt::LeftButton, {}, selector->mapToScene(selector->boundingRect().center()).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(itemsNamed(window->contentItem(), "sourceChoice-0").value(0)
                                     && itemsNamed(window->contentItem(), "sourceChoice-0").value(0)->isVisible(),
                                 5000);
        PLAIN_ON_SCREEN("source menu");
        save(window, "markup-source-menu");
        QTest::keyClick(window, Qt::Key_Escape);

        QVERIFY(!h->categoryList().isEmpty());
        h->openCategory(h->categoryList().first());
        QTRY_VERIFY_WITH_TIMEOUT(!h->loading() && h->list()->videoCount() > 0, 10'000);
        PLAIN_ON_SCREEN("category");
        const VideoSummary first = h->list()->videos().first();
        client->app().library()->toggleFavorite(first);
        client->app().library()->saveHistory(3'600'000, 1, 1'200'000, first);
        h->navigation()->selectWide(NavigationState::Favorites);
        PLAIN_ON_SCREEN("favourites");
        h->navigation()->selectWide(NavigationState::History);
        PLAIN_ON_SCREEN("history");
        h->navigation()->selectWide(NavigationState::Settings);
        PLAIN_ON_SCREEN("settings", false);
        h->navigation()->selectWide(NavigationState::Home);

        h->openVideo(0);
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && detail(*client)->loaded(), 10'000);
        QVERIFY(settle());
        DetailScreenState *st = detail(*client);
        PLAIN_ON_SCREEN("detail");
        save(window, "markup-detail");
        QQuickItem *synopsis = itemsNamed(window->contentItem(), "synopsis").value(0);
        QVERIFY(synopsis);
        const QString shown = synopsis->property("text").toString();
        QVERIFY2(shown.contains(QStringLiteral("<完>&'")) && !shown.contains(QLatin1String("<p"))
                     && !shown.contains(QLatin1String("<img")) && !shown.contains(QLatin1String("&amp;")),
                 qPrintable(shown));
        QVERIFY(st->report(st->reportChoices().first()));
        QTRY_VERIFY_WITH_TIMEOUT(st->message().startsWith(QStringLiteral("收到反馈，将会尽快处理。")), 10'000);
        PLAIN_ON_SCREEN("report answer");

        // The year: the other chips' values are cut at the address's slashes.
        const QVariantMap chip = st->filterChips().last().toMap();
        st->openFilter(chip.value("kind").toString(), chip.value("value").toString());
        FilteredListState *filtered = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((filtered = window->findChild<FilteredListState *>()) && !filtered->list()->loading()
                                     && filtered->list()->videoCount() > 0,
                                 10'000);
        QVERIFY(settle());
        PLAIN_ON_SCREEN("filtered list");
        for (int i = 0; i < 3 && stack(*client)->property("depth").toInt() > 1; ++i) {
            QTest::keyClick(window, Qt::Key_Escape);
            QVERIFY(settle());
        }
        QCOMPARE(stack(*client)->property("depth").toInt(), 1);

        h->setSearchText(first.name.left(2));
        QVERIFY(h->openSearch());
        SearchScreenState *search = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((search = window->findChild<SearchScreenState *>()) && !search->loading()
                                     && search->list()->videoCount() > 0,
                                 10'000);
        QVERIFY(settle());
        PLAIN_ON_SCREEN("search");
        search->setAllSources(true);
        QTRY_VERIFY_WITH_TIMEOUT(!search->allSourcesSearch()->running() && search->allSourcesSearch()->count() > 0, 10'000);
        PLAIN_ON_SCREEN("search across all sources");
        save(window, "markup-search-all");

        // A record the service no longer has: its message is not shown, and
        // nothing of it is fetched.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(stack(*client)->property("depth").toInt(), 1, 5000);
        QVERIFY(settle());
        QVERIFY(openVideo(*client, "99999"));
        QTRY_VERIFY_WITH_TIMEOUT(!detail(*client)->detailFailureMessage().isEmpty(), 10'000);
        save(window, "markup-missing-record");
        PLAIN_ON_SCREEN("missing record", false);
        QVERIFY(probed().isEmpty());
#undef PLAIN_ON_SCREEN
    }

    // A series of 1200 episodes: a hundred chips at a time, another range
    // chosen by mouse and by keyboard, and an episode of it plays.
    void aLongSeriesShowsItsEpisodesByRange()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QVERIFY(openVideo(*client, "1359"));
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client)->loaded(), 10'000);
        DetailScreenState *st = detail(*client);
        // Its two play groups are two lines, each shown a hundred at a time.
        QCOMPARE(st->episodeCount(), 2400);
        QCOMPARE(st->lineNames(), QStringList({"线路1", "线路2"}));
        QCOMPARE(st->episodeRanges().size(), 12);
        const auto chips = [&] {
            int n = 0;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                n += item->objectName().startsWith(QLatin1String("episode-")) ? 1 : 0;
                for (QQuickItem *child : item->childItems())
                    walk(child);
            };
            walk(window->contentItem());
            return n;
        };
        const auto shown = [&](const QString &name) { return shownItem(window, name); };
        QTRY_VERIFY_WITH_TIMEOUT(shown("episode-99"), 5000);
        QCOMPARE(chips(), 100);
        QVERIFY(shown("episodeRange-0")->property("selected").toBool());

        QQuickItem *list = window->findChild<QQuickItem *>("detailList");
        const auto click = [&](QQuickItem *item) {
            auto *content = list->property("contentItem").value<QQuickItem *>();
            const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
            list->setProperty("contentY", std::clamp(y - 100, 0.0, list->property("contentHeight").toReal() - list->height()));
            QVERIFY(QQuickTest::qWaitForPolish(window));
            QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(item->boundingRect().center()).toPoint());
        };
        QQuickItem *range = shown("episodeRange-3");
        QVERIFY(range);
        click(range);
        QCOMPARE(st->episodeRange(), 3);
        QTRY_VERIFY(shown("episode-300") && !shown("episode-99"));
        QCOMPARE(chips(), 100);
        shown("episodeRange-4")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(st->episodeRange(), 4);
        QTRY_VERIFY(shown("episode-405"));
        save(window, "detail-episode-ranges");
        click(shown("episode-405"));
        QTRY_COMPARE_WITH_TIMEOUT(st->session()->episodeIndex(), 405, 5000);
        QTRY_VERIFY(shown("episode-405")->property("selected").toBool());

        // The second line's tab shows its own episodes from its first range;
        // an episode of it keeps its place in the whole list.
        QVERIFY(shown("line-0")->property("selected").toBool());
        click(shown("line-1"));
        QCOMPARE(st->line(), 1);
        QTRY_VERIFY(shown("episode-1200") && !shown("episode-405"));
        QCOMPARE(chips(), 100);
        QVERIFY(shown("episodeRange-0")->property("selected").toBool());
        save(window, "detail-lines");
        click(shown("episode-1234"));
        QTRY_COMPARE_WITH_TIMEOUT(st->session()->episodeIndex(), 1234, 5000);
        QVERIFY(shown("line-1")->property("selected").toBool());
    }

    // A demo series of three lines whose second line is dead: an episode
    // chosen there plays from the third, whose tab then shows.
    void anEpisodeOfADeadLinePlaysFromTheNext()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QString id;
        for (int n = 1007; n < 1360 && id.isEmpty(); n += 10) {
            if (sync(client->api().detail(QString::number(n))).episodes.size() > 3)
                id = QString::number(n);
        }
        QVERIFY(!id.isEmpty());
        QVERIFY(openVideo(*client, id));
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client)->loaded(), 10'000);
        DetailScreenState *st = detail(*client);
        QCOMPARE(st->lineNames(), QStringList({"线路1", "线路2", "线路3"}));
        const auto shown = [&](const QString &name) { return shownItem(window, name); };
        QTRY_VERIFY_WITH_TIMEOUT(shown("line-1"), 5000);
        // By keyboard: the tab, then its second episode.
        shown("line-1")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(st->line(), 1);
        const EpisodeQueue &queue = st->session()->episodes();
        const int chosen = queue.lineStart(1) + 1;
        QTRY_VERIFY(shown("episode-" + QString::number(chosen)));
        _log.clear();
        shown("episode-" + QString::number(chosen))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        const int expected = queue.lineStart(2) + 1;
        QTRY_COMPARE_WITH_TIMEOUT(st->session()->episodeIndex(), expected, 20'000);
        QVERIFY(waitForPicture(*client));
        QCOMPARE(st->line(), 2);
        QVERIFY(!st->session()->failureShown());
        QVERIFY2(!_log.filter("fallback=line from=2 to=3").isEmpty(), qPrintable(_log.join('\n')));
        QTRY_VERIFY(shown("line-2") && shown("line-2")->property("selected").toBool());
        save(window, "detail-line-fallback");
    }

    // A master of three variants: the bar offers them by height, the first
    // plays; another chosen by keyboard reopens at the place reached, cleaned
    // of its advertising as the first was.
    void pictureQualityFromTheBar_data()
    {
        wideAndNarrow("dark", "light");
    }
    void pictureQualityFromTheBar()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        // A choice holds while the program runs: each row starts afresh.
        PlaybackSession::forgetChosenVariants();
        QTemporaryDir data;
        auto client = start(data, theme, size);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QVERIFY(openVideo(*client, "1003"));
        QVERIFY(waitForPicture(*client));
        DetailScreenState *st = detail(*client);
        PlaybackSession *session = st->session();
        Player *player = session->player();
        QCOMPARE(session->variants(), QStringList({"480P", "720P", "360P"}));
        QCOMPARE(session->variant(), 0);
        const auto focused = [&] {
            return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(focused(), QStringLiteral("playerControls"), 5'000);
        player->seek(6'000);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() >= 5'500, 5'000);
        player->pause();
        for (int i = 0; i < 12 && focused() != QLatin1String("qualityButton"); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("qualityButton"));
        QQuickItem *button = window->activeFocusItem();
        QCOMPARE(button->property("text").toString(), QStringLiteral("480P"));
        QTest::keyClick(window, Qt::Key_Return);
        QObject *menu = window->findChild<QObject *>("qualityMenu");
        QTRY_VERIFY(menu->property("visible").toBool());
        save(window, "detail-quality-menu-" + theme);
        _log.clear();
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(session->variant(), 1, 10'000);
        QVERIFY(waitForPicture(*client));
        QTRY_VERIFY_WITH_TIMEOUT(player->position() >= 5'500, 10'000);
        QCOMPARE(focused(), QStringLiteral("qualityButton"));
        QCOMPARE(button->property("text").toString(), QStringLiteral("720P"));
        QVERIFY2(!_log.filter("[QUALITY] ").filter("variant=720P").isEmpty(), qPrintable(_log.join('\n')));
        QVERIFY2(!_log.filter("client-rewrite status=302").isEmpty(), qPrintable(_log.join('\n')));
        // The playlist opened is the cleaned 720P one: its own segments, no advertising.
        const QStringList opens = _log.filter("HLS_PREPARE").filter("local=true");
        QVERIFY2(!opens.isEmpty(), qPrintable(_log.join('\n')));
        int cleaned720 = 0;
        const QDir hls(HlsPrepareService().directory());
        for (const QFileInfo &f : hls.entryInfoList({"playlist_*.m3u8"}, QDir::Files)) {
            QFile playlist(f.filePath());
            if (!playlist.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(playlist.readAll());
            if (!text.contains("/quality/720/"))
                continue;
            ++cleaned720;
            QVERIFY2(!text.contains("/media/ad/"), qPrintable(text));
        }
        QVERIFY(cleaned720 >= 1);
        save(window, "detail-quality-720-" + theme);

        // By mouse: the button, then 360P in its menu.
        const QPoint buttonCentre = button->mapToScene(button->boundingRect().center()).toPoint();
        QTest::mouseClick(window, Qt::LeftButton, {}, buttonCentre);
        QTRY_VERIFY(menu->property("opened").toBool());
        QQuickItem *low = nullptr;
        QTRY_VERIFY((low = shownItem(window, "quality-2")));
        QTest::mouseClick(window, Qt::LeftButton, {}, low->mapToScene(low->boundingRect().center()).toPoint());
        QTRY_VERIFY(!menu->property("visible").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(session->variant(), 2, 10'000);
        QVERIFY(waitForPicture(*client));
        QCOMPARE(button->property("text").toString(), QStringLiteral("360P"));

        // Opened again, the video plays in the quality chosen; opened by
        // mouse, its menu starts on it.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(client_launch::noDetail(*client), 10'000);
        QVERIFY(openVideo(*client, "1003"));
        QVERIFY(waitForPicture(*client));
        session = detail(*client)->session();
        QTRY_COMPARE_WITH_TIMEOUT(session->variant(), 2, 10'000);
        QQuickItem *again = nullptr;
        QTRY_VERIFY((again = shownItem(window, "qualityButton")));
        QTest::mouseClick(window, Qt::LeftButton, {}, again->mapToScene(again->boundingRect().center()).toPoint());
        QObject *againMenu = again->findChild<QObject *>("qualityMenu");
        QTRY_VERIFY(againMenu->property("opened").toBool());
        QCOMPARE(againMenu->property("currentIndex").toInt(), 2);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!againMenu->property("visible").toBool());
    }

    // An episode every line of which is dead: the notice offers 换源, the
    // other sources' copies are measured and listed, the fast one first; the
    // one chosen replaces the detail (Back still leads home), on its own
    // source with the selection unchanged, at the same episode and place.
    void aDeadEpisodeSwitchesToAnotherSource_data()
    {
        wideAndNarrow("light", "dark");
    }
    void aDeadEpisodeSwitchesToAnotherSource()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        const bool wide = size.width() > 1000;
        QTemporaryDir data;
        auto client = start(data, theme, size);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        const VideoDetail demo = sync(client->api().detail("1000"));
        int dead = -1;
        for (int i = 0; i < demo.episodes.size() && dead < 0; ++i)
            dead = demo.episodes[i].url.contains("127.0.0.3") ? i : -1;
        QVERIFY(dead > 0);
        const QString deadName = demo.episodes[dead].name;
        // A place kept for it (written as a short clip's place would be).
        client->app().preferences()->setInt(PlaybackPreferences::progressKey("demo", "1000", dead), 7'000);
        QVERIFY(openVideo(*client, "1000", dead));
        DetailScreenState *st = detail(*client);
        const int depth = stack(*client)->property("depth").toInt();
        QTRY_VERIFY_WITH_TIMEOUT(st->session()->failureShown(), 30'000);
        QCOMPARE(st->session()->episodeIndex(), dead);
        const auto shown = [&](const QString &name) { return shownItem(window, name); };
        QQuickItem *action = nullptr;
        QTRY_VERIFY((action = shown("noticeSwitchSource")));
        save(window, "detail-failure-switch-source-" + theme);
        QTest::mouseClick(window, Qt::LeftButton, {}, action->mapToScene(action->boundingRect().center()).toPoint());
        SourceSwitch *sw = st->sourceSwitch();
        QTRY_VERIFY_WITH_TIMEOUT(shown("sourceSwitchDialog") || window->findChild<QObject *>("sourceSwitchDialog")->property("visible").toBool(), 5'000);
        QTRY_VERIFY_WITH_TIMEOUT(sw->count() >= 1, 15'000);
        QTRY_VERIFY_WITH_TIMEOUT(!sw->running(), 15'000);
        QVERIFY2(sw->count() >= 1, qPrintable(sw->statusText()));
        QCOMPARE(sw->candidate(0)->video.source, QStringLiteral("mirror"));
        QCOMPARE(sw->candidate(0)->video.id, QStringLiteral("51000"));
        QCOMPARE(sw->candidate(0)->episodeName, deadName);
        QCOMPARE(sw->candidate(0)->state, SourceSwitch::State::Playable);
        // The keyboard is on the best copy once it is listed.
        QTRY_COMPARE(window->activeFocusItem()->objectName(), QStringLiteral("sourceCandidate-0"));
        save(window, "detail-source-switch-" + theme);
        // The pre-roll was sat through before the episode failed: the copy
        // opens without it.
        QVERIFY(st->advertisements()->prerollEnded());
        QTest::keyClick(window, Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && detail(*client) != st, 10'000);
        st = detail(*client);
        bool prerollShown = st->advertisements()->prerollShown();
        QObject::connect(st->advertisements(), &DetailAds::prerollChanged, st,
                         [&prerollShown, st] { prerollShown = prerollShown || st->advertisements()->prerollShown(); });
        QCOMPARE(st->video().source, QStringLiteral("mirror"));
        QCOMPARE(st->video().id, QStringLiteral("51000"));
        QCOMPARE(home(*client)->selectedSourceId(), QStringLiteral("demo"));
        QCOMPARE(stack(*client)->property("depth").toInt(), depth);
        QVERIFY(waitForPicture(*client));
        QVERIFY(!prerollShown);
        QCOMPARE(st->session()->episodes().currentEpisode()->name, deadName);
        QTRY_VERIFY_WITH_TIMEOUT(st->session()->player()->position() >= 6'500, 5'000);
        QVERIFY2(!_log.filter("[SOURCE_SWITCH]").isEmpty(), qPrintable(_log.join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5'000);
        if (!wide)
            return;

        // Back the other way, from the info panel's button by keyboard and
        // a copy chosen with the mouse, for an episode that plays there.
        st->openEpisode(0);
        QVERIFY(waitForPicture(*client));
        QQuickItem *button = shown("switchSourceButton");
        QVERIFY(button);
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        sw = st->sourceSwitch();
        QTRY_VERIFY_WITH_TIMEOUT(sw->count() >= 1 && shown("sourceCandidate-0"), 15'000);
        QTRY_VERIFY_WITH_TIMEOUT(!sw->running(), 15'000);
        QCOMPARE(sw->candidate(0)->video.source, QStringLiteral("demo"));
        QQuickItem *row = shown("sourceCandidate-0");
        QTest::mouseClick(window, Qt::LeftButton, {}, row->mapToScene(row->boundingRect().center()).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && detail(*client) != st, 10'000);
        st = detail(*client);
        // Nor does a copy chosen from that one.
        prerollShown = st->advertisements()->prerollShown();
        QObject::connect(st->advertisements(), &DetailAds::prerollChanged, st,
                         [&prerollShown, st] { prerollShown = prerollShown || st->advertisements()->prerollShown(); });
        QCOMPARE(st->video().source, QStringLiteral("demo"));
        QCOMPARE(st->video().id, QStringLiteral("1000"));
        QCOMPARE(stack(*client)->property("depth").toInt(), depth);
        QVERIFY(waitForPicture(*client));
        QVERIFY(!prerollShown);
        QCOMPARE(st->session()->episodeIndex(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5'000);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(client_launch::noDetail(*client), 10'000);

        // A detail that cannot be had offers it beside "重试".
        QVERIFY(openVideo(*client, "99999"));
        QTRY_VERIFY_WITH_TIMEOUT(!detail(*client)->detailFailureMessage().isEmpty(), 10'000);
        QQuickItem *beside = nullptr;
        QTRY_VERIFY((beside = shown("detailSwitchSource")));
        QTest::mouseClick(window, Qt::LeftButton, {}, beside->mapToScene(beside->boundingRect().center()).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(shown("sourceSwitchStatus"), 5'000);
        QTRY_VERIFY_WITH_TIMEOUT(!detail(*client)->sourceSwitch()->running(), 15'000);
        QCOMPARE(shown("sourceSwitchStatus")->property("text").toString(), QStringLiteral("其他片源里没有找到这部影片"));
        save(window, "detail-source-switch-none");
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!shown("sourceSwitchStatus"));
    }

    void embedEpisodePlaysWithoutItsAdvertising()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        QVERIFY(openVideo(*client, seriesId(*client)));
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client)->loaded(), 10'000);
        DetailScreenState *st = detail(*client);
        const int embed = indexOfEpisode(st, "/embed/a-");
        QVERIFY(embed >= 0);
        QVERIFY(waitForPicture(*client));
        const int seenBefore = _service.accessLog().size();
        _log.clear();
        st->openEpisode(embed);
        QTRY_VERIFY_WITH_TIMEOUT(!_log.filter("[READY] generation=").isEmpty(), 20'000);
        QVERIFY2(!_log.filter(QRegularExpression("\\[HLS_PREPARE\\] generation=\\d+ local=true")).isEmpty(),
                 qPrintable(_log.join('\n')));
        QVERIFY(waitForPicture(*client));
        QTest::qWait(1500);
        const QStringList fetched = _service.accessLog().mid(seenBefore);
        QVERIFY2(!fetched.filter("/media/ep").isEmpty() || !fetched.filter("-enc/").isEmpty(), qPrintable(fetched.join('\n')));
        QVERIFY2(fetched.filter("/media/ad/").isEmpty(), qPrintable(fetched.join('\n')));
        save(client->window(), "detail-embed");
    }

    // The guarded upstream serves its segments only to a player that read
    // its playlist itself: the cleaned copy fails, the upstream one plays.
    void aCleanedPlaylistThatCannotPlayFallsBackToTheUpstream()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        QVERIFY(openVideo(*client, "1000"));
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client)->loaded(), 10'000);
        QVERIFY(waitForPicture(*client));
        DetailScreenState *st = detail(*client);
        const int guarded = indexOfEpisode(st, "/embed/g-");
        QVERIFY(guarded >= 0);
        _log.clear();
        st->openEpisode(guarded);
        QTRY_VERIFY_WITH_TIMEOUT(!_log.filter("[READY] generation=").isEmpty() || st->session()->failureShown(), 30'000);
        QVERIFY2(!st->session()->failureShown(), qPrintable(_log.join('\n')));
        QVERIFY2(!_log.filter(QRegularExpression("\\[HLS_PREPARE\\] generation=\\d+ local=true")).isEmpty(),
                 qPrintable(_log.join('\n')));
        QVERIFY2(!_log.filter("fallback=uncleaned").isEmpty(), qPrintable(_log.join('\n')));
        QCOMPARE(st->session()->autoRetryCount(), 0);
        QVERIFY(waitForPicture(*client));
        save(client->window(), "detail-guarded-fallback");
    }

    void closingAndReopeningResumes()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        const QString series = seriesId(*client);
        QVERIFY(openVideo(*client, series));
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client)->loaded(), 10'000);
        const int longEpisode = indexOfEpisode(detail(*client), "/media/ep3/");
        QVERIFY(longEpisode >= 0);
        QVERIFY(waitForPicture(*client));
        detail(*client)->openEpisode(longEpisode);
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client)->session()->episodeIndex() == longEpisode
                                     && detail(*client)->session()->mediaReady(),
                                 20'000);
        Player *player = detail(*client)->session()->player();
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(client->window(), Qt::Key_Right);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() >= 35'000, 10'000);
        // The position shows each seek's target at once; the core's own
        // report of an earlier step may still come in after it. Play on past
        // the last target, so the place saved on closing is the core's.
        const qint64 target = player->position();
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > target, 10'000);
        QTest::keyClick(client->window(), Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(stack(*client)->property("depth").toInt(), 1, 5000);
        // The page saves its place as it goes, after its slide-out.
        const auto saved = [&]() -> qint64 {
            PreferencesStore prefs(data.filePath("preferences.json"));
            return PlaybackPreferences::progress(prefs, home(*client)->selectedSourceId(), series, longEpisode).value_or(0);
        };
        QTRY_VERIFY_WITH_TIMEOUT(saved() >= 35'000, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(client_launch::noDetail(*client), 5000);

        // The home page's "继续观看" has it, with its episode's name and how
        // far the place is; a click there resumes it.
        QQuickWindow *window = client->window();
        QQuickItem *card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = itemsNamed(window->contentItem(), "continue-0").value(0)) && card->isVisible(),
                                 5000);
        QVERIFY(itemsNamed(window->contentItem(), "continue-1").isEmpty());
        const QString episodeName = itemsNamed(card, "continueEpisode").value(0)->property("text").toString();
        QVERIFY2(episodeName.startsWith(QStringLiteral("第")), qPrintable(episodeName));
        QQuickItem *bar = itemsNamed(card, "continueProgress").value(0);
        const double fraction = bar->width() / bar->parentItem()->width();
        QVERIFY2(fraction > 0.1 && fraction < 0.95, qPrintable(QString::number(fraction)));
        save(window, "home-continue-watching");
        QTest::mouseClick(window, Qt::LeftButton, {}, card->mapToScene(card->boundingRect().center()).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && !stack(*client)->property("busy").toBool(), 10'000);
        QCOMPARE(detail(*client)->initialEpisode(), longEpisode);
        QVERIFY(waitForPicture(*client));
        player = detail(*client)->session()->player();
        QTRY_VERIFY_WITH_TIMEOUT(player->position() >= saved() - 1'000, 10'000);
        save(window, "detail-resumed");

        // By keyboard: Enter on the card resumes it too.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(client_launch::noDetail(*client), 5000);
        QTRY_VERIFY_WITH_TIMEOUT((card = itemsNamed(window->contentItem(), "continue-0").value(0)) && card->isVisible(),
                                 5000);
        card->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(itemsNamed(card, "focusRing").value(0)->isVisible());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && detail(*client)->initialEpisode() == longEpisode, 10'000);
    }

    // Escape pressed while the page is still being built drops it; pressed
    // while it slides in, or out and in again, it goes back once the page has
    // arrived: no back is lost, and none leaves a page playing behind the
    // home screen.
    void backDuringTheSlideIsNotLost()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        const QString series = seriesId(*client);
        for (int round = 0; round < 3; ++round) {
            VideoSummary video;
            video.id = series;
            video.source = home(*client)->selectedSourceId();
            video.name = QStringLiteral("演示");
            home(*client)->openLibraryVideo(video, 0);
            if (round == 0) {
                // Still being built: nothing has arrived on the stack.
                QCOMPARE(stack(*client)->property("depth").toInt(), 1);
                QTest::keyClick(client->window(), Qt::Key_Escape);
                QTRY_VERIFY_WITH_TIMEOUT(client_launch::noDetail(*client), 5000);
                QCOMPARE(stack(*client)->property("depth").toInt(), 1);
                continue;
            }
            QTRY_VERIFY_WITH_TIMEOUT(stack(*client)->property("busy").toBool(), 5000);
            QTest::keyClick(client->window(), Qt::Key_Escape);
            QTRY_COMPARE_WITH_TIMEOUT(stack(*client)->property("depth").toInt(), 1, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(client_launch::noDetail(*client), 5000);
        }
        // A back pressed while the page slides out is not kept for the next.
        QVERIFY(openVideo(*client, series));
        QTest::keyClick(client->window(), Qt::Key_Escape);
        QVERIFY(stack(*client)->property("busy").toBool());
        QTest::keyClick(client->window(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool() && client_launch::noDetail(*client), 5000);
        QVERIFY(openVideo(*client, series));
        QVERIFY(detail(*client));
        QCOMPARE(stack(*client)->property("depth").toInt(), 2);

        // Two clicks in a row while the first page is still being built: the
        // newest one's page arrives, alone.
        QTest::keyClick(client->window(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool() && client_launch::noDetail(*client), 5000);
        for (const QString &id : {QStringLiteral("1000"), series}) {
            VideoSummary video;
            video.id = id;
            video.source = home(*client)->selectedSourceId();
            video.name = QStringLiteral("演示");
            home(*client)->openLibraryVideo(video, 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && !stack(*client)->property("busy").toBool(), 10'000);
        QCOMPARE(detail(*client)->video().id, series);
        QCOMPARE(stack(*client)->property("depth").toInt(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(client->window()->findChildren<DetailScreenState *>().size(), 1, 5000);
    }

    // Each broken episode of the demo's video 1000, chosen by a click on its
    // chip further down the page: its own code on screen and in the log, the
    // chip marked, the last picture of the episode before gone, the notice
    // scrolled into view and no promise that the player goes on.
    void brokenEpisodesShowTheirCodes_data()
    {
        QTest::addColumn<QString>("urlPart");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shot");
        // Not an address the player takes: it is never told, and the episode before goes.
        QTest::newRow("live address") << "rtmp://" << "P114" << "detail-failure-live";
        QTest::newRow("dead host") << "127.0.0.3" << "P206" << "detail-failure-dead-host";
        QTest::newRow("missing playlist") << "/media/missing/" << "P220" << "detail-failure-missing";
        // The playlist's segments all answer 404; the player says so first.
        QTest::newRow("broken segments") << "/media/broken/" << "P220" << "detail-failure-broken";
    }
    void brokenEpisodesShowTheirCodes()
    {
        QFETCH(QString, urlPart);
        QFETCH(QString, code);
        QFETCH(QString, shot);
        QTemporaryDir data;
        auto client = start(data, "light", {900, 700});
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QVERIFY(openVideo(*client, "1000"));
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client)->loaded(), 10'000);
        QVERIFY(waitForPicture(*client));
        DetailScreenState *st = detail(*client);
        const int broken = indexOfEpisode(st, urlPart);
        QVERIFY(broken >= 0);

        // The chip, scrolled to the top of the list so that the player is
        // off screen when it is clicked.
        QQuickItem *list = window->findChild<QQuickItem *>("detailList");
        QQuickItem *chip = nullptr;
        QTRY_VERIFY((chip = itemsNamed(window->contentItem(), "episode-" + QString::number(broken)).value(0)));
        auto *content = list->property("contentItem").value<QQuickItem *>();
        const qreal chipY = chip->mapToItem(content, QPointF(0, 0)).y();
        list->setProperty("contentY", std::min(chipY - 8, list->property("contentHeight").toReal() - list->height()));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QQuickItem *surface = window->findChild<QQuickItem *>("playerSurface");
        QVERIFY(surface->mapToItem(list, QPointF(0, 0)).y() < 0);
        QTest::mouseClick(window, Qt::LeftButton, {}, chip->mapToScene(chip->boundingRect().center()).toPoint());

        QTRY_VERIFY_WITH_TIMEOUT(st->session()->failureShown(), 20'000);
        QCOMPARE(st->session()->failureCode(), code);
        QCOMPARE(st->session()->episodeIndex(), broken);
        QVERIFY(chip->property("selected").toBool());
        QQuickItem *notice = window->findChild<QQuickItem *>("failureNotice");
        QVERIFY(notice && notice->isVisible());
        // The code stays on the line of its text, never on a line of its own.
        QQuickItem *message = window->findChild<QQuickItem *>("failureMessage");
        QCOMPARE(message->property("text").toString().remove(QChar(0x2060)),
                 st->session()->failureMessage());
        QVERIFY(st->session()->failureMessage().endsWith("（" + code + "）"));
        QStringList lines = laidOutLines(message);
        QVERIFY(!lines.isEmpty());
        // Its last phrase with it, whether the message wraps or not.
        QVERIFY2(lines.last().remove(QChar(0x2060)).endsWith("请稍后再试（" + code + "）"), qPrintable(lines.join(" | ")));
        QVERIFY(!window->findChild<QQuickItem *>("stillTryingHint")->isVisible());
        QVERIFY(_log.filter("[PLAY][ERROR][" + code + "]").size() >= 1);
        QTRY_VERIFY(surface->mapToItem(list, QPointF(0, 0)).y() >= 0);
        const QImage shotImage = save(window, shot);
        // Nothing of the episode before: left of the notice and above the
        // controls, the picture is black.
        QQuickItem *view = window->findChild<QQuickItem *>("videoView");
        const QPointF viewTop = view->mapToScene(QPointF(0, 0));
        const QPointF noticeTop = notice->mapToScene(QPointF(0, 0));
        const QPointF seekTop = window->findChild<QQuickItem *>("seekBar")->mapToScene(QPointF(0, 0));
        const QRect picture = QRectF(viewTop + QPointF(4, 4), QPointF(noticeTop.x() - 4, seekTop.y() - 4)).toRect();
        QVERIFY(picture.width() > 40 && picture.height() > 80);
        QVERIFY(distinctColours(shotImage.copy(picture)) <= 2);

        // The controls have nothing to act on: no time, and neither a click
        // on play nor Space over the picture plays anything.
        Player *player = st->session()->player();
        QCOMPARE(window->findChild<QQuickItem *>("timeText")->property("text").toString(), QStringLiteral("0:00 / 0:00"));
        QQuickItem *play = window->findChild<QQuickItem *>("playPause");
        QTest::mouseClick(window, Qt::LeftButton, {}, play->mapToScene(play->boundingRect().center()).toPoint());
        window->findChild<QQuickItem *>("playerControls")->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Space);
        QTest::qWait(500);
        QVERIFY(!player->playing());
        QCOMPARE(player->position(), 0);
        QCOMPARE(player->duration(), 0);
        QVERIFY(st->session()->failureShown());
        QCOMPARE(st->session()->episodeIndex(), broken);
    }

    // An episode whose media never answers, on every line: the time-out's
    // notice says that the player goes on trying, as it does.
    void aStalledEpisodeSaysThePlayerGoesOn_data()
    {
        wideAndNarrow("light", "dark");
    }
    void aStalledEpisodeSaysThePlayerGoesOn()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        QTemporaryDir data;
        auto client = start(data, theme, size);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        const VideoDetail demo = sync(client->api().detail("1000"));
        QVERIFY(!demo.episodes.isEmpty());
        const auto cleared = qScopeGuard([this] { _service.clearFaults(); });
        for (const Episode &episode : demo.episodes) {
            if (episode.name == demo.episodes[0].name)
                QVERIFY(_service.addFault("stall:" + QUrl(episode.url).path().section('/', 0, -2) + "/"));
        }
        QVERIFY(openVideo(*client, "1000"));
        DetailScreenState *st = detail(*client);
        QTRY_VERIFY_WITH_TIMEOUT(st->session()->failureShown(), 60'000);
        QCOMPARE(st->session()->failureCode(), QStringLiteral("P502"));
        QVERIFY(st->session()->stillTrying());
        QQuickItem *hint = nullptr;
        QTRY_VERIFY((hint = shownItem(window, "stillTryingHint")));
        QVERIFY(hint->property("text").toString() == QStringLiteral("播放器仍会继续尝试，若随后恢复播放，本提示会自动消失。"));
        save(window, "detail-failure-timeout-" + theme);
    }

    void switchingWhileOpeningPlaysOnlyTheLastChoice()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        QVERIFY(playSeries(*client));
        DetailScreenState *st = detail(*client);
        const int embed = indexOfEpisode(st, "/embed/a-");
        const int plain = indexOfEpisode(st, "/media/ep2/");
        QVERIFY(embed >= 0 && plain >= 0);
        _log.clear();
        st->openEpisode(embed);
        st->openEpisode(plain);
        QTRY_VERIFY_WITH_TIMEOUT(!_log.filter("[READY] generation=").isEmpty(), 20'000);
        QTest::qWait(1000);
        const int last = st->session()->generation();
        QCOMPARE(st->session()->episodeIndex(), plain);
        QCOMPARE(_log.filter("[READY] generation=").size(), 1);
        QVERIFY(_log.filter("[READY] generation=").first().contains(QStringLiteral("generation=%1 ").arg(last)));
        QCOMPARE(_log.filter("[HLS_PREPARE] generation=").size(), 1);
    }

    // The page stays where the person scrolled it while the picture starts
    // after the pre-roll and while the next episode's card appears, though
    // the keyboard goes to the player and then to the card; a move of the
    // keyboard brings its place into view, the whole player for a place on it.
    void thePageStaysWhereThePersonPutIt_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QSize>("size");
        QTest::newRow("light wide") << "light" << QSize(1280, 800);
        QTest::newRow("dark narrow") << "dark" << QSize(480, 780);
    }
    void thePageStaysWhereThePersonPutIt()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        QTemporaryDir data;
        auto client = start(data, theme, size);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QVERIFY(openVideo(*client, seriesId(*client)));
        DetailScreenState *st = detail(*client);
        QTRY_VERIFY_WITH_TIMEOUT(st->loaded() && st->advertisements()->prerollShown(), 10'000);
        QQuickItem *list = window->findChild<QQuickItem *>("detailList");
        QQuickItem *surface = window->findChild<QQuickItem *>("playerSurface");
        const qreal scrolled = 400;
        QTRY_VERIFY(list->property("contentHeight").toReal() > list->height() + scrolled);
        list->setProperty("contentY", scrolled);
        const auto focused = [&] {
            return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString();
        };

        QTRY_VERIFY_WITH_TIMEOUT(st->session()->mediaReady(), 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(focused(), QStringLiteral("playerControls"), 5'000);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QCOMPARE(list->property("contentY").toReal(), scrolled);

        Player *player = st->session()->player();
        player->seek(player->duration() - 1'500);
        QTRY_COMPARE_WITH_TIMEOUT(focused(), QStringLiteral("playNextNow"), 10'000);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QCOMPARE(list->property("contentY").toReal(), scrolled);
        save(window, "detail-next-episode-scrolled-" + theme);

        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("cancelNext"));
        const QRectF shown = surface->mapRectToItem(list, QRectF(0, 0, surface->width(), surface->height()));
        QVERIFY2(shown.top() >= 0 && shown.bottom() <= list->height(), qPrintable(QString::number(shown.top())));
        save(window, "detail-next-episode-revealed-" + theme);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<QQuickItem *>("nextEpisodeCard")->isVisible(), 2'000);
    }

    // Opened from a poster in a narrow window, where the banner shows under
    // the placeholder until the detail is there: 猜你喜欢 follows the episodes
    // at the panel's padding and its own, with nothing left between.
    void theNarrowPageLeavesNoGapUnderTheEpisodes()
    {
        QTemporaryDir data;
        auto client = start(data, "light", QSize(480, 780));
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QQuickItem *grid = window->findChild<QQuickItem *>("homeGrid");
        QQuickItem *first = nullptr;
        QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
        QVERIFY(first);
        QTest::mouseClick(window, Qt::LeftButton, {}, first->mapToScene(QPointF(first->width() / 2, first->height() / 3)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && detail(*client)->loaded() && !stack(*client)->property("busy").toBool(),
                                 10'000);
        QTRY_VERIFY(shownItem(window, "detailBanner"));
        QQuickItem *chips = nullptr;
        QQuickItem *heading = nullptr;
        QTRY_VERIFY((chips = shownItem(window, "episodeChips")) && (heading = shownItem(window, "likesHeading")));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        const qreal gap = heading->mapToScene(QPointF(0, 0)).y() - chips->mapToScene(QPointF(0, chips->height())).y();
        QCOMPARE(gap, 16.0 + 22.0);
        QQuickItem *list = window->findChild<QQuickItem *>("detailList");
        list->setProperty("contentY", chips->mapToItem(list->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y() - 200);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        save(window, "detail-narrow-480-episodes-and-likes");
    }

    // The favourite, report and 换源 buttons stand at the right end of the
    // title's row, each as wide as "已收藏": marking a favourite, by mouse or
    // by keyboard, moves none of them.
    void theTitleRowKeepsItsButtonsAtItsEnd_data()
    {
        wideAndNarrow("dark", "light");
        QTest::newRow("light 480") << "light" << QSize(480, 780);
    }
    void theTitleRowKeepsItsButtonsAtItsEnd()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        QTemporaryDir data;
        auto client = start(data, theme, size);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QVERIFY(openVideo(*client, "1000"));
        DetailScreenState *st = detail(*client);
        QTRY_VERIFY_WITH_TIMEOUT(st->loaded() && st->canSwitchSource(), 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(window->activeFocusItem()->objectName(), QStringLiteral("playerControls"), 10'000);
        QQuickItem *row = shownItem(window, "titleRow");
        QQuickItem *title = shownItem(window, "detailTitle");
        QVERIFY(row && title);
        const QStringList names = {"favoriteButton", "reportButton", "switchSourceButton"};
        const auto places = [&] {
            QList<QRectF> out;
            for (const QString &name : names) {
                QQuickItem *button = shownItem(window, name);
                out << (button ? button->mapRectToItem(row, button->boundingRect()) : QRectF());
            }
            return out;
        };
        QVERIFY(QQuickTest::qWaitForPolish(window));
        const QList<QRectF> before = places();
        qreal right = 0;
        for (const QRectF &r : before) {
            QVERIFY(r.isValid());
            QCOMPARE(r.width(), before.first().width());
            QVERIFY(r.left() >= title->mapRectToItem(row, title->boundingRect()).right() + 12);
            right = std::max(right, r.right());
        }
        QCOMPARE(right, row->width());
        save(window, "detail-title-row-" + QString(QTest::currentDataTag()).replace(' ', '-'));

        QQuickItem *favorite = shownItem(window, "favoriteButton");
        QTest::mouseClick(window, Qt::LeftButton, {}, favorite->mapToScene(favorite->boundingRect().center()).toPoint());
        QTRY_VERIFY(st->favorite());
        QCOMPARE(favorite->property("text").toString(), QStringLiteral("已收藏"));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QCOMPARE(places(), before);
        save(window, "detail-title-row-favourite-" + QString(QTest::currentDataTag()).replace(' ', '-'));
        for (int i = 0; i < 60 && window->activeFocusItem() != favorite; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), favorite);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!st->favorite());
        QCOMPARE(favorite->property("text").toString(), QStringLiteral("收藏"));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QCOMPARE(places(), before);
    }

    void layoutsInBothThemes_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QSize>("size");
        QTest::newRow("detail-wide-dark") << "dark" << QSize(1280, 800);
        QTest::newRow("detail-narrow-light") << "light" << QSize(500, 900);
        QTest::newRow("detail-narrow-dark") << "dark" << QSize(500, 900);
        QTest::newRow("detail-phone-landscape-light") << "light" << QSize(800, 500);
    }
    void layoutsInBothThemes()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        QTemporaryDir data;
        auto client = start(data, theme, size);
        QVERIFY(client);
        QVERIFY(playSeries(*client));
        QQuickWindow *window = client->window();
        DetailScreenState *st = detail(*client);
        const QImage shot = save(window, QTest::currentDataTag());
        QVERIFY(distinctColours(shot) > 50);
        // What the screen shows: the video's name, the playing episode's chip
        // chosen, the player beside or above the information, and the page's
        // colour that of the theme.
        const auto shown = [&](const QString &name) { return shownItem(window, name); };
        QQuickItem *title = shown("detailTitle");
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), st->detail()->video.name);
        QQuickItem *chip = shown("episode-0");
        QVERIFY(chip && chip->property("selected").toBool());
        QVERIFY(!shown("episode-1")->property("selected").toBool());
        QQuickItem *surface = window->findChild<QQuickItem *>("playerSurface");
        const QRectF player = surface->mapRectToScene(QRectF(0, 0, surface->width(), surface->height()));
        const QRectF info = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
        if (size.width() > size.height() && size.height() < 600) {
            // A phone held sideways: the player on the left, full height,
            // 0.68 of the width, and nothing else above it.
            QCOMPARE(player.width(), size.width() * 0.68);
            QCOMPARE(player.height(), qreal(size.height()));
            QVERIFY(info.left() >= player.right());
            QVERIFY(!shown("backButton"));
            // The side column under the list, padded 12 all round.
            QQuickItem *side = shown("sideColumn");
            QVERIFY(side);
            QCOMPARE(side->property("topPadding").toReal(), 12.0);
            QCOMPARE(side->property("leftPadding").toReal(), 12.0);
        } else {
            QVERIFY(info.top() >= player.bottom());
            QVERIFY(shown("backButton"));
        }
        const QColor page = shot.pixelColor(shot.width() - 3, shot.height() - 3);
        QCOMPARE(page.lightness() < 128, theme == "dark");
        // "猜你喜欢": plain cards, the name in the normal weight, badges 6 in.
        QQuickItem *like = itemsNamed(window->contentItem(), "likeCard").value(0);
        QVERIFY(like);
        QCOMPARE(like->property("shaded").toBool(), false);
        QCOMPARE(like->property("handPointer").toBool(), false);
        QCOMPARE(itemsNamed(like, "cardName").value(0)->property("font").value<QFont>().bold(), false);
        QCOMPARE(like->property("badgeMargin").toReal(), 6.0);
        QVERIFY(!itemsNamed(like, "posterShade").value(0)->isVisible());
    }

    void keyboardAndFullscreen()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QVERIFY(playSeries(*client));
        DetailScreenState *st = detail(*client);

        // F fills the screen with the player; Escape leaves fullscreen first,
        // then the page.
        QTest::keyClick(window, Qt::Key_F);
        QTRY_COMPARE_WITH_TIMEOUT(window->visibility(), QWindow::FullScreen, 5000);
        QQuickItem *surface = window->findChild<QQuickItem *>("playerSurface");
        QTRY_COMPARE_WITH_TIMEOUT(surface->width(), qreal(window->width()), 5000);
        save(window, "detail-fullscreen");
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(window->visibility() != QWindow::FullScreen, 5000);
        QCOMPARE(stack(*client)->property("depth").toInt(), 2);
        QVERIFY(surface->width() < window->width());

        // F11 does as F; M mutes and brings the volume back.
        QTest::keyClick(window, Qt::Key_F11);
        QTRY_COMPARE_WITH_TIMEOUT(window->visibility(), QWindow::FullScreen, 5000);
        QTest::keyClick(window, Qt::Key_F11);
        QTRY_VERIFY_WITH_TIMEOUT(window->visibility() != QWindow::FullScreen, 5000);
        Player *player = st->session()->player();
        QTRY_COMPARE_WITH_TIMEOUT(player->volume(), 100.0, 5000);
        QTest::keyClick(window, Qt::Key_M);
        QTRY_COMPARE_WITH_TIMEOUT(player->volume(), 0.0, 5000);
        QCOMPARE(window->findChild<QObject *>("muteButton")->property("tip").toString(), QStringLiteral("取消静音"));
        QTest::keyClick(window, Qt::Key_M);
        QTRY_COMPARE_WITH_TIMEOUT(player->volume(), 100.0, 5000);
        QCOMPARE(stack(*client)->property("depth").toInt(), 2);

        // Tab reaches the episode chips; Enter plays the one it is on.
        QQuickItem *chip = nullptr;
        for (int i = 0; i < 60 && !chip; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            if (window->activeFocusItem() && window->activeFocusItem()->objectName() == QLatin1String("episode-1"))
                chip = window->activeFocusItem();
        }
        QVERIFY2(chip, "Tab never reached the second episode");
        save(window, "detail-focus-episode");
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(st->session()->episodeIndex(), 1, 5000);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(stack(*client)->property("depth").toInt(), 1, 5000);
    }

    // The bar by keyboard alone: Tab walks its controls in the order they
    // are drawn, each ringed; the bar stays while the keyboard is on it; the
    // slider seeks, the volume steps, the menus open, move and choose.
    void thePlayerBarByKeyboard()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QVERIFY(playSeries(*client));
        DetailScreenState *st = detail(*client);
        Player *player = st->session()->player();
        QObject *controls = window->findChild<QObject *>("playerControls");
        auto *cs = controls->property("controls").value<PlayerControlsState *>();
        QVERIFY(cs);
        const auto focused = [&] {
            return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(focused(), QStringLiteral("playerControls"), 5'000);

        // The bar hides while playing; the first Tab brings it back on its first stop.
        shrinkTime(0.05);
        QTRY_VERIFY_WITH_TIMEOUT(!cs->controlsVisible(), 5'000);
        QStringList order = {"seekBar",     "playPause",    "nextEpisode", "skipButton",
                             "muteButton",  "volumeSlider", "rateButton",  "fullscreenButton"};
        // An episode from a master of several variants offers them after 片头片尾.
        if (st->session()->variants().size() > 1)
            order.insert(4, "qualityButton");
        QStringList walked;
        for (int i = 0; i < order.size(); ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            walked << focused();
            QQuickItem *ring = window->activeFocusItem()->findChild<QQuickItem *>("focusRing");
            QVERIFY2(ring && ring->isVisible(), qPrintable(focused()));
        }
        QCOMPARE(walked, order);
        QTest::qWait(400); // eight times the shrunk hiding delay
        QVERIFY(cs->controlsVisible());
        for (int i = 0; i < order.size() - 1; ++i)
            QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focused(), QStringLiteral("seekBar"));
        save(window, "detail-bar-focus-seek");

        // ←/→ on the slider step ten seconds, as over the picture.
        player->pause();
        player->seek(1'000);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(player->position() - 1'000) < 300, 5'000);
        QTest::keyClick(window, Qt::Key_Right);
        const qint64 target = std::min<qint64>(11'000, player->duration());
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(player->position() - target) < 300, 5'000);
        QTest::keyClick(window, Qt::Key_Left);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(player->position() - (target - 10'000 > 0 ? target - 10'000 : 0)) < 300,
                                 5'000);

        // Space on play/pause plays once (the player's own Space does not undo it).
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("playPause"));
        QTRY_VERIFY_WITH_TIMEOUT(!player->playing(), 5'000);
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(player->playing(), 5'000);
        QTest::qWait(200);
        QVERIFY(player->playing());

        // Every arrow on the volume steps it.
        while (focused() != QLatin1String("volumeSlider"))
            QTest::keyClick(window, Qt::Key_Tab);
        cs->volumeControl()->setVolume(0.5);
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(cs->volumeControl()->volume(), 0.55);
        QTest::keyClick(window, Qt::Key_Right);
        QCOMPARE(cs->volumeControl()->volume(), 0.60);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Left);
        QCOMPARE(cs->volumeControl()->volume(), 0.5);
        QTRY_COMPARE_WITH_TIMEOUT(player->volume(), 50.0, 2'000);

        // The rate menu: Enter opens it on the rate in use, ↓ moves, Enter
        // chooses, and the keyboard is back on the button.
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("rateButton"));
        save(window, "detail-bar-focus-rate");
        QObject *rateMenu = window->findChild<QObject *>("rateMenu");
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(rateMenu->property("opened").toBool(), 2'000);
        QCOMPARE(rateMenu->property("currentIndex").toInt(), 2);
        QTest::keyClick(window, Qt::Key_Down);
        save(window, "detail-bar-rate-menu-keyboard");
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!rateMenu->property("visible").toBool(), 2'000);
        QTRY_COMPARE_WITH_TIMEOUT(player->rate(), 1.25, 2'000);
        QCOMPARE(focused(), QStringLiteral("rateButton"));
        // Space opens it too; Escape closes it and nothing else.
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(rateMenu->property("opened").toBool(), 2'000);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!rateMenu->property("visible").toBool(), 2'000);
        QCOMPARE(focused(), QStringLiteral("rateButton"));
        QCOMPARE(player->rate(), 1.25);
        QCOMPARE(stack(*client)->property("depth").toInt(), 2);

        // 片头片尾: Enter opens it on its first item, Enter sets the opening here
        // (within the first third of the episode).
        player->pause();
        player->seek(2'000);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(player->position() - 2'000) < 300 && !player->playing(), 5'000);
        while (focused() != QLatin1String("skipButton"))
            QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QObject *skipMenu = window->findChild<QObject *>("skipMenu");
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(skipMenu->property("opened").toBool(), 2'000);
        save(window, "detail-bar-skip-menu-keyboard");
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!skipMenu->property("visible").toBool(), 2'000);
        QVERIFY(st->advance()->openingSet());
        QCOMPARE(focused(), QStringLiteral("skipButton"));

        // Fullscreen by Enter on its button; Escape leaves it and keeps the page.
        while (focused() != QLatin1String("fullscreenButton"))
            QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(window->visibility(), QWindow::FullScreen, 5'000);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(window->visibility() != QWindow::FullScreen, 5'000);
        QCOMPARE(stack(*client)->property("depth").toInt(), 2);

        // Off the bar, it hides again.
        player->play();
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(focused() != QLatin1String("fullscreenButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!cs->controlsVisible(), 5'000);
        shrinkTime(0.25);
    }

    // An episode played to its end counts down and plays the next; Escape
    // stays with the one that ended, Enter plays the next at once.
    void theNextEpisodeFollowsByItself_data()
    {
        wideAndNarrow("light", "dark");
    }
    void theNextEpisodeFollowsByItself()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        QTemporaryDir data;
        auto client = start(data, theme, size);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QVERIFY(playSeries(*client));
        DetailScreenState *st = detail(*client);
        Player *player = st->session()->player();
        QQuickItem *card = window->findChild<QQuickItem *>("nextEpisodeCard");
        QVERIFY(card);
        player->seek(player->duration() - 1'500);
        QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), 10'000);
        save(window, "detail-next-episode-" + theme);
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("playNextNow"));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("cancelNext"));
        save(window, "detail-next-episode-cancel-focused-" + theme);
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("playNextNow"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!card->isVisible(), 2'000);
        QCOMPARE(stack(*client)->property("depth").toInt(), 2);
        QTest::qWait(2'000);
        QCOMPARE(st->session()->episodeIndex(), 0);

        // Watched again from the start, it ends again.
        player->seek(0);
        player->play();
        QTRY_VERIFY_WITH_TIMEOUT(!player->completed() && player->position() >= 1'000, 5'000);
        player->seek(player->duration() - 1'500);
        QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), 10'000);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(st->session()->episodeIndex(), 1, 2'000);
        QVERIFY(waitForPicture(*client));
        // The keys are the player's again.
        QTRY_VERIFY_WITH_TIMEOUT(window->activeFocusItem()
                                     && window->activeFocusItem()->objectName() == QLatin1String("playerControls"),
                                 2'000);

        // The 片头片尾 menu opened while the card counts down never covers
        // it: the card steps aside and its countdown waits. The menu takes
        // the first Escape; the card comes back and the second cancels it.
        shrinkTime(1);
        player->seek(player->duration() - 1'500);
        QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), 10'000);
        QQuickItem *skip = window->findChild<QQuickItem *>("skipButton");
        QTest::mouseMove(window, skip->mapToScene(skip->boundingRect().center()).toPoint());
        QTest::mouseClick(window, Qt::LeftButton, {}, skip->mapToScene(skip->boundingRect().center()).toPoint());
        QObject *menu = window->findChild<QObject *>("skipMenu");
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 2'000);
        QVERIFY(!card->isVisible());
        const int seconds = st->advance()->countdownSeconds();
        QTest::qWait(1'500);
        QCOMPARE(st->advance()->countdownSeconds(), seconds);
        save(window, "detail-next-episode-menu-" + theme);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->property("visible").toBool(), 2'000);
        QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), 2'000);
        QTRY_COMPARE_WITH_TIMEOUT(window->activeFocusItem()->objectName(), QStringLiteral("playNextNow"), 2'000);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!card->isVisible(), 2'000);
        QCOMPARE(st->session()->episodeIndex(), 1);
        QCOMPARE(stack(*client)->property("depth").toInt(), 2);
        shrinkTime(0.25);
    }

    // The 片头片尾 button's tip, shown while the pointer rests on it, never
    // lies over the next episode's card and its "立即播放".
    void theSkipTipLeavesTheNextEpisodeCardFree_data()
    {
        wideAndNarrow("dark", "light");
    }
    void theSkipTipLeavesTheNextEpisodeCardFree()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        QTemporaryDir data;
        auto client = start(data, theme, size);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QVERIFY(playSeries(*client));
        Player *player = detail(*client)->session()->player();
        QQuickItem *card = window->findChild<QQuickItem *>("nextEpisodeCard");
        QQuickItem *skip = window->findChild<QQuickItem *>("skipButton");
        const QPoint onSkip = skip->mapToScene(skip->boundingRect().center()).toPoint();
        const auto tip = [&]() -> QQuickItem * {
            for (QQuickItem *item : itemsNamed(window->contentItem(), QString()))
                if (item->isVisible() && item->property("text").toString().startsWith(QStringLiteral("跳过片头：")))
                    return item;
            return nullptr;
        };
        // Without the card the tip shows.
        QTest::mouseMove(window, onSkip - QPoint(0, 30));
        QTest::mouseMove(window, onSkip);
        QTRY_VERIFY_WITH_TIMEOUT(tip(), 3'000);
        QTest::mouseMove(window, onSkip - QPoint(0, 60));
        QTRY_VERIFY_WITH_TIMEOUT(!tip(), 3'000);

        shrinkTime(1); // the card counts down its real five seconds
        player->seek(player->duration() - 1'500);
        QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), 10'000);
        QTest::mouseMove(window, onSkip);
        QTest::qWait(900); // past the tip's delay
        save(window, "detail-skip-tip-card-" + theme);
        QQuickItem *playNow = window->findChild<QQuickItem *>("playNextNow");
        const QRectF button = playNow->mapRectToScene(playNow->boundingRect());
        if (QQuickItem *shown = tip()) {
            QQuickItem *box = shown->parentItem() ? shown->parentItem() : shown;
            QVERIFY(!box->mapRectToScene(box->boundingRect()).intersects(button));
        }
        QVERIFY(card->isVisible());
        shrinkTime(0.25);
    }

    // The opening set from the place in one episode is skipped in the next.
    void anOpeningSetInOneEpisodeIsSkippedInTheNext()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QVERIFY(playSeries(*client));
        DetailScreenState *st = detail(*client);
        Player *player = st->session()->player();
        player->seek(2'500);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() >= 2'500, 5'000);
        player->pause();
        QQuickItem *button = window->findChild<QQuickItem *>("skipButton");
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(window, Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QQuickItem *setOpening = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((setOpening = window->findChild<QQuickItem *>("setOpening")) && setOpening->isVisible(),
                                 2'000);
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QObject *>("skipMenu")->property("opened").toBool(), 2'000);
        save(window, "detail-skip-menu");
        QTest::mouseClick(window, Qt::LeftButton, {},
                          setOpening->mapToScene(QPointF(setOpening->width() / 2, setOpening->height() / 2)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(st->advance()->openingSet(), 2'000);
        QVERIFY(st->advance()->notice().startsWith(QStringLiteral("片头设为")));
        save(window, "detail-opening-set");

        // By keyboard: Tab to the button, Enter opens the menu, the arrows
        // and Enter choose; here the ending is set, near the end.
        player->seek(player->duration() - 2'000);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() >= player->duration() - 2'500, 5'000);
        for (int i = 0; i < 30 && window->activeFocusItem()->objectName() != QLatin1String("skipButton"); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("skipButton"));
        save(window, "detail-skip-button-focused");
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QObject *>("skipMenu")->property("opened").toBool(), 2'000);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(st->advance()->endingSet(), 2'000);
        st->advance()->clearEnding();

        st->openEpisode(1);
        QTRY_COMPARE_WITH_TIMEOUT(st->advance()->notice(), QStringLiteral("已跳过片头"), 20'000);
        QVERIFY(waitForPicture(*client));
        QTRY_VERIFY_WITH_TIMEOUT(st->session()->player()->position() >= 2'000, 5'000);
        save(window, "detail-opening-skipped");
    }

    void controlsByMouse()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QVERIFY(playSeries(*client));
        DetailScreenState *st = detail(*client);
        const int longEpisode = indexOfEpisode(st, "/media/ep3/");
        st->openEpisode(longEpisode);
        QTRY_VERIFY_WITH_TIMEOUT(st->session()->mediaReady() && st->session()->episodeIndex() == longEpisode, 20'000);
        Player *player = st->session()->player();
        const auto centre = [](QQuickItem *item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); };

        // Dragging across the picture seeks by a fifth of the length per width.
        QQuickItem *video = window->findChild<QQuickItem *>("videoView");
        const QPoint from = video->mapToScene(QPointF(video->width() * 0.1, video->height() / 2)).toPoint();
        const QPoint to = video->mapToScene(QPointF(video->width() * 0.9, video->height() / 2)).toPoint();
        const qint64 before = player->position();
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 8; ++i)
            QTest::mouseMove(window, from + (to - from) * i / 8);
        QTest::mouseRelease(window, Qt::LeftButton, {}, to);
        // 0.8 of the width of a 48-second clip: about 7.7 seconds on.
        QTRY_VERIFY_WITH_TIMEOUT(player->position() >= before + 6'000, 5000);

        // The rate menu and the mute button.
        QQuickItem *rate = window->findChild<QQuickItem *>("rateButton");
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(rate));
        QQuickItem *menuItem = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (QQuickItem *item : itemsNamed(window->contentItem(), QStringLiteral("rate-4")))
                if (item->property("text").toString() == QLatin1String("1.5x") && item->isVisible())
                    menuItem = item;
            return menuItem != nullptr;
        }(), 5000);
        save(window, "detail-rate-menu");
        // Opened by mouse too, the menu starts on the rate in use.
        QObject *rateMenu = window->findChild<QObject *>("rateMenu");
        QTRY_VERIFY_WITH_TIMEOUT(rateMenu->property("opened").toBool(), 2'000);
        QCOMPARE(rateMenu->property("currentIndex").toInt(), 2);
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(menuItem));
        QTRY_COMPARE_WITH_TIMEOUT(player->rate(), 1.5, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(rate->property("text").toString(), QStringLiteral("1.5x"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!rateMenu->property("visible").toBool(), 2'000);
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(rate));
        QTRY_VERIFY_WITH_TIMEOUT(rateMenu->property("opened").toBool(), 2'000);
        QCOMPARE(rateMenu->property("currentIndex").toInt(), 4);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(player->rate(), 2.0, 5000);
        QQuickItem *mute = window->findChild<QQuickItem *>("muteButton");
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(mute));
        QTRY_COMPARE_WITH_TIMEOUT(player->volume(), 0.0, 5000);
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(mute));
        QTRY_COMPARE_WITH_TIMEOUT(player->volume(), 100.0, 5000);
    }

    // Search a title, open it, pick its year, open another video of that
    // year, pick its area: one filtered list follows, and the library panes
    // show what was watched.
    void searchOpenAndMoveFromFilterToFilter()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        // A series, so that it has the long episode to watch past 30 s.
        const QString title = sync(client->api().detail(seriesId(*client))).video.name;
        QQuickItem *box = window->findChild<QQuickItem *>("searchButton");
        home(*client)->setSearchText(title);
        QTest::mouseClick(window, Qt::LeftButton, {}, box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
        SearchScreenState *search = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((search = window->findChild<SearchScreenState *>()) && !search->loading()
                                     && search->list()->videoCount() > 0,
                                 10'000);
        QCOMPARE(search->keyword(), title);
        QVERIFY(search->headerText().startsWith("“" + title + "” · "));
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
        save(window, "search-results");

        // The result opens its detail; favourite it and watch past 30 s of
        // its long episode, so that both library panes have it.
        int result = 0;
        while (search->list()->videos()[result].name != title)
            ++result;
        search->openVideo(result);
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && detail(*client)->loaded(), 10'000);
        DetailScreenState *st = detail(*client);
        st->toggleFavorite();
        const int longEpisode = indexOfEpisode(st, "/media/ep3/");
        QVERIFY(longEpisode >= 0);
        QVERIFY(waitForPicture(*client));
        st->openEpisode(longEpisode);
        QTRY_VERIFY_WITH_TIMEOUT(st->session()->mediaReady() && st->session()->episodeIndex() == longEpisode, 20'000);
        st->session()->player()->seek(40'000);
        QTRY_VERIFY_WITH_TIMEOUT(st->session()->player()->position() >= 40'000, 10'000);
        const QString watched = st->title();

        // Its year replaces the detail with the filtered list of that year.
        QVariantMap year;
        for (const QVariant &chip : st->filterChips()) {
            if (chip.toMap().value("kind") == "year")
                year = chip.toMap();
        }
        QVERIFY(!year.isEmpty());
        const int depth = stack(*client)->property("depth").toInt();
        st->openFilter("year", year.value("value").toString());
        FilteredListState *filtered = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((filtered = window->findChild<FilteredListState *>()) && !filtered->list()->loading()
                                     && filtered->list()->videoCount() > 0,
                                 10'000);
        QCOMPARE(filtered->title(), "年份 · " + year.value("value").toString());
        QCOMPARE(stack(*client)->property("depth").toInt(), depth);
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
        save(window, "filtered-year");

        // Another video of that year, then its area: back to the same list.
        filtered->openVideo(filtered->list()->videoCount() - 1);
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && detail(*client)->loaded(), 10'000);
        QCOMPARE(stack(*client)->property("depth").toInt(), depth + 1);
        QVariantMap area;
        for (const QVariant &chip : detail(*client)->filterChips()) {
            if (chip.toMap().value("kind") == "area")
                area = chip.toMap();
        }
        QVERIFY(!area.isEmpty());
        detail(*client)->openFilter("area", area.value("value").toString());
        QTRY_COMPARE_WITH_TIMEOUT(stack(*client)->property("depth").toInt(), depth, 5000);
        QCOMPARE(window->findChild<FilteredListState *>(), filtered);
        QTRY_COMPARE_WITH_TIMEOUT(filtered->title(), "地区 · " + area.value("value").toString(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!filtered->list()->loading() && filtered->list()->videoCount() > 0, 10'000);
        QCOMPARE(filtered->list()->page(), 1);

        // Going back from a detail without a pick leaves the list as it was.
        filtered->openVideo(0);
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && detail(*client)->loaded(), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(stack(*client)->property("depth").toInt(), depth, 5000);
        QCOMPARE(filtered->title(), "地区 · " + area.value("value").toString());

        // Home again (through the search screen): favourites and history
        // name the video watched.
        for (int left = depth - 1; left >= 1; --left) {
            QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
            QMetaObject::invokeMethod(window, "goBack");
            QTRY_COMPARE_WITH_TIMEOUT(stack(*client)->property("depth").toInt(), left, 5000);
        }
        home(*client)->navigation()->selectWide(NavigationState::Favorites);
        QTRY_VERIFY_WITH_TIMEOUT(!itemsNamed(window->contentItem(), "libraryRow").isEmpty(), 5000);
        save(window, "favorites-after-watching");
        bool named = false;
        for (QQuickItem *row : itemsNamed(window->contentItem(), "libraryRow"))
            named = named || row->property("title").toString() == watched;
        QVERIFY2(named, qPrintable(watched));
        home(*client)->navigation()->selectWide(NavigationState::History);
        const auto inHistory = [&] {
            for (QQuickItem *row : itemsNamed(window->contentItem(), "libraryRow")) {
                if (row->isVisible() && row->property("title").toString() == watched)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(inHistory(), qPrintable(watched), 5000);
        save(window, "history-after-watching");
    }

    // "报错" opened by mouse, a choice made, "提交" pressed: the service
    // receives exactly the form the recorder expects, and its answer shows.
    // "报错" by mouse and by keyboard alone: the same report reaches the
    // service, and the keyboard is back where it was before the dialog.
    void problemReportDialog_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }
    void problemReportDialog()
    {
        QFETCH(bool, byKeyboard);
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        QVERIFY(openVideo(*client, "1000"));
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client)->loaded(), 10'000);
        DetailScreenState *st = detail(*client);
        const auto click = [&](QQuickItem *item) {
            QVERIFY(item && item->isVisible());
            QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(item->boundingRect().center()).toPoint());
        };
        const auto focused = [&] {
            return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString();
        };
        QObject *dialog = window->findChild<QObject *>("reportDialog");
        QTRY_COMPARE_WITH_TIMEOUT(focused(), QStringLiteral("playerControls"), 10'000);
        const int reportsBefore = reports().size();
        if (byKeyboard) {
            for (int i = 0; i < 40 && focused() != QLatin1String("reportButton"); ++i)
                QTest::keyClick(window, Qt::Key_Tab);
            QCOMPARE(focused(), QStringLiteral("reportButton"));
            // Escape closes it and sends nothing; the keyboard is back on "报错".
            QTest::keyClick(window, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 5000);
            QTRY_COMPARE(focused(), QStringLiteral("reportChoice-0"));
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 5000);
            QTRY_COMPARE(focused(), QStringLiteral("reportButton"));
            QCOMPARE(stack(*client)->property("depth").toInt(), 2);

            QTest::keyClick(window, Qt::Key_Space);
            QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 5000);
            QTRY_COMPARE(focused(), QStringLiteral("reportChoice-0"));
            // The keyboard's place is seen.
            QTRY_VERIFY(window->activeFocusItem()->property("visualFocus").toBool());
            save(window, "detail-report-dialog-keyboard");
            QTest::keyClick(window, Qt::Key_Down);
            QCOMPARE(dialog->property("choice").toInt(), 1);
            QCOMPARE(focused(), QStringLiteral("reportChoice-1"));
            QVERIFY(window->activeFocusItem()->property("visualFocus").toBool());
            // The choices are one Tab stop: on to "取消", back to the one chosen.
            QTest::keyClick(window, Qt::Key_Tab);
            QCOMPARE(focused(), QStringLiteral("reportCancel"));
            QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
            QCOMPARE(focused(), QStringLiteral("reportChoice-1"));
            QTest::keyClick(window, Qt::Key_Tab);
            QTest::keyClick(window, Qt::Key_Tab);
            QCOMPARE(focused(), QStringLiteral("reportSubmit"));
            save(window, "detail-report-submit-focused");
            QTest::keyClick(window, Qt::Key_Return);
        } else {
            click(window->findChild<QQuickItem *>("reportButton"));
            QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 5000); // its opening transition over
            save(window, "detail-report-dialog");
            QQuickItem *choice = nullptr;
            QTRY_VERIFY((choice = itemsNamed(window->contentItem(), "reportChoice-1").value(0)));
            click(choice);
            QTRY_COMPARE(dialog->property("choice").toInt(), 1);
            click(itemsNamed(window->contentItem(), "reportSubmit").value(0));
        }
        QTRY_COMPARE_WITH_TIMEOUT(st->message(), QStringLiteral("收到反馈，将会尽快处理。"), 10'000);
        QVERIFY(!dialog->property("opened").toBool());
        QCOMPARE(reports().size(), reportsBefore + 1);
        save(window, "detail-report-sent");
        // The keyboard is where it was: on "报错", or with the player, whose F works.
        QTRY_COMPARE(focused(), byKeyboard ? QStringLiteral("reportButton") : QStringLiteral("playerControls"));
        if (!byKeyboard) {
            QTest::keyClick(window, Qt::Key_F);
            QTRY_COMPARE_WITH_TIMEOUT(window->visibility(), QWindow::FullScreen, 5000);
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(window->visibility() != QWindow::FullScreen, 5000);
        }

        // The recorder's last report, field by field.
        const QJsonObject last = reports().last();
        const QJsonObject fields = last.value("fields").toObject();
        QCOMPARE(last.value("order").toArray(), QJsonArray({"play", "content", "url", "title"}));
        QCOMPARE(fields.value("play").toString(), QStringLiteral("播放卡顿"));
        QCOMPARE(fields.value("title").toString(), st->detail()->video.name);
        QCOMPARE(fields.value("url").toString(), QStringLiteral("client://demo/1000?episode=1 | "));
        const QString content = fields.value("content").toString();
        QVERIFY2(content.startsWith("StreamingClient/" + BuildConfig::appVersion() + "+" + BuildConfig::buildNumber()
                                    + " | windows "),
                 qPrintable(content));
        QVERIFY2(content.endsWith(" | source=demo | episode=1 | "), qPrintable(content));
    }
};

QTEST_MAIN(DetailPlaybackTest)
#include "test_detail_playback.moc"
