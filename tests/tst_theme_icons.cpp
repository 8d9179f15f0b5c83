// labels: unit gui
// The embedded icons drawn in one colour at any size: from their SVG files, or, in a build without
// Qt SVG (the Windows build), from the masks rendered from those files on the build host.
#include "ui/theme.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QTest>

namespace {

struct Coverage {
    double total = 0;      // the sum of the alpha values, as a share of the whole image
    int opaquePixels = 0;
    int otherColourPixels = 0; // opaque pixels of another colour than the one asked for
    int maxAlpha = 0;
};

Coverage coverageOf(const QPixmap &pixmap, const QColor &color)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    Coverage coverage;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            coverage.total += qAlpha(pixel) / 255.0;
            coverage.maxAlpha = qMax(coverage.maxAlpha, qAlpha(pixel));
            if (qAlpha(pixel) == 255) {
                ++coverage.opaquePixels;
                if ((pixel & 0xFFFFFF) != (color.rgb() & 0xFFFFFF))
                    ++coverage.otherColourPixels;
            }
        }
    }
    coverage.total /= image.width() * image.height();
    return coverage;
}

} // namespace

class TestThemeIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { (void)Theme::styleSheet(); } // registers the embedded resources

    // Every icon file the program carries draws, in both of its forms, something in the colour asked.
    void everyEmbeddedIconIsDrawnInItsColour()
    {
        const QStringList files = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")});
        QVERIFY(files.size() > 50);
        const QColor color(0x1e, 0x5a, 0x9c);
        QStringList blank;
        QStringList tinted;
        for (const QString &file : files) {
            const bool filled = file.endsWith(QLatin1String("_filled.svg"));
            const QString name = file.left(file.lastIndexOf(u'_'));
            const Coverage coverage = coverageOf(Theme::iconPixmap(name, color, 48, filled), color);
            if (coverage.opaquePixels < 48)
                blank.append(file);
            if (coverage.otherColourPixels > 0)
                tinted.append(file);
        }
        QVERIFY2(blank.isEmpty(), qPrintable(QStringLiteral("drawn blank: ") + blank.join(u", ")));
        QVERIFY2(tinted.isEmpty(), qPrintable(QStringLiteral("not in the colour asked: ") + tinted.join(u", ")));
    }

    // An icon covers the same share of its square at every size, small ones included.
    void iconKeepsItsShapeAtEverySize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("filled");
        QTest::newRow("bus, filled") << QStringLiteral("directions_bus") << true;
        QTest::newRow("play, outlined") << QStringLiteral("play_circle") << false;
        QTest::newRow("close, outlined") << QStringLiteral("close") << false;
    }

    void iconKeepsItsShapeAtEverySize()
    {
        QFETCH(QString, name);
        QFETCH(bool, filled);
        const QColor color = Theme::colors().primary;
        const double large = coverageOf(Theme::iconPixmap(name, color, 192, filled), color).total;
        QVERIFY(large > 0.05);
        for (const int size : {16, 24, 32, 48, 96}) {
            const double share = coverageOf(Theme::iconPixmap(name, color, size, filled), color).total;
            QVERIFY2(qAbs(share - large) < 0.15 * large,
                     qPrintable(QStringLiteral("%1 px: %2 of the square, %3 at 192 px").arg(size).arg(share).arg(large)));
        }
    }

    // A disabled icon is drawn faint, in the same shape.
    void disabledIconIsFaint()
    {
        const QColor color = Theme::colors().primary;
        const QIcon icon = Theme::icon(QStringLiteral("directions_bus"), color, true);
        const Coverage normal = coverageOf(icon.pixmap(QSize(48, 48), QIcon::Normal), color);
        const Coverage disabled = coverageOf(icon.pixmap(QSize(48, 48), QIcon::Disabled), color);
        QCOMPARE(normal.maxAlpha, 255);
        QVERIFY2(disabled.maxAlpha > 80 && disabled.maxAlpha < 110, qPrintable(QString::number(disabled.maxAlpha)));
        QVERIFY(qAbs(disabled.total / 0.38 - normal.total) < 0.05 * normal.total);
    }
};

QTEST_MAIN(TestThemeIcons)
#include "tst_theme_icons.moc"
