#pragma once

// Paints one row of the capture list: the thumbnail (or the grey
// placeholder), the relative time with the purple sparkles mark when the
// capture has a summary, and below them at most two lines of the summary, or
// of the recognised text with each match of the query marked yellow on black.
// The hovered row is tinted with the accent colour; the current row is
// outlined in it while the list has the keyboard focus.
//
// GUI thread only.

#include "Vantorel/gui/panel/Thumbnails.h"

#include <QStyledItemDelegate>

namespace vantorel {

class CaptureListModel;
struct Capture;

class CaptureRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int padding = 6;
    static constexpr int spacing = 8;

    CaptureRowDelegate(const CaptureListModel& model, Thumbnails& thumbnails, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QFont captionFont(const QFont& base);
    static QFont caption2Font(const QFont& base);

private:
    const CaptureListModel& m_model;
    Thumbnails& m_thumbnails;
};

} // namespace vantorel
