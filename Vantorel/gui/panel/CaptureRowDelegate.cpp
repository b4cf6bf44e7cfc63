#include "Vantorel/gui/panel/CaptureRowDelegate.h"

#include "Vantorel/gui/Icons.h"
#include "Vantorel/gui/panel/CaptureListModel.h"
#include "VantorelShared/text/TextHighlighter.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace vantorel {

namespace {

constexpr int maxTextLines = 2;
constexpr int markSize = 12;

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

QColor secondary(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

// The UTF-16 offset of each UTF-8 byte offset of `utf8` (one past the end
// included): highlight ranges come as byte offsets, Qt counts UTF-16 units.
std::vector<int> utf16Offsets(const std::string& utf8) {
    std::vector<int> offsets(utf8.size() + 1, 0);
    int units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        for (std::size_t k = 0; k < length && i + k < utf8.size(); ++k)
            offsets[i + k] = units;
        i += length;
        units += length == 4 ? 2 : 1;
    }
    offsets[utf8.size()] = units;
    return offsets;
}

// The text below the time, laid out in at most two lines.
struct TextLines {
    std::unique_ptr<QTextLayout> layout;
    int height = 0;
    // The text goes on past the last line: an ellipsis ends it.
    bool cut = false;
};

TextLines layOutText(const QString& text, const QFont& font, int width, const HighlightQuery& query);

// The height a line of `font` takes when it holds Latin and Japanese text
// (the fallback font's box is the taller): every row leaves room for two.
int lineHeight(const QFont& font) {
    QTextLayout layout(QStringLiteral("Ag\u65e5\u672c\u8a9e\u3042"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10'000);
    layout.endLayout();
    return std::max(QFontMetrics(font).lineSpacing(), static_cast<int>(std::ceil(line.height())));
}
void drawText(QPainter* painter, const TextLines& lines, const QRect& area, const QFont& font,
              const QColor& colour);

} // namespace

CaptureRowDelegate::CaptureRowDelegate(const CaptureListModel& model, Thumbnails& thumbnails, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model), m_thumbnails(thumbnails) {}

QFont CaptureRowDelegate::captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(std::max(7.0, base.pointSizeF() - 1.0));
    return font;
}

QFont CaptureRowDelegate::caption2Font(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(std::max(7.0, base.pointSizeF() - 2.0));
    return font;
}

QSize CaptureRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics caption(captionFont(option.font));
    const int textHeight = caption.height() + 2 + maxTextLines * lineHeight(caption2Font(option.font));
    return {option.rect.width(), 2 * padding + std::max(Thumbnails::frame.height(), textHeight)};
}

void CaptureRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const Capture* capture = m_model.capture(index.row());
    if (capture == nullptr)
        return;
    const QPalette& palette = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const QRect row = option.rect;
    if (option.state & QStyle::State_MouseOver) {
        QPainterPath background;
        background.addRoundedRect(QRectF(row), 6, 6);
        painter->fillPath(background, withAlpha(palette.color(QPalette::Highlight), 0.1));
    }
    if ((option.state & QStyle::State_HasFocus) != 0) {
        // The keyboard's row: an outline in the accent colour, plain to see
        // also over the hover tint.
        painter->save();
        QPen ring(palette.color(QPalette::Highlight), 2);
        painter->setPen(ring);
        painter->drawRoundedRect(QRectF(row).adjusted(1, 1, -1, -1), 6, 6);
        painter->restore();
    }
    const QRect content = row.adjusted(padding, padding, -padding, -padding);

    const QRect thumb(QPoint(content.left(), content.center().y() - Thumbnails::frame.height() / 2 + 1),
                      Thumbnails::frame);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(thumb), 4, 4);
    if (const auto image =
            m_thumbnails.thumbnail(capture->imagePath, painter->device()->devicePixelRatioF())) {
        painter->save();
        painter->setClipPath(rounded);
        painter->drawImage(thumb, *image);
        painter->restore();
    } else {
        painter->fillPath(rounded, withAlpha(secondary(palette), 0.2));
    }

    const int textLeft = thumb.right() + 1 + spacing;
    QRect text(textLeft, content.top(), content.right() - textLeft + 1, content.height());

    const QFont caption = captionFont(option.font);
    const QFontMetrics captionMetrics(caption);
    const QString time = relativeTime(capture->capturedAt, m_model.now());
    const QString shown = shownText(*capture).first;
    const QFont caption2 = caption2Font(option.font);
    const QFontMetrics caption2Metrics(caption2);
    // The block of time line and text sits vertically centred beside the
    // thumbnail, as a stack of the two would.
    const bool highlighted = shownText(*capture).second;
    std::optional<TextLines> body;
    if (!shown.isEmpty())
        body = layOutText(shown, caption2, text.width(),
                          highlighted ? m_model.highlightQuery() : HighlightQuery());
    const int blockHeight = captionMetrics.height() + (body ? 2 + body->height : 0);
    text.setTop(content.top() + (content.height() - blockHeight) / 2);

    painter->setFont(caption);
    painter->setPen(secondary(palette));
    const QRect timeRect(text.left(), text.top(), captionMetrics.horizontalAdvance(time),
                         captionMetrics.height());
    painter->drawText(timeRect, Qt::AlignLeft | Qt::AlignVCenter, time);
    if (capture->aiSummary) {
        const QRect mark(timeRect.right() + 1 + 6, timeRect.center().y() - markSize / 2 + 1, markSize,
                         markSize);
        icons::sparkles().paint(painter, mark);
    }
    if (body) {
        const QRect area(text.left(), timeRect.bottom() + 1 + 2, text.width(), body->height);
        // Clipped at the sides only: a glyph reaching above or below its
        // line's box keeps its ink.
        painter->setClipRect(QRect(area.left(), row.top(), area.width(), row.height()));
        drawText(painter, *body, area, caption2,
                 highlighted ? palette.color(QPalette::Text) : palette.color(QPalette::WindowText));
    }
    painter->restore();
}

namespace {

TextLines layOutText(const QString& text, const QFont& font, int width, const HighlightQuery& query) {
    QList<QTextLayout::FormatRange> formats;
    if (!query.isEmpty()) {
        const std::string utf8 = text.toStdString();
        const auto offsets = utf16Offsets(utf8);
        for (const auto& range : TextHighlighter::highlightRanges(utf8, query)) {
            QTextLayout::FormatRange format;
            format.start = offsets[range.lowerBound];
            format.length = offsets[range.upperBound] - format.start;
            format.format.setBackground(QColor(Qt::yellow));
            format.format.setForeground(QColor(Qt::black));
            formats.push_back(format);
        }
    }
    const QFontMetrics metrics(font);
    const int ellipsisWidth = metrics.horizontalAdvance(QStringLiteral("\u2026"));

    // Line breaks of the text break the row's lines too.
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    TextLines lines;
    lines.layout = std::make_unique<QTextLayout>(shown, font);
    QTextLayout& layout = *lines.layout;
    layout.setFormats(formats);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    // Laid out twice at most: when the text runs past the last line, that
    // line is laid out again shorter, to leave room for the ellipsis.
    for (int pass = 0; pass < 2; ++pass) {
        layout.beginLayout();
        int y = 0;
        for (int i = 0; i < maxTextLines; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            const bool last = i == maxTextLines - 1;
            line.setLineWidth(last && lines.cut ? width - ellipsisWidth : width);
            line.setPosition(QPointF(0, y));
            // The line's own height: a fallback font (Japanese, most often)
            // has a taller box than the primary font's line spacing.
            y += std::max(metrics.lineSpacing(), static_cast<int>(std::ceil(line.height())));
            if (last && line.textStart() + line.textLength() < shown.size())
                lines.cut = true;
        }
        layout.endLayout();
        lines.height = y;
        if (!lines.cut || pass == 1)
            break;
    }
    return lines;
}

void drawText(QPainter* painter, const TextLines& lines, const QRect& area, const QFont& font,
              const QColor& colour) {
    painter->save();
    painter->setPen(colour);
    lines.layout->draw(painter, area.topLeft());
    if (lines.cut && lines.layout->lineCount() > 0) {
        const QTextLine last = lines.layout->lineAt(lines.layout->lineCount() - 1);
        const QPointF at(area.left() + last.naturalTextWidth(), area.top() + last.y() + last.ascent());
        painter->setFont(font);
        painter->drawText(at, QStringLiteral("\u2026"));
    }
    painter->restore();
}

} // namespace

} // namespace vantorel
