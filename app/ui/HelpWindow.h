#pragma once

// The single "Trovella Help" window: the manual's chapters and pages in a sidebar beside a
// browser of the pages kept in the application's resources, with Back and Forward. Links between
// pages stay in the window; any other address opens in the desktop's default application. The
// pages follow the application's light or dark palette: the window gives them the matching style
// sheet and reloads the page when the palette changes.
// Thread affinity: GUI thread only. Owned by the application delegate, which hides rather than
// deletes it, so asking for help again shows the same window.

#include <QMainWindow>
#include <QTextBrowser>

#include <optional>

class QAction;
class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace Trovella {

// The browser of the pages: the style sheet for the palette in use, refreshed when it changes.
class HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpBrowser(QWidget* parent = nullptr);
    bool showsDark() const { return m_dark; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyAppearance();

    bool m_dark = false;
};

class HelpWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1040;
    static constexpr int defaultHeight = 740;
    // Links that leave the manual go to the desktop's default application.
    explicit HelpWindow(QWidget* parent = nullptr);
    ~HelpWindow() override;

    // Shows the page of a table slug; nothing for another slug or a missing page file.
    void load(const QString& slug);
    // The table page shown last; pages outside the table leave it as it was.
    const std::optional<QString>& currentSlug() const { return m_currentSlug; }
    // The page chosen in the sidebar.
    std::optional<QString> selection() const;
    void select(const QString& slug);
    // Whether the manual's first page is in this copy of the program.
    bool isAvailable() const { return m_available; }

    HelpBrowser* browser() const { return m_browser; }
    QTreeWidget* sidebar() const { return m_sidebar; }
    QAction* backAction() const { return m_back; }
    QAction* forwardAction() const { return m_forward; }

Q_SIGNALS:
    void currentSlugChanged();

private:
    void followLink(const QUrl& link);
    void pageFinished(const QUrl& url);

    HelpBrowser* m_browser = nullptr;
    QTreeWidget* m_sidebar = nullptr;
    QStackedWidget* m_detail = nullptr;
    QAction* m_back = nullptr;
    QAction* m_forward = nullptr;
    std::optional<QString> m_currentSlug;
    bool m_available = false;
};

} // namespace Trovella
