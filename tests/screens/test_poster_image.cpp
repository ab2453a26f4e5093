// Poster loading: the retry rules and the image provider against a fake server.
#include "endless_server.h"
#include "test_env.h"
#include "widgets/poster_image.h"
#include "widgets/poster_image_provider.h"

#include <QBuffer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QImage>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <memory>

void qml_register_types_Chengzhou();

namespace {

// Red, green and blue bands: a quarter, a half and a quarter of the height.
QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::green);
    for (int y = 0; y < h / 4; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixel(x, y, qRgb(255, 0, 0));
            image.setPixel(x, h - 1 - y, qRgb(0, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Loaded
{
    QString error;
    QSize size;
    QImage image;
};

Loaded load(PosterImageProvider &provider, const QString &url, QSize requested, int attempt = 0)
{
    QQuickImageResponse *response = provider.requestImageResponse(PosterImageProvider::idFor(url, attempt), requested);
    QSignalSpy done(response, &QQuickImageResponse::finished);
    done.wait(5000);
    // A failure reaches the view through lastError(), never as an error the
    // image element would print.
    Loaded out{PosterImageProvider::lastError(PosterImageProvider::idFor(url, attempt)), {}};
    if (!response->errorString().isEmpty())
        out.error = QStringLiteral("reported to the image element: ") + response->errorString();
    if (out.error.isEmpty()) {
        QQuickTextureFactory *factory = response->textureFactory();
        out.image = factory->image();
        out.size = out.image.size();
        delete factory;
    }
    delete response;
    return out;
}

} // namespace

class PosterImageTest : public QObject
{
    Q_OBJECT
    // One disk cache for the whole run: the loader's network stack keeps the
    // directory it was first given.
    QTemporaryDir _cache;

private slots:
    void init() { shrinkTime(0.02); } // the 3 s wait becomes 60 ms

    void addressesThatNeverLoad_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("blanks") << "   ";
        QTest::newRow("ftp") << "ftp://h/p.jpg";
        QTest::newRow("no host") << "http:///p.jpg";
        QTest::newRow("relative") << "/poster/1.jpg";
    }
    void addressesThatNeverLoad()
    {
        QFETCH(QString, url);
        PosterImageState state;
        state.setImageUrl(url);
        QVERIFY(state.fallback());
        QCOMPARE(state.source(), QString());
    }

    void permanentFailuresFallBackAtOnce()
    {
        // Each on its own address: an address given up on stays so.
        int n = 0;
        for (const QString text : {"HTTP 404", "http 410", "StatusCode: 404 not found"}) {
            PosterImageState state;
            state.setImageUrl(QStringLiteral("http://h/gone-%1.jpg").arg(++n));
            QVERIFY(!state.source().isEmpty());
            state.loadFailed(text);
            QVERIFY(state.fallback());
            QVERIFY(!state.retryPending());
        }
    }

    void otherFailuresRetryOnceAfterAWait()
    {
        PosterImageState state;
        state.setImageUrl("http://h/busy.jpg");
        const QString first = state.source();
        state.loadFailed("HTTP 500");
        QVERIFY(state.retryPending());
        QVERIFY(!state.fallback());
        QCOMPARE(state.source(), QString()); // the placeholder while waiting
        QTRY_VERIFY(!state.retryPending());
        QCOMPARE(state.retryCount(), 1);
        QVERIFY(state.source() != first); // a new key loads again
        state.loadFailed("HTTP 500");
        QVERIFY(state.fallback());
    }

    void aNewAddressCancelsTheWait()
    {
        PosterImageState state;
        state.setImageUrl("http://h/a.jpg");
        state.loadFailed("Connection refused");
        QVERIFY(state.retryPending());
        state.setImageUrl("http://h/b.jpg");
        QVERIFY(!state.retryPending());
        QCOMPARE(state.retryCount(), 0);
        QTest::qWait(150);
        QCOMPARE(state.retryCount(), 0);
        QCOMPARE(state.source(), "image://poster/" + PosterImageProvider::idFor("http://h/b.jpg", 0));
    }

    void cleaningTheCacheLoadsPostersOnScreenAgain()
    {
        PosterImageState shown;
        shown.setImageUrl("http://h/p.jpg");
        PosterImageState failed;
        failed.setImageUrl("http://h/gone.jpg");
        failed.loadFailed("HTTP 404");
        QVERIFY(failed.fallback());
        const QString before = shown.source();
        QSignalSpy changed(&shown, &PosterImageState::stateChanged);

        PosterImageProvider::clearMemoryCache();
        QCOMPARE(changed.count(), 1);
        // A new key: the image element cannot answer it from its own cache.
        QVERIFY(shown.source() != before);
        QVERIFY(shown.source().startsWith("image://poster/"));
        // A poster that had failed gets its tries back.
        QVERIFY(!failed.fallback());
        QCOMPARE(failed.retryCount(), 0);
    }

    void providerDecodesAtDrawnSizeAndReportsStatuses()
    {
        FakeServer server;
        FakeReply poster = FakeReply::raw(png(1200, 1800), "image/png");
        poster.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=600")));
        server.on("/p.png", poster);
        server.on("/gone.png", FakeReply::raw("", "text/plain", 404));
        server.on("/junk.png", FakeReply::raw("not an image", "image/png"));
        PosterImageProvider provider(_cache.path());

        // Exactly the box drawn: scaled to cover it (200 × 300), then the
        // middle kept, as the image element would crop it; never the full
        // 1200 × 1800, nor the covering size.
        const Loaded ok = load(provider, server.url("/p.png"), QSize(200, 200));
        QCOMPARE(ok.error, QString());
        QCOMPARE(ok.size, QSize(200, 200));
        QCOMPARE(QColor(ok.image.pixel(100, 5)), QColor(Qt::red));
        QCOMPARE(QColor(ok.image.pixel(100, 30)), QColor(Qt::green));
        QCOMPARE(QColor(ok.image.pixel(100, 170)), QColor(Qt::green));
        QCOMPARE(QColor(ok.image.pixel(100, 195)), QColor(Qt::blue));
        // A box larger than the poster: its shape, at the poster's scale.
        QCOMPARE(load(provider, server.url("/p.png"), QSize(2400, 1200)).size, QSize(1200, 600));

        const Loaded gone = load(provider, server.url("/gone.png"), QSize(100, 100));
        QCOMPARE(gone.error, QStringLiteral("HTTP 404"));
        QVERIFY(PosterImageState::isPermanentHttpFailure(
            PosterImageProvider::lastError(PosterImageProvider::idFor(server.url("/gone.png"), 0))));
        QVERIFY(!load(provider, server.url("/junk.png"), QSize(100, 100)).error.isEmpty());
        // A poster past the image limit ends while it arrives, declared or not.
        for (const qint64 declared : {qint64(-1), qint64(1) << 40}) {
            EndlessServer endless(declared, "image/png");
            QCOMPARE(load(provider, endless.url("/huge.png"), QSize(100, 100)).error,
                     QStringLiteral("image larger than 10485760 bytes"));
        }

        // Served again from memory, then from disk once memory is emptied.
        QVERIFY(PosterImageProvider::memoryCacheCount() >= 1);
        load(provider, server.url("/p.png"), QSize(200, 200));
        QCOMPARE(server.count("/p.png"), 1);
        PosterImageProvider::clearMemoryCache();
        QCOMPARE(PosterImageProvider::memoryCacheCount(), 0);
        QCOMPARE(load(provider, server.url("/p.png"), QSize(200, 200)).size, QSize(200, 200));
        QCOMPARE(server.count("/p.png"), 1);
        PosterImageProvider::clearDiskCache();
        PosterImageProvider::clearMemoryCache();
        load(provider, server.url("/p.png"), QSize(200, 200));
        QCOMPARE(server.count("/p.png"), 2);
    }

    // Responses for one address at once share one download; one that is
    // cancelled leaves the other its poster, and when every one is
    // cancelled the download ends.
    void oneDownloadPerAddressInFlight()
    {
        FakeServer server;
        server.on("/slow.png", FakeReply::raw(png(300, 420), "image/png").after(150));
        PosterImageProvider provider(_cache.path());
        PosterImageProvider::clearMemoryCache();
        const QString id = PosterImageProvider::idFor(server.url("/slow.png"), 0);
        std::unique_ptr<QQuickImageResponse> a(provider.requestImageResponse(id, QSize(100, 100)));
        std::unique_ptr<QQuickImageResponse> b(provider.requestImageResponse(id, QSize(60, 80)));
        std::unique_ptr<QQuickImageResponse> c(provider.requestImageResponse(id, QSize(60, 80)));
        QSignalSpy aDone(a.get(), &QQuickImageResponse::finished), bDone(b.get(), &QQuickImageResponse::finished);
        c->cancel();
        QVERIFY(aDone.wait(5000));
        if (bDone.isEmpty())
            QVERIFY(bDone.wait(5000));
        QCOMPARE(server.count("/slow.png"), 1);
        std::unique_ptr<QQuickTextureFactory> fa(a->textureFactory()), fb(b->textureFactory());
        QCOMPARE(fa->image().size(), QSize(100, 100));
        QCOMPARE(fb->image().size(), QSize(60, 80));

        PosterImageProvider::clearDiskCache();
        const QString again = PosterImageProvider::idFor(server.url("/slow.png"), 1);
        std::unique_ptr<QQuickImageResponse> d(provider.requestImageResponse(again, QSize(50, 50)));
        d->cancel();
        QTest::qWait(300);
        QCOMPARE(server.count("/slow.png"), 2);
        QCOMPARE(PosterImageProvider::lastError(again), QString());
    }

    // A poster the service cannot give (500) or says is gone (404), shown by
    // the real view: asked once more after the wait, or not at all for 404,
    // then the fallback; a card made again for it (scrolled back into view)
    // shows the fallback at once and asks nothing.
    void aFailedPosterIsNotAskedAgain_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("tries");
        QTest::newRow("500") << 500 << 2;
        QTest::newRow("404") << 404 << 1;
    }
    void aFailedPosterIsNotAskedAgain()
    {
        QFETCH(int, status);
        QFETCH(int, tries);
        FakeServer server;
        const QString path = QStringLiteral("/failing-%1.png").arg(status);
        server.on(path, FakeReply::raw("poster backend error", "text/plain", status));
        QQmlEngine engine;
        qml_register_types_Chengzhou();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.addImageProvider(QStringLiteral("poster"), new PosterImageProvider(_cache.path()));
        QQmlComponent component(&engine);
        component.setData("import Chengzhou\nPosterImage { width: 160; height: 90 }", QUrl());
        const auto make = [&] {
            std::unique_ptr<QObject> poster(component.createWithInitialProperties({{"imageUrl", server.url(path)}}));
            if (!poster)
                qWarning() << component.errorString();
            return poster;
        };
        const auto fallback = [](QObject *poster) {
            return poster->findChild<PosterImageState *>()->fallback() && poster->property("posterSettled").toBool();
        };
        {
            const std::unique_ptr<QObject> poster = make();
            QVERIFY(poster);
            QTRY_VERIFY_WITH_TIMEOUT(fallback(poster.get()), 5000);
            QCOMPARE(server.count(path), tries);
        }
        for (int again = 0; again < 3; ++again) {
            const std::unique_ptr<QObject> poster = make();
            QVERIFY(fallback(poster.get()));
            QTest::qWait(150); // past the shrunk retry wait
            QVERIFY(fallback(poster.get()));
        }
        QCOMPARE(server.count(path), tries);
        // A cleaning of the caches gives it its tries back.
        PosterImageProvider::clearMemoryCache();
        const std::unique_ptr<QObject> poster = make();
        QVERIFY(!poster->findChild<PosterImageState *>()->fallback());
        QTRY_VERIFY_WITH_TIMEOUT(fallback(poster.get()), 5000);
        QCOMPARE(server.count(path), 2 * tries);
    }

    // The decoded posters kept in memory stay within their byte budget.
    void memoryKeepsABudgetOfBytes()
    {
        FakeServer server;
        server.on("/p.png", FakeReply::raw(png(1200, 1800), "image/png"));
        PosterImageProvider provider(_cache.path());
        PosterImageProvider::clearMemoryCache();
        // 40 sizes of 1 000 × 1 000 × 4 bytes: 160 MB decoded in all.
        for (int i = 0; i < 40; ++i)
            QCOMPARE(load(provider, server.url("/p.png"), QSize(1000 - i, 1000)).size, QSize(1000 - i, 1000));
        const int kept = PosterImageProvider::memoryCacheCount();
        QVERIFY2(kept >= 4 && kept <= 6, qPrintable(QString::number(kept)));
    }
};

QTEST_MAIN(PosterImageTest)
#include "test_poster_image.moc"
