/*
 * Paints pictures with QPainter, compresses them and hands out the bytes, keeping them in one hash
 * for the life of the object. Both drawing methods build a key, return the kept bytes on a hit,
 * and otherwise paint, encode and insert. The key prefixes "poster/" and "advert/" keep the two
 * kinds apart. Text drawing needs a QGuiApplication, and the hash has no lock, so calls belong on
 * one thread.
 */
#include "images.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace {

QFont font(int pixelSize, bool bold)
{
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 85);
    return bytes;
}

} // namespace

QByteArray DemoImages::poster(const QString &sourceId, int id, const QString &title, bool portrait)
{
    // Title and orientation are not in the key, so source and id must determine both: the first
    // drawing stands for later calls.
    const QString key = QStringLiteral("poster/%1/%2").arg(sourceId).arg(id);
    if (auto it = _cache.constFind(key); it != _cache.constEnd())
        return *it;

    const QSize size = portrait ? QSize(270, 480) : QSize(300, 420);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // fromHsv() takes hues from 0 to 359, hence the outer remainder. Id 3 with a source remainder
    // of 100 gives 141 + 100 = 241, and the gradient ends at hue 301.
    const int hue = (id * 47 + qHash(sourceId) % 360) % 360;
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv(hue, 150, 235));
    gradient.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 200, 70));
    p.fillRect(image.rect(), gradient);

    // A few soft circles so posters do not look like flat swatches.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(255, 255, 255, 28 + i * 10));
        const int r = size.width() / (2 + i);
        p.drawEllipse(QPoint((id * (i + 3) * 37) % size.width(), (id * (i + 5) * 53) % size.height()), r, r);
    }

    p.setPen(Qt::white);
    p.setFont(font(size.width() / 8, true));
    const QRect titleBox(18, size.height() / 2 - 40, size.width() - 36, size.height() / 2);
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title);
    p.setFont(font(16, false));
    p.setPen(QColor(255, 255, 255, 200));
    p.drawText(QRect(18, size.height() - 44, size.width() - 36, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("澄舟演示 · %1").arg(sourceId));
    // The painter has to let go of the image before it is encoded.
    p.end();

    QByteArray bytes = encode(image, "JPEG");
    _cache.insert(key, bytes);
    return bytes;
}

QByteArray DemoImages::advert(const QString &kind, const QString &text, const QByteArray &format)
{
    // The three-argument arg() substitutes in one pass, so a "%3" inside the text stays as it is.
    const QString key = QStringLiteral("advert/%1/%2/%3").arg(kind, text, QString::fromLatin1(format));
    if (auto it = _cache.constFind(key); it != _cache.constEnd())
        return *it;

    // A kind that matches neither name below keeps this banner size.
    QSize size(1200, 200);
    if (kind == QLatin1String("poster"))
        size = QSize(300, 420);
    else if (kind == QLatin1String("preroll"))
        size = QSize(1280, 720);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), 0);
    gradient.setColorAt(0, QColor(0xFF, 0x8A, 0x00));
    gradient.setColorAt(1, QColor(0xE0, 0x2E, 0x6B));
    p.fillRect(image.rect(), gradient);
    p.setPen(Qt::white);
    // The smaller bound wins: 50 for the 1200x200 banner, 30 for the poster, 128 for the pre-roll.
    p.setFont(font(std::min(size.height() / 4, size.width() / 10), true));
    p.drawText(image.rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap, text);
    p.end();

    QByteArray bytes = encode(image, format.constData());
    _cache.insert(key, bytes);
    return bytes;
}
