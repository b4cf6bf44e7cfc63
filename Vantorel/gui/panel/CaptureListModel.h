#pragma once

// The rows of the panel's capture list: the recent captures while the last
// search was of the empty query, that search's results otherwise, in the order AppState holds
// them. The list never sorts and never queries the store itself: while a
// search has rows left unread it asks AppState for the next page when the
// view scrolls towards its end (canFetchMore / fetchMore).
//
// Lives on the GUI thread and follows AppState's signals.

#include "VantorelShared/store/Capture.h"
#include "VantorelShared/text/TextHighlighter.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <optional>
#include <vector>

namespace vantorel {

class AppState;

class CaptureListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // const Capture* as a quintptr: the row's capture, valid until the
        // model changes.
        CaptureRole = Qt::UserRole + 1,
        // The text the row shows below its time (summary or recognised text).
        ShownTextRole,
        // Whether the shown text is the recognised text, to be highlighted.
        HighlightedRole,
    };

    explicit CaptureListModel(AppState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    const Capture* capture(int row) const;
    // The query the rows highlight: empty for the recent list.
    const HighlightQuery& highlightQuery() const { return m_highlight; }
    bool showsSearchResults() const { return m_showsResults; }

    // The point in time relative times are measured against; the current time
    // unless a test fixes it.
    void setNow(std::optional<QDateTime> now);
    QDateTime now() const;

private:
    const std::vector<Capture>& shownCaptures() const;
    void rebuild();

    AppState& m_state;
    bool m_showsResults = false;
    HighlightQuery m_highlight;
    int m_rows = 0;
    std::optional<QDateTime> m_fixedNow;
};

// The text a row shows below its time: a summary that is not empty, else the
// recognised text that is not empty, else nothing. Second: whether it is the
// recognised text (the one that gets highlights).
std::pair<QString, bool> shownText(const Capture& capture);
// The compact time since `capturedAt`: "now", "42s", "5m", "3h", "2d", then
// the date.
QString relativeTime(double capturedAt, const QDateTime& now);

} // namespace vantorel
