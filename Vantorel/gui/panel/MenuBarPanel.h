#pragma once

// The panel the tray icon opens: a frameless 400 by 500 window holding, top
// to bottom, the permission banner (only while the screen may not be read),
// the search bar, the capture list (the recent captures while the field is
// empty, the search results otherwise) and a footer with Settings and Quit.
// Every edit of the field and Return run one search; each showing reads the
// permission and the recent list again and never searches again. The panel
// keeps nothing of its own: query and lists live in AppState.
//
// A popup window would be invisible to screen readers, so this is a tool
// window that closes itself on Escape and when it loses focus. GUI thread
// only.

#include <QElapsedTimer>
#include <QSize>
#include <QTimer>
#include <QWidget>

class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace vantorel {

class AppState;
class CaptureListModel;
class Thumbnails;

class MenuBarPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize panelSize{400, 500};

    explicit MenuBarPanel(AppState& state, QWidget* parent = nullptr);
    ~MenuBarPanel() override;

    CaptureListModel& model() const { return *m_model; }

    // Shows the panel beside `anchor` (the tray icon's rectangle on screen),
    // below it when the icon is in the top half of its screen and above it
    // otherwise; at the cursor when `anchor` is empty.
    void showBeside(const QRect& anchor);
    // The panel hid itself because it lost focus a moment ago: the click on
    // the tray icon that took the focus meant to close it, not to reopen it.
    bool closedMomentsAgo() const;

signals:
    void settingsRequested();
    void quitRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeBanner();
    QWidget* makeSearchBar();
    QWidget* makeList();
    QWidget* makeFooter();
    void showQueryFromState();
    void showListOrEmptyState();
    void openRow(const QModelIndex& index);
    void showFromTheTop();

    AppState& m_state;
    CaptureListModel* m_model = nullptr;
    Thumbnails* m_thumbnails = nullptr;
    QWidget* m_banner = nullptr;
    QWidget* m_bannerDivider = nullptr;
    QLineEdit* m_field = nullptr;
    QToolButton* m_clear = nullptr;
    QStackedWidget* m_listOrEmpty = nullptr;
    QListView* m_list = nullptr;
    QWidget* m_emptyState = nullptr;
    // Repaints the rows so that their relative times keep counting.
    QTimer m_clock;
    QElapsedTimer m_sinceFocusClose;
    bool m_showingQuery = false;
};

} // namespace vantorel
