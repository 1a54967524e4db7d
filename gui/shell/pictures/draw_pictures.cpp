// Draws the windowed program's pictures and the application icon. Run through
// draw_pictures.sh; the PNGs it writes are committed, so building needs neither this program nor
// its fonts. Colours follow the main window's grey (100, 103, 104) with one calm teal accent.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cstdio>
#include <functional>

namespace {

// Top and bottom of the header gradient, three teal shades for fills, gradients and accents, and
// the light ink that the icon strokes and header title use by default.
const QColor kHeaderTop(52, 56, 58);
const QColor kHeaderBottom(74, 79, 81);
const QColor kTeal(54, 160, 150);
const QColor kTealLight(104, 201, 189);
const QColor kTealDark(29, 110, 103);
const QColor kInk(236, 241, 241);

constexpr int kIconScale = 2;  // icons are drawn at twice their shown size for sharp scaling

using Draw = std::function<void(QPainter&, QSizeF)>;

// The picture folder, set by main from the first argument before any drawing; picture joins each
// file name onto it. The application icons do not use it.
QString g_folder;
// Set by any failed write. Drawing goes on with the remaining pictures, and main turns this into
// exit code 1.
bool g_failed = false;

// Starts from a fully transparent premultiplied-alpha image, so anything the callback leaves
// unpainted stays see-through in the PNG. The painter is ended before the image is saved, so every
// stroke is in the image when it is written.
void save(const QString& path, const QSize& size, const Draw& draw) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    draw(painter, QSizeF(size));
    painter.end();
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        g_failed = true;
    }
}

// The image is written to the picture folder under the given name.
void picture(const char* name, QSize size, const Draw& draw) {
    save(g_folder + "/" + name, size, draw);
}

// An icon drawn in a 24-unit box at kIconScale.
void icon(const char* name, int units, const Draw& draw) {
    // The image is units × kIconScale pixels square, and the painter is scaled so the callback
    // always draws in 24 units. For a 24-unit icon that gives 48 px and a scale of 2. For a
    // 20-unit button icon it gives 40 px and a scale of 40/24 ≈ 1.67, so the whole 24-unit drawing
    // is shrunk to fit. The reference capture is only used during this synchronous call.
    picture(name, QSize(units, units) * kIconScale, [&](QPainter& p, QSizeF size) {
        p.scale(size.width() / 24.0, size.height() / 24.0);
        draw(p, QSizeF(24, 24));
    });
}

// Builds a symmetric shield outline. It starts at the top centre and curves down to the right
// shoulder at 13% of the height. It runs straight down to 46%, curves in to the bottom point, then
// mirrors the same path up the left side.
QPainterPath shield(const QRectF& r) {
    const qreal cx = r.center().x(), w = r.width(), h = r.height();
    QPainterPath path;
    path.moveTo(cx, r.top());
    path.cubicTo(cx + w * 0.22, r.top() + h * 0.09, r.right() - w * 0.08, r.top() + h * 0.11, r.right(),
                 r.top() + h * 0.13);
    path.lineTo(r.right(), r.top() + h * 0.46);
    path.cubicTo(r.right(), r.top() + h * 0.76, cx + w * 0.22, r.bottom() - h * 0.07, cx, r.bottom());
    path.cubicTo(cx - w * 0.22, r.bottom() - h * 0.07, r.left(), r.top() + h * 0.76, r.left(), r.top() + h * 0.46);
    path.lineTo(r.left(), r.top() + h * 0.13);
    path.cubicTo(r.left() + w * 0.08, r.top() + h * 0.11, cx - w * 0.22, r.top() + h * 0.09, cx, r.top());
    path.closeSubpath();
    return path;
}

// The product's mark: a teal shield with a lighter rim and a check.
void drawMark(QPainter& p, const QRectF& r) {
    // The fill runs diagonally, light at the top left and dark at the bottom right. The rim is a
    // second shield inset by 9% of the width on every side, stroked in translucent white. For the
    // header's 62-wide mark that is a 5.58 inset, a 2.17 rim pen and a 5.58 check pen.
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, kTealLight);
    fill.setColorAt(1, kTealDark);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(shield(r));
    const qreal inset = r.width() * 0.09;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 90), r.width() * 0.035));
    p.drawPath(shield(r.adjusted(inset, inset, -inset, -inset)));
    QPainterPath check;
    check.moveTo(r.left() + r.width() * 0.30, r.top() + r.height() * 0.50);
    check.lineTo(r.left() + r.width() * 0.45, r.top() + r.height() * 0.64);
    check.lineTo(r.left() + r.width() * 0.72, r.top() + r.height() * 0.35);
    p.setPen(QPen(Qt::white, r.width() * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(check);
}

// A rounded-cap, rounded-join pen that the icons use for their line work; it defaults to 1.8 units
// of light ink.
QPen stroke(qreal width = 1.8, QColor colour = kInk) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawHeader() {
    picture("header-background.png", QSize(673, 105), [](QPainter& p, QSizeF size) {
        QLinearGradient fill(0, 0, 0, size.height());
        fill.setColorAt(0, kHeaderTop);
        fill.setColorAt(1, kHeaderBottom);
        p.fillRect(QRectF(QPointF(0, 0), size), fill);
    });
    // Quiet rings behind the right end of the header, echoing the scan page picture.
    picture("header-rings.png", QSize(673, 105), [](QPainter& p, QSizeF) {
        // Six rings share a centre below the 105-pixel-high image, so only their upper arcs show.
        // Alpha falls from 14 to 4 in steps of 2 while the radius grows from 60 to 230.
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 6; ++i) {
            p.setPen(QPen(QColor(255, 255, 255, 14 - 2 * i), 10));
            const qreal radius = 60 + 34 * i;
            p.drawEllipse(QPointF(560, 150), radius, radius);
        }
    });
    picture("header.png", QSize(593, 89), [](QPainter& p, QSizeF) {
        drawMark(p, QRectF(10, 8, 62, 72));
        QFont title(QStringLiteral("DejaVu Sans"));
        title.setPixelSize(30);
        title.setBold(true);
        p.setFont(title);
        p.setPen(kInk);
        p.drawText(QPointF(88, 45), QStringLiteral("Varnolex"));
        // The advance is measured with a trailing space, so the second word starts one space after
        // the bold first word at the same baseline.
        const qreal after = 88 + QFontMetricsF(title).horizontalAdvance(QStringLiteral("Varnolex "));
        title.setBold(false);
        p.setFont(title);
        p.setPen(kTealLight);
        p.drawText(QPointF(after, 45), QStringLiteral("Antimalware"));
        QFont tagline(QStringLiteral("DejaVu Sans"));
        tagline.setPixelSize(13);
        p.setFont(tagline);
        p.setPen(QColor(190, 198, 199));
        p.drawText(QPointF(90, 70), QStringLiteral("Calm, thorough protection for your desktop"));
    });
}

void drawNavigation() {
    picture("navbar.png", QSize(272, 41), [](QPainter& p, QSizeF size) {
        QLinearGradient fill(0, 0, 0, size.height());
        fill.setColorAt(0, QColor(86, 91, 93));
        fill.setColorAt(1, QColor(70, 74, 76));
        p.fillRect(QRectF(QPointF(0, 0), size), fill);
        // A one-pixel translucent white line along the top edge.
        p.fillRect(QRectF(0, 0, size.width(), 1), QColor(255, 255, 255, 28));
    });
    icon("nav-scan.png", 24, [](QPainter& p, QSizeF) {
        p.setPen(stroke(2.2));
        p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
        p.setPen(stroke(3.2, kTealLight));
        p.drawLine(QPointF(15, 15), QPointF(21, 21));
    });
    icon("nav-settings.png", 24, [](QPainter& p, QSizeF) {
        // Each of the eight teeth is drawn pointing up, and then the painter turns 45°. After
        // eight turns the rotation is back to 360°, so the ring and hub below are drawn unrotated
        // about the translated centre.
        p.translate(12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        for (int i = 0; i < 8; ++i) {
            p.drawRoundedRect(QRectF(-1.8, -10.5, 3.6, 5), 1, 1);
            p.rotate(45);
        }
        QPainterPath ring;
        // With the path's default odd-even fill, the inner circle becomes a hole, so the gear
        // reads as a ring.
        ring.addEllipse(QPointF(0, 0), 7.2, 7.2);
        ring.addEllipse(QPointF(0, 0), 3.2, 3.2);
        p.drawPath(ring);
        p.setBrush(kTealLight);
        p.drawEllipse(QPointF(0, 0), 1.6, 1.6);
    });
    icon("nav-quarantine.png", 24, [](QPainter& p, QSizeF) {
        p.setPen(stroke());
        p.drawRoundedRect(QRectF(3, 6, 18, 14), 2, 2);
        p.drawLine(QPointF(3, 10), QPointF(21, 10));
        p.setPen(Qt::NoPen);
        p.setBrush(kTealLight);
        p.drawRoundedRect(QRectF(9.5, 13, 5, 4.5), 1, 1);
        p.setBrush(Qt::NoBrush);
        p.setPen(stroke(1.4, kTealLight));
        // Qt arc angles are in sixteenths of a degree; 0 to 180 × 16 is the upper half of the
        // small ellipse, drawn above the block.
        p.drawArc(QRectF(10.3, 10.6, 3.4, 4.4), 0, 180 * 16);
        p.setPen(stroke());
        p.drawLine(QPointF(6, 3.5), QPointF(18, 3.5));
    });
    icon("nav-update.png", 24, [](QPainter& p, QSizeF) {
        const QRectF circle(4, 4, 16, 16);
        p.setPen(stroke(2.2));
        // The ink arc covers 30°–180° and the teal arc 210°–360°, leaving 30° gaps at the two
        // arrowheads.
        p.drawArc(circle, 30 * 16, 150 * 16);
        p.setPen(stroke(2.2, kTealLight));
        p.drawArc(circle, 210 * 16, 150 * 16);
        // The tip lies on the 8-unit circle about (12, 12), with y negated because screen y grows
        // downward. At 0° it is (20, 12) and the direction of travel is (0, −1), pointing up. At
        // 180° it is (4, 12) and the direction is (0, 1), pointing down. Each head therefore sits
        // at the end of the arc of its own colour.
        const auto head = [&](qreal degrees, QColor colour) {
            const qreal a = qDegreesToRadians(degrees);
            const QPointF tip(12 + 8 * qCos(a), 12 - 8 * qSin(a));
            const QPointF along(-qSin(a), -qCos(a));  // direction of travel, counter-clockwise
            const QPointF side(qCos(a), -qSin(a));
            QPainterPath arrow;
            arrow.moveTo(tip + along * 3.2);
            arrow.lineTo(tip - along * 1.2 + side * 3);
            arrow.lineTo(tip - along * 1.2 - side * 3);
            arrow.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawPath(arrow);
        };
        head(180, kInk);
        head(0, kTealLight);
    });
    icon("nav-about.png", 24, [](QPainter& p, QSizeF) {
        p.setPen(stroke(2));
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.setPen(Qt::NoPen);
        p.setBrush(kTealLight);
        p.drawEllipse(QPointF(12, 7.6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(10.7, 10.2, 2.6, 7.6), 1.2, 1.2);
    });
}

void drawHeaderButtons() {
    icon("button-web.png", 20, [](QPainter& p, QSizeF) {
        p.setPen(stroke(1.6));
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        // The inner ellipse, the horizontal line and the two lighter lines draw the globe's
        // meridian and latitude lines inside the outer circle.
        p.drawEllipse(QRectF(8, 3.5, 8, 17));
        p.drawLine(QPointF(3.5, 12), QPointF(20.5, 12));
        p.setPen(stroke(1.2, QColor(200, 210, 210)));
        p.drawLine(QPointF(5, 7.5), QPointF(19, 7.5));
        p.drawLine(QPointF(5, 16.5), QPointF(19, 16.5));
    });
    icon("button-close.png", 20, [](QPainter& p, QSizeF) {
        p.setPen(stroke(2.4));
        p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
    });
}

void drawScanPage() {
    picture("menu-item.png", QSize(129, 33), [](QPainter& p, QSizeF size) {
        QLinearGradient fill(0, 0, 0, size.height());
        fill.setColorAt(0, QColor(84, 89, 91));
        fill.setColorAt(1, QColor(70, 75, 77));
        p.setPen(QPen(QColor(120, 126, 128), 1));
        p.setBrush(fill);
        // The rectangle is offset by half a pixel, so the 1-pixel border falls on pixel centres
        // instead of blurring across two pixels.
        p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
        // The teal bar is 3 pixels wide on the left edge and stops 4 pixels short of the top and
        // bottom.
        p.fillRect(QRectF(0, 4, 3, size.height() - 8), kTeal);
    });
    icon("menu-computer.png", 20, [](QPainter& p, QSizeF) {
        p.setPen(stroke(1.8));
        p.drawRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
        p.drawLine(QPointF(12, 16), QPointF(12, 19.5));
        p.drawLine(QPointF(7.5, 20), QPointF(16.5, 20));
        p.fillRect(QRectF(5.5, 6.5, 13, 7), QColor(104, 201, 189, 110));
    });
    icon("menu-folder.png", 20, [](QPainter& p, QSizeF) {
        QPainterPath folder;
        folder.moveTo(3, 7);
        folder.lineTo(3, 19);
        folder.lineTo(21, 19);
        folder.lineTo(21, 8.5);
        folder.lineTo(11.5, 8.5);
        folder.lineTo(9.5, 5.5);
        folder.lineTo(4.5, 5.5);
        folder.closeSubpath();
        p.setPen(stroke(1.8));
        p.setBrush(QColor(104, 201, 189, 90));
        p.drawPath(folder);
    });
    picture("scan-page.png", QSize(449, 281), [](QPainter& p, QSizeF size) {
        // The centre sits 4 pixels below the middle. The glow fades to nothing at radius 136, just
        // outside the outermost ring.
        const QPointF centre(size.width() / 2, size.height() / 2 + 4);
        QRadialGradient glow(centre, 136);
        glow.setColorAt(0, QColor(104, 201, 189, 60));
        glow.setColorAt(1, QColor(104, 201, 189, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, 136, 136);
        p.setBrush(Qt::NoBrush);
        // The rings have radii 84, 100, 116 and 132 and alpha 46, 36, 26 and 16. The second and
        // fourth rings are dashed.
        for (int i = 0; i < 4; ++i) {
            p.setPen(QPen(QColor(236, 241, 241, 46 - 10 * i), 1.5, i % 2 ? Qt::DashLine : Qt::SolidLine));
            const qreal radius = 84 + 16 * i;
            p.drawEllipse(centre, radius, radius);
        }
        p.setPen(QPen(QColor(104, 201, 189, 150), 3, Qt::SolidLine, Qt::RoundCap));
        // The accent arc traces the innermost ring's circle from 40° for 70° counter-clockwise.
        p.drawArc(QRectF(centre.x() - 84, centre.y() - 84, 168, 168), 40 * 16, 70 * 16);
        drawMark(p, QRectF(centre.x() - 62, centre.y() - 74, 124, 144));
    });
}

// The threat prompt's lower part: a light band on its fill (225, 220, 214), which "Apply to all"
// and "OK" lie on, and a faint shield beside "OK". Both stay light, so dark text keeps its contrast.
void drawThreatPrompt() {
    picture("prompt-footer.png", QSize(290, 67), [](QPainter& p, QSizeF size) {
        QLinearGradient fill(0, 0, 0, size.height());
        fill.setColorAt(0, QColor(225, 220, 214));
        fill.setColorAt(1, QColor(236, 233, 228));
        p.fillRect(QRectF(QPointF(0, 0), size), fill);
        p.setPen(QPen(QColor(196, 190, 182), 1));
        // The divider is drawn at y = 0.5, so it stays one pixel sharp, and it is inset 6 pixels
        // from each end.
        p.drawLine(QPointF(6, 0.5), QPointF(size.width() - 6, 0.5));
    });
    picture("prompt-shield.png", QSize(82, 56), [](QPainter& p, QSizeF size) {
        // The 42 × 50 shield is centred horizontally (x 20 to 62) with a 3-pixel top margin. A
        // second, inset outline is drawn 4 pixels inside it.
        const QRectF box(size.width() / 2 - 21, 3, 42, 50);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(54, 160, 150, 40));
        p.drawPath(shield(box));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(54, 160, 150, 70), 1.5));
        p.drawPath(shield(box.adjusted(4, 4, -4, -4)));
    });
}

void drawApplicationIcon(const QString& iconFolder) {
    // One icon per size, each written to its own hicolor size/apps folder, which is created first.
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(iconFolder).arg(size);
        QDir().mkpath(folder);
        save(folder + "/varnolex.png", QSize(size, size), [size](QPainter& p, QSizeF) {
            // Icons up to 24 px keep only a half-pixel margin; larger ones use 4% of the size. At
            // 256 px that is a margin of 10.24, a corner radius of 51.2 and an inset of 40.96. The
            // mark's box is then narrowed by 43.0 on each side and by 32.8 at the top and bottom,
            // making it taller than wide.
            const qreal margin = size <= 24 ? 0.5 : size * 0.04;
            const QRectF box(margin, margin, size - 2 * margin, size - 2 * margin);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(64, 68, 70));
            p.drawRoundedRect(box, size * 0.2, size * 0.2);
            const qreal inset = size * 0.16;
            drawMark(p, box.adjusted(inset * 1.05, inset * 0.8, -inset * 1.05, -inset * 0.8));
        });
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The application object is created before any painting, since the fonts and text drawing rely
    // on it.
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: draw_pictures PICTURE-FOLDER ICON-FOLDER\n");
        // A wrong argument count ends with exit code 2, unlike the 1 that a failed write returns.
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_folder);
    drawHeader();
    drawNavigation();
    drawHeaderButtons();
    drawScanPage();
    drawThreatPrompt();
    drawApplicationIcon(QString::fromLocal8Bit(argv[2]));
    return g_failed ? 1 : 0;
}
