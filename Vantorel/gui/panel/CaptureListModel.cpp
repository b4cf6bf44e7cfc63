/*
 * Presents AppState's recent captures or its search results as list rows, chosen by whether the
 * results' query is empty. Full resets come from rebuild() when the results change, or when the
 * recent captures change while they are the ones shown. Appended search pages arrive as row
 * insertions, and fetchMore asks AppState for the next page. Rows point into AppState's vectors,
 * so m_rows has to follow their sizes.
 */
#include "Vantorel/gui/panel/CaptureListModel.h"

#include "Vantorel/state/AppState.h"

#include <QLocale>
#include <cmath>

namespace vantorel {

// A summary wins over recognised text. With neither one non-empty, the result is an empty string
// and false.
std::pair<QString, bool> shownText(const Capture& capture) {
    if (capture.aiSummary && !capture.aiSummary->empty())
        return {QString::fromStdString(*capture.aiSummary), false};
    if (capture.ocrText && !capture.ocrText->empty())
        return {QString::fromStdString(*capture.ocrText), true};
    return {};
}

QString relativeTime(double capturedAt, const QDateTime& now) {
    const double elapsed = static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0 - capturedAt;
    // A negative elapsed time, from a capture stamped after now, shows as 0, and any fraction of a
    // second is floored away.
    const auto seconds = static_cast<long long>(std::floor(std::max(0.0, elapsed)));
    const auto count = [](long long n, const char* one, const char* many) {
        return QString::number(n) + ' ' + QString::fromLatin1(n == 1 ? one : many) + QStringLiteral(" ago");
    };
    // Each bucket divides by its unit and truncates: 90 s gives "1 min ago", 29 days gives "4
    // weeks ago", 31 days gives "1 month ago" and 364 days gives "12 months ago".
    if (seconds < 60)
        return count(seconds, "sec", "sec");
    if (seconds < 3600)
        return count(seconds / 60, "min", "min");
    if (seconds < 86'400)
        return count(seconds / 3600, "hr", "hr");
    if (seconds < 7 * 86'400)
        return count(seconds / 86'400, "day", "days");
    if (seconds < 30 * 86'400)
        return count(seconds / (7 * 86'400), "week", "weeks");
    if (seconds < 365 * 86'400)
        return count(seconds / (30 * 86'400), "month", "months");
    return count(seconds / (365 * 86'400), "year", "years");
}

CaptureListModel::CaptureListModel(AppState& state, QObject* parent)
    : QAbstractListModel(parent), m_state(state) {
    // The rows change when results arrive, not when the query does: one
    // reset per search, and the highlights always those of the rows' query.
    connect(&m_state, &AppState::searchResultsChanged, this, &CaptureListModel::rebuild);
    connect(&m_state, &AppState::recentCapturesChanged, this, [this] {
        // While search results are shown, a new recent list changes no row.
        if (!m_showsResults)
            rebuild();
    });
    connect(&m_state, &AppState::searchResultsExtended, this, [this](std::size_t) {
        if (!m_showsResults)
            return;
        const int rows = static_cast<int>(m_state.searchResults().size());
        // Only growth becomes an insertion. Going from 50 to 100 rows inserts rows 50 to 99.
        if (rows <= m_rows)
            return;
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    });
    rebuild();
}

void CaptureListModel::rebuild() {
    beginResetModel();
    // m_showsResults and the highlight come from the results' query, not the field's, so they
    // match the rows that are shown.
    const QString query = m_state.resultsQuery();
    m_showsResults = !query.isEmpty();
    // Folded once per search here, not once per row painted.
    m_highlight = HighlightQuery(m_showsResults ? query.toStdString() : std::string());
    m_rows = static_cast<int>(shownCaptures().size());
    endResetModel();
}

const std::vector<Capture>& CaptureListModel::shownCaptures() const {
    return m_showsResults ? m_state.searchResults() : m_state.recentCaptures();
}

const Capture* CaptureListModel::capture(int row) const {
    // Bounds come from m_rows, not from the vector, so a row beyond what views were told of yields
    // null.
    if (row < 0 || row >= m_rows)
        return nullptr;
    return &shownCaptures()[static_cast<std::size_t>(row)];
}

int CaptureListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

QVariant CaptureListModel::data(const QModelIndex& index, int role) const {
    const Capture* row = capture(index.row());
    if (row == nullptr)
        return {};
    switch (role) {
    case CaptureRole:
        return QVariant::fromValue(reinterpret_cast<quintptr>(row));
    case ShownTextRole:
        return shownText(*row).first;
    case HighlightedRole:
        return shownText(*row).second;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // What a screen reader says for the row: its time and its text.
        const QString time = relativeTime(row->capturedAt, now());
        const QString text = shownText(*row).first.simplified();
        return text.isEmpty() ? time : time + QStringLiteral(": ") + text;
    }
    case Qt::AccessibleDescriptionRole:
        return relativeTime(row->capturedAt, now());
    case Qt::ToolTipRole:
        // capturedAt is in seconds. Rounding it to milliseconds gives the absolute time in the
        // locale's long format.
        return QLocale().toString(QDateTime::fromMSecsSinceEpoch(std::llround(row->capturedAt * 1000.0)),
                                  QLocale::LongFormat);
    default:
        return {};
    }
}

bool CaptureListModel::canFetchMore(const QModelIndex& parent) const {
    // Only the top level of search results pages; the recent list never fetches more.
    return !parent.isValid() && m_showsResults && m_state.canFetchMoreSearchResults();
}

void CaptureListModel::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent))
        m_state.fetchMoreSearchResults();
}

void CaptureListModel::setNow(std::optional<QDateTime> now) {
    m_fixedNow = std::move(now);
    // Every row repaints, because each relative time depends on now.
    if (m_rows > 0)
        emit dataChanged(index(0), index(m_rows - 1));
}

QDateTime CaptureListModel::now() const {
    return m_fixedNow.value_or(QDateTime::currentDateTimeUtc());
}

} // namespace vantorel
