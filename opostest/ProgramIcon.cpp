/*
 * Renders the SVG built into the program onto transparent square images of seven sizes and adds
 * each one to a single icon. If the SVG cannot be read, the icon comes back empty.
 */
#include "ProgramIcon.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace vornik::opostest {

QIcon programIcon() {
    QSvgRenderer svg(QStringLiteral(":/icons/vornik-pos-test.svg"));
    QIcon icon;
    if (!svg.isValid()) return icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // With no target rectangle, render() fills the whole image, so each pixmap is exactly size
        // by size.
        svg.render(&painter);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace vornik::opostest
