// Renders every <name>.svg of a folder into <output>/icon-masks/<name>.png, a square grey image
// whose grey level is the icon's coverage (white: opaque), and writes <output>/icon_masks.qrc
// listing them under the resource prefix /icon-masks. Files whose bytes would not change are left
// alone, so that a rebuild does not compile the resources again.
//   icon-masks <svg folder> <output folder> <size in pixels>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdio>

namespace {

bool writeIfChanged(const QString &path, const QByteArray &bytes)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// The icon's coverage at size × size pixels as grey levels.
QImage renderMask(QSvgRenderer &renderer, int size)
{
    QImage drawn(size, size, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    renderer.render(&painter);
    painter.end();
    QImage mask(size, size, QImage::Format_Grayscale8);
    for (int y = 0; y < size; ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
        uchar *to = mask.scanLine(y);
        for (int x = 0; x < size; ++x)
            to[x] = uchar(qAlpha(from[x]));
    }
    return mask;
}

} // namespace

int main(int argc, char **argv)
{
    // No window is shown: the offscreen platform needs no display on the build host.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    bool sizeValid = false;
    const int size = arguments.size() == 4 ? arguments.at(3).toInt(&sizeValid) : 0;
    if (!sizeValid || size < 16 || size > 1024) {
        std::fprintf(stderr, "usage: icon-masks <svg folder> <output folder> <size in pixels, 16 to 1024>\n");
        return 2;
    }
    const QDir sources(arguments.at(1));
    const QDir output(arguments.at(2));
    const QStringList svgFiles = sources.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    if (svgFiles.isEmpty() || !output.mkpath(QStringLiteral("icon-masks"))) {
        std::fprintf(stderr, "icon-masks: no SVG files in %s, or %s cannot be made\n", qPrintable(sources.path()),
                     qPrintable(output.path()));
        return 1;
    }

    QByteArray qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/icon-masks\">\n";
    for (const QString &svgFile : svgFiles) {
        QSvgRenderer renderer(sources.filePath(svgFile));
        if (!renderer.isValid()) {
            std::fprintf(stderr, "icon-masks: %s is not a valid SVG file\n", qPrintable(sources.filePath(svgFile)));
            return 1;
        }
        const QString name = svgFile.chopped(4) + QStringLiteral(".png");
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!renderMask(renderer, size).save(&buffer, "PNG")
            || !writeIfChanged(output.filePath(QStringLiteral("icon-masks/") + name), png)) {
            std::fprintf(stderr, "icon-masks: cannot write %s\n", qPrintable(name));
            return 1;
        }
        qrc += "    <file alias=\"" + name.toUtf8() + "\">icon-masks/" + name.toUtf8() + "</file>\n";
    }
    qrc += "  </qresource>\n</RCC>\n";
    if (!writeIfChanged(output.filePath(QStringLiteral("icon_masks.qrc")), qrc)) {
        std::fprintf(stderr, "icon-masks: cannot write icon_masks.qrc\n");
        return 1;
    }
    std::printf("icon-masks: %lld masks of %d pixels in %s\n", qlonglong(svgFiles.size()), size, qPrintable(output.path()));
    return 0;
}
