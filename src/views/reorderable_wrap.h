#pragma once

#include <QLayout>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QScrollArea;
class QTimer;

// Lays its items out left to right and wraps onto new lines, like text.
// Each item keeps its own size hint; the layout asks for the height its
// width needs, so a scroll area around it grows with the number of lines.
class QvWrapLayout : public QLayout {
public:
    explicit QvWrapLayout(QWidget* parent = nullptr, int hSpacing = 0, int vSpacing = 0);
    ~QvWrapLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    // Moves the item at `from` to `to` (the positions of the items after the move).
    void moveItem(int from, int to);

private:
    int doLayout(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
    int _hSpacing;
    int _vSpacing;
};

// A wrap of keyed items that the operator can reorder by dragging. The widget
// keeps one item widget per key (made by the factory, reused while its key
// stays) and reports a finished drag with `onReorder(oldIndex, newIndex)`; the
// owner decides the new order and hands it back through setKeys(). Dragging
// starts from any part of an item that does not take the mouse itself
// (labels and meters; buttons keep their clicks).
class QvReorderableWrap : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(const QString& key)>;
    // While a drag rests near the top or bottom edge of the enclosing scroll
    // area, the area scrolls this often.
    static constexpr int kAutoScrollMs = 30;

    explicit QvReorderableWrap(QWidget* parent = nullptr);

    void setFactory(Factory factory) { _factory = std::move(factory); }

    // Shows one item per key in this order. Items whose key stays are kept
    // (with their state), new keys get a new item, gone keys are deleted.
    void setKeys(const QStringList& keys);
    QStringList keys() const;
    QWidget* itemForKey(const QString& key) const;
    int indexOfKey(const QString& key) const;

    // Item margins (each item stands inside a box with this margin).
    void setItemMargins(int left, int top);

    bool isDragging() const { return _dragIndex >= 0 && _dragActive; }

    std::function<void(int oldIndex, int newIndex)> onReorder;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QString key;
        QPointer<QWidget> box;  // the margin box in the layout
        QPointer<QWidget> item; // the item made by the factory
    };

    int indexOfBox(const QWidget* box) const;
    void startDrag();
    void updateDrag(const QPoint& posInThis);
    void finishDrag(bool drop);
    int targetIndexAt(const QPoint& posInThis) const;
    void autoScroll();
    QScrollArea* enclosingScrollArea() const;

    Factory _factory;
    std::vector<Entry> _entries;
    QvWrapLayout* _layout;
    int _marginLeft = 10;
    int _marginTop = 10;

    // drag state
    int _dragIndex = -1;
    bool _dragActive = false;
    QPoint _pressPos;       // in this widget
    QPoint _grabOffset;     // pointer offset inside the dragged box
    int _dragTarget = -1;
    QLabel* _ghost = nullptr;
    QWidget* _dropMarker = nullptr;
    QTimer* _autoScrollTimer = nullptr;
    QPoint _lastPos;
};
