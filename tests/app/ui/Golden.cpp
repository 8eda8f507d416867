#include "Golden.hpp"

#include <QDir>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

::testing::AssertionResult matchesGolden(const QImage& rendered, const QString& name) {
    const QString golden = QString(REVEDOZOVEZ_GOLDENS) + "/" + name + ".png";
    const QImage actual = rendered.convertToFormat(QImage::Format_ARGB32);
    if (qEnvironmentVariableIsSet("REVEDOZOVEZ_WRITE_GOLDENS")) {
        actual.save(golden);
        return ::testing::AssertionSuccess();
    }
    const QImage expected = QImage(golden).convertToFormat(QImage::Format_ARGB32);
    const QString out = QDir::tempPath() + "/revedozovez-golden-" + name;
    if (expected.isNull()) {
        actual.save(out + "-actual.png");
        return ::testing::AssertionFailure() << "no golden " << golden.toStdString() << "; rendering in "
                                             << out.toStdString() << "-actual.png";
    }
    if (expected.size() != actual.size()) {
        actual.save(out + "-actual.png");
        return ::testing::AssertionFailure() << name.toStdString() << ": size " << actual.width() << "x"
                                             << actual.height() << ", golden " << expected.width() << "x"
                                             << expected.height() << "; rendering in " << out.toStdString()
                                             << "-actual.png";
    }
    QImage diff(actual.size(), QImage::Format_ARGB32);
    diff.fill(Qt::black);
    long off = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            const int delta = std::max({std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                                        std::abs(qBlue(a) - qBlue(e)), std::abs(qAlpha(a) - qAlpha(e))});
            if (delta > 24) {
                ++off;
                diff.setPixel(x, y, qRgb(255, 0, 255));
            }
        }
    }
    const long allowed = long(actual.width()) * actual.height() / 200;
    if (off <= allowed) return ::testing::AssertionSuccess();
    actual.save(out + "-actual.png");
    diff.save(out + "-diff.png");
    return ::testing::AssertionFailure() << name.toStdString() << ": " << off << " pixels differ (allowed "
                                         << allowed << "); see " << out.toStdString() << "-actual.png and -diff.png";
}

QImage render(QWidget& widget, int width) {
    widget.ensurePolished();
    if (width > 0) widget.setFixedWidth(width);
    widget.adjustSize();
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
