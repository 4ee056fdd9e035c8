// Paints the console's pictures (flat shapes in the dark theme's colours) and
// saves them as PNGs: make-assets <folder>, normally assets/images.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

const QColor kCyan(0x4D, 0xD9, 0xE6);
const QColor kCyanDeep(0x2A, 0x66, 0x70);
const QColor kLight(0xE0, 0xE3, 0xE3);
const QColor kSteel(0x8A, 0x96, 0x99);
const QColor kSteelDark(0x3A, 0x42, 0x45);
const QColor kBody(0x24, 0x2B, 0x2D);
const QColor kGold(0xF2, 0xC1, 0x4E);

// Every picture starts fully transparent, so anything left unpainted stays see-through in the
// saved PNG.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Shapes are filled by the brush alone; with no pen their edges get no outline, so the sizes the
// painters give are the painted sizes. Strokes that need a pen set one themselves.
void begin(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
}

// "VOREL" with the O drawn as a cyan ring around a dot: a radio source.
QImage logo()
{
    QImage image = canvas(128, 44);
    QPainter p(&image);
    begin(p);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(34);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);

    // Builds the outline of text with its baseline at y 0 and its left edge at x, so the glyphs
    // lie at negative y; the translate below moves them into the canvas.
    auto glyphs = [&](const QString& text, qreal x) {
        QPainterPath path;
        path.addText(x, 0, font, text);
        return path;
    };
    // Lay out V, O (ring), REL and then fit the whole row into the canvas.
    QPainterPath v = glyphs(QStringLiteral("V"), 0);
    const qreal ringD = 30;
    // The ring's box starts 3 units right of the V and is 30 wide, and REL starts 3 units after
    // the ring.
    const qreal ringX = v.boundingRect().right() + 3;
    QPainterPath rel = glyphs(QStringLiteral("REL"), ringX + ringD + 3);
    // Only V and REL go into letters, so the box measures the real cap height, which the ring then
    // takes. The box's width still spans the ring, because REL was placed after it.
    QPainterPath letters = v.united(rel);
    const QRectF box = letters.boundingRect();
    const qreal capTop = box.top();
    const qreal capH = box.height();

    const qreal totalW = box.right() - box.left();
    // Fits the row into 124 x 38, leaving at least 2 pixels on each side of the 128 x 44 canvas.
    // The tighter dimension sets the one scale, so the shapes are not distorted. For example, a
    // row 248 wide and 25 tall gives min(0.5, 1.52) = 0.5.
    const qreal scale = std::min(124.0 / totalW, 38.0 / capH);
    // Centres the scaled row: each axis splits its free space evenly and cancels the box's own
    // offset, which is the left bearing and the negative cap top.
    p.translate((128 - totalW * scale) / 2 - box.left() * scale, (44 - capH * scale) / 2 - capTop * scale);
    p.scale(scale, scale);

    p.setBrush(kLight);
    p.drawPath(letters);

    const QPointF c(ringX + ringD / 2, capTop + capH / 2);
    QPainterPath ring;
    // An outer ellipse as tall as the letters and an inner one 6.5 units smaller. OddEvenFill
    // makes their overlap a hole, so only the band between them is filled.
    ring.addEllipse(c, ringD / 2, capH / 2);
    ring.addEllipse(c, ringD / 2 - 6.5, capH / 2 - 6.5);
    ring.setFillRule(Qt::OddEvenFill);
    p.setBrush(kCyan);
    p.drawPath(ring);
    p.drawEllipse(c, 4.2, 4.2);
    return image;
}

// A hand-held microphone: round grille head, collar, tapered body.
QImage microphone()
{
    // Painted back to front: body, lights, collar and then the head. Later shapes cover earlier
    // ones, so the head hides the top of the collar.
    QImage image = canvas(96, 192);
    QPainter p(&image);
    begin(p);
    // Body
    QPainterPath body;
    body.moveTo(28, 80);
    body.lineTo(68, 80);
    body.lineTo(58, 182);
    body.quadTo(48, 190, 38, 182);
    body.closeSubpath();
    // The gradient runs across the body's top width, x 28 to 68, and is lighter just left of
    // centre. It does not change along y, so the tapered body keeps the same shading all the way
    // down.
    QLinearGradient g(28, 0, 68, 0);
    g.setColorAt(0, kSteelDark);
    g.setColorAt(0.45, QColor(0x55, 0x60, 0x63));
    g.setColorAt(1, kSteelDark);
    p.setBrush(g);
    p.drawPath(body);
    // Status light and the base ring
    p.setBrush(kCyan);
    p.drawRoundedRect(QRectF(44, 112, 8, 22), 4, 4);
    p.setBrush(kSteel);
    p.drawRoundedRect(QRectF(38, 172, 20, 6), 3, 3);
    // Collar
    p.setBrush(kSteel);
    p.drawRoundedRect(QRectF(22, 68, 52, 16), 6, 6);
    // Grille head
    const QPointF head(48, 38);
    p.setBrush(QColor(0xB8, 0xC2, 0xC4));
    p.drawEllipse(head, 34, 34);
    p.setPen(QPen(QColor(0x6E, 0x7A, 0x7D), 2.2));
    // save and restore limit the clip to the mesh lines; the rim drawn after the restore is not
    // clipped.
    p.save();
    QPainterPath clip;
    clip.addEllipse(head, 31, 31);
    p.setClipPath(clip);
    // Eleven lines in each diagonal direction, 8 units apart, each reaching 40 units past the
    // centre both ways. Together they crosshatch the whole clipped circle of radius 31.
    for (int i = -40; i <= 40; i += 8) {
        p.drawLine(QPointF(head.x() + i - 40, head.y() - 40), QPointF(head.x() + i + 40, head.y() + 40));
        p.drawLine(QPointF(head.x() + i + 40, head.y() - 40), QPointF(head.x() + i - 40, head.y() + 40));
    }
    p.restore();
    p.setPen(QPen(QColor(0x6E, 0x7A, 0x7D), 3));
    p.setBrush(Qt::NoBrush);
    // A 3-wide pen at radius 32.5 covers 31 to 34, which hides both the clip edge of the mesh and
    // the edge of the fill.
    p.drawEllipse(head, 32.5, 32.5);
    return image;
}

// A microphone crossed out; white so that it reads on the teal and the amber button.
QImage muteOn()
{
    QImage image = canvas(128, 128);
    QPainter p(&image);
    begin(p);
    const QColor ink(0xFA, 0xFB, 0xFB);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(48, 16, 32, 56), 16, 16);
    p.setBrush(Qt::NoBrush);
    QPen pen(ink, 8, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Angles are in sixteenths of a degree. Starting at 200 degrees and sweeping 140
    // counter-clockwise passes through the bottom, giving a cradle under the capsule.
    p.drawArc(QRectF(34, 30, 60, 60), 200 * 16, 140 * 16);
    p.drawLine(QPointF(64, 90), QPointF(64, 108));
    p.drawLine(QPointF(48, 110), QPointF(80, 110));
    // The slash, cut out of the picture with a gap on each side.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::transparent, 18, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(26, 20), QPointF(104, 112));
    // Blending must be restored first, or the ink slash would erase pixels as well.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(ink, 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(26, 20), QPointF(104, 112));
    return image;
}

// A half-rack receiver seen from the front, with its two antennas.
QImage device()
{
    QImage image = canvas(240, 100);
    QPainter p(&image);
    begin(p);
    // Antennas
    p.setBrush(kSteel);
    p.drawRoundedRect(QRectF(20, 4, 6, 40), 3, 3);
    p.drawRoundedRect(QRectF(214, 4, 6, 40), 3, 3);
    p.setBrush(kSteelDark);
    p.drawRoundedRect(QRectF(16, 36, 14, 10), 2, 2);
    p.drawRoundedRect(QRectF(210, 36, 14, 10), 2, 2);
    // Chassis
    p.setBrush(QColor(0x5A, 0x65, 0x68));
    // The chassis is drawn after the antennas, so its top edge covers their feet.
    p.drawRoundedRect(QRectF(4, 42, 232, 54), 7, 7);
    p.setBrush(kBody);
    // The inner panel is inset 4 units on every side, leaving the lighter outer shape showing as a
    // rim.
    p.drawRoundedRect(QRectF(8, 46, 224, 46), 5, 5);
    // Display
    p.setBrush(QColor(0x0F, 0x2A, 0x2E));
    p.drawRoundedRect(QRectF(18, 53, 92, 32), 3, 3);
    p.setBrush(kCyan);
    p.drawRoundedRect(QRectF(24, 59, 44, 7), 2, 2);
    p.setBrush(kCyanDeep);
    p.drawRoundedRect(QRectF(24, 71, 72, 7), 2, 2);
    // Level lights
    for (int i = 0; i < 6; ++i) {
        // The first four lights are green, the fifth is gold and the sixth is a dim shade. At 10
        // units apart from x 122, the last light ends at 179.
        p.setBrush(i < 4 ? QColor(0x5C, 0xD6, 0x7A) : (i == 4 ? kGold : QColor(0x4A, 0x52, 0x55)));
        p.drawRoundedRect(QRectF(122 + i * 10, 62, 7, 14), 2, 2);
    }
    // Knob and power button
    p.setBrush(kSteel);
    p.drawEllipse(QPointF(204, 69), 14, 14);
    p.setBrush(kSteelDark);
    p.drawEllipse(QPointF(204, 69), 9, 9);
    p.setBrush(kLight);
    // The knob's pointer mark, centred on the knob's x of 204 (202.5 + 3 / 2).
    p.drawRoundedRect(QRectF(202.5, 58, 3, 8), 1.5, 1.5);
    p.setBrush(kCyan);
    p.drawEllipse(QPointF(185, 80), 3, 3);
    return image;
}

// A flat key: round bow with a hole, shaft and two bits.
QImage encKey()
{
    QImage image = canvas(192, 96);
    QPainter p(&image);
    begin(p);
    QPainterPath key;
    key.addEllipse(QPointF(44, 48), 36, 36);
    key.addRoundedRect(QRectF(70, 40, 112, 16), 4, 4);
    key.addRect(QRectF(150, 54, 12, 20));
    key.addRect(QRectF(128, 54, 10, 14));
    // A QPainterPath fills with OddEvenFill by default, so the overlap of bow and shaft would show
    // as holes. simplified() merges all the subpaths into one outline first.
    key = key.simplified();
    QPainterPath hole;
    hole.addEllipse(QPointF(36, 48), 13, 13);
    // The hole is cut after the merge, so it goes through the now solid bow. Its centre is 8 units
    // left of the bow's centre.
    key = key.subtracted(hole);
    p.setBrush(kGold);
    p.drawPath(key);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    // Fonts and text paths need a QGuiApplication, so it must exist before any picture is painted.
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("assets/images");
    // The result of mkpath is not checked; a folder that cannot be made shows up as save failures
    // below.
    QDir().mkpath(folder);
    // Every picture is painted while this table is built, before any file is written.
    const struct {
        const char* name;
        QImage image;
    } pictures[] = {
        {"appbar_vorel_logo.png", logo()}, {"microphone.png", microphone()},
        {"mute_on.png", muteOn()},         {"vorel_device.png", device()},
        {"enc_key.png", encKey()},
    };
    int failed = 0;
    for (const auto& picture : pictures) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(picture.name));
        // A failed save is reported and counted, and the remaining pictures are still written.
        if (!picture.image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
