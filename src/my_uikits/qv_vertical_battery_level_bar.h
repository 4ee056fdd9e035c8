#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <optional>

// Transmitter battery: five blocks in a battery outline, lit from the bottom.
// Each picture (outline, contact and lit blocks) is cached, so a paint is one
// blit, and a paint is asked for only when the lit blocks change.
class QvVerticalBatteryLevelBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBlockCount = 5;
    static inline const QColor kBodyColor = QColor::fromRgba(0xFFB7B7B7);
    static inline const QColor kOutlineColor = QColor::fromRgba(0xFF848485);
    static inline const QColor kRed = QColor::fromRgba(0xFFFF370C);
    static inline const QColor kYellow = QColor::fromRgba(0xFFFCE300);
    static inline const QColor kGreen = QColor::fromRgba(0xFF26B00E);

    QvVerticalBatteryLevelBar(qreal blockHeight, int level, qreal blockWidth, QWidget* parent = nullptr);

    int level() const { return _level; }
    void setLevel(int level);

    qreal blockWidth() const { return _blockWidth; }
    qreal blockHeight() const { return _blockHeight; }
    qreal blockPadding() const { return _blockPadding; }
    qreal blockBorderRadius() const { return _blockBorderRadius; }
    qreal contactWidth() const { return _contactWidth; }
    qreal marginContact() const { return _marginContact; }

    // Lit blocks and their colour for a level: 0 or above 5 lights nothing.
    static int litBlocks(int level);
    static std::optional<QColor> colorForLevel(int level);

    // Block i (0 = bottom) in widget coordinates.
    QRectF blockRect(int i) const;
    QSizeF meterSize() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    const QPixmap& picture(int litBlocks);

    int _level;
    qreal _blockWidth;
    qreal _blockHeight;
    qreal _blockPadding;
    qreal _blockBorderRadius;
    qreal _contactWidth;
    qreal _marginContact;
    // One finished picture per number of lit blocks (0..5), made on first use.
    std::array<QPixmap, kBlockCount + 1> _pictures;
};
