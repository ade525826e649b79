// Build step: renders an SVG picture once for each size given, as PNG files
// OUTDIR/<n>x<n>/apps/NAME.png (the layout of the hicolor icon theme), or with
// --raw as OUTDIR/NAME-<n>.argb: the bare pixels, premultiplied ARGB, one
// little-endian 32-bit word each, row by row, for the program to take in
// without decoding anything (widgets/Pictures.cpp reads them).
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool SaveRaw(const QImage& image, const QString& file) {
    QByteArray bytes(static_cast<qsizetype>(image.width()) * image.height() * 4, Qt::Uninitialized);
    char* out = bytes.data();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x, out += 4) qToLittleEndian<quint32>(row[x], out);
    }
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

}  // namespace

int main(int argc, char** argv) {
    const bool raw = argc > 1 && std::strcmp(argv[1], "--raw") == 0;
    if (raw) {
        --argc;
        ++argv;
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: halvorn-render-icon [--raw] ICON.svg OUTDIR NAME SIZE...\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "%s: not a readable SVG picture\n", argv[1]);
        return 1;
    }
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "%s: not a size\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            svg.render(&painter);
        }
        const QString dir = raw ? outDir : QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
        const QString file = raw ? QStringLiteral("%1/%2-%3.argb").arg(dir, name).arg(size)
                                 : QStringLiteral("%1/%2.png").arg(dir, name);
        if (!QDir().mkpath(dir) || !(raw ? SaveRaw(image, file) : image.save(file, "PNG"))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
