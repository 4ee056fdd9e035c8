#pragma once

#include <QAction>
#include <QColor>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>

class QvLoadingText;

// The mute button: a highlight button with a microphone; amber with the
// microphone struck through only while the channel is muted; disabled grey
// (and deaf to taps) while disabled.
class QvMuteButton : public QWidget {
    Q_OBJECT
public:
    // The tooltip says what a click does in each state.
    static QString toolTipFor(bool muted);

    QvMuteButton(bool isMuted, bool disabled, qreal size, std::function<void()> onTap, QWidget* parent = nullptr);

    bool isMuted() const { return _isMuted; }
    bool isDisabled() const { return _disabled; }
    void setMuted(bool muted);
    void setDisabled(bool disabled);
    void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }
    QColor backgroundColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    bool _isMuted;
    bool _disabled;
    qreal _size;
    std::function<void()> _onTap;
    bool _pressed = false;
};

// A coloured label; without a text it shows the cycling placeholder digit.
class QvColorBgLabel : public QWidget {
    Q_OBJECT
public:
    QvColorBgLabel(qreal width, std::optional<QString> text, const QColor& colour, QWidget* parent = nullptr);
    std::optional<QString> text() const { return _text; }
    void setText(std::optional<QString> text);
    QColor color() const { return _colour; }
    void setColor(const QColor& colour);
    bool isLoading() const;
    QSize sizeHint() const override;
    // The label's font, made smaller when the text would not fit the box.
    QFont textFont() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal _width;
    std::optional<QString> _text;
    QColor _colour;
    QvLoadingText* _loading;
};

// A channel address in bold white monospaced digits, scaled to the box.
class QvAddressLabel : public QWidget {
    Q_OBJECT
public:
    QvAddressLabel(const QString& text, qreal width, qreal height, const QColor& colour = Qt::black,
                   QWidget* parent = nullptr);
    QString text() const { return _text; }
    void setText(const QString& text);
    QColor color() const { return _colour; }
    void setColor(const QColor& colour);
    QFont textFont() const; // the font after scaling to the box
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _text;
    qreal _width;
    qreal _height;
    QColor _colour;
};

// Builders of the small common pieces of the views.
class VorelCommonUI {
public:
    static constexpr int kMenuItemHeight = 48;
    static constexpr int kMenuFontSize = 16;
    static inline const QString kSelectedPrefix = QStringLiteral("\u29BF ");
    static inline const QString kUnselectedPrefix = QStringLiteral("\u3000");
    // The squelch meter of a receiver whose level could not be read.
    static inline const QString kSquelchUnknownTip =
        QStringLiteral("Squelch not known: the receiver did not answer when it was read.");

    static QvMuteButton* buildMuteButton(bool isMuted, bool disabled, qreal size, std::function<void()> onTap,
                                         QWidget* parent = nullptr);
    // New inputs for a mute button built above; does nothing for any other widget.
    static void updateMuteButton(QWidget* button, bool isMuted, bool disabled);
    static QvColorBgLabel* buildColorBgLabel(qreal width, std::optional<QString> text, const QColor& colour,
                                             QWidget* parent = nullptr);
    static QvAddressLabel* buildAddressLabel(const QString& text, qreal width, qreal height,
                                             const QColor& colour = Qt::black, QWidget* parent = nullptr);

    // One entry per text, valued 1, 2, 3, ... (QAction::data()). With a
    // selection, the chosen entry carries "⦿ " and the others an ideographic
    // space so the texts stay aligned.
    static QList<QAction*> createPopupMenuItems(const QStringList& items, int selected = -1,
                                                QObject* parent = nullptr);
    // The bold menu font, and the two prefixes ("⦿ ", ideographic space)
    // widened so that both end at the same x in that font.
    static QFont menuFont();
    static std::pair<QString, QString> alignedMenuPrefixes(const QFont& font);
    // An empty menu in the kit's menu look: bold black entries of `fontSize`, 48 high.
    static QMenu* createMenu(QWidget* parent = nullptr, int fontSize = 16);
    // A menu holding those entries, in the kit's menu look.
    static QMenu* createPopupMenu(const QStringList& items, int selected = -1, QWidget* parent = nullptr);
    // The value of a triggered entry, or nothing.
    static std::optional<int> valueOf(const QAction* action);
};
