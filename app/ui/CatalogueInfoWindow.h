#pragma once

// The Catalogue Info window of one catalogue window: a header with the number and total size of
// the catalogue's items by kind, and the tabs Comments, Labels (the catalogue's own nine label
// names and colours), Vocabulary (the vocabulary editor) and Sources, chosen from its toolbar.
// The tab chosen last is kept in the preference "catalogueInfoTab" for the next opening; the
// window is centred on its catalogue window, 720 points wide, and grows downwards to the chosen
// tab's minimum height, never shrinking.
//
// Thread affinity: GUI thread only. A child window of its catalogue window, deleted when closed;
// the session, the preferences and the asker outlive it.

#include <QWidget>

#include <optional>

class QActionGroup;
class QLabel;
class QPlainTextEdit;
class QSettings;
class QStackedWidget;
class QToolBar;

namespace Trovella {

class AppDelegate;
class Asker;
class CatalogueSession;
class CatalogueSourcesTab;
class DefaultLabelRow;
class VocabularyEditor;

enum class CatalogueInfoTab { comments, labels, vocabulary, sources };

// "comments", "labels", "vocabulary", "sources"; fromRaw accepts exactly these.
QString rawValue(CatalogueInfoTab tab);
std::optional<CatalogueInfoTab> catalogueInfoTabFromRaw(const QString& raw);
int minimumContentHeight(CatalogueInfoTab tab);

class CatalogueInfoWindow : public QWidget {
    Q_OBJECT

public:
    // Brings the catalogue window's Catalogue Info window forward, or opens one on the tab chosen
    // last. Nothing without an open store. Returns the window, or none. With the delegate, the
    // window carries the menu bar, acting on its catalogue while it has the focus.
    static CatalogueInfoWindow* show(CatalogueSession& session, QWidget* catalogueWindow, QSettings* preferences,
        Asker* asker, AppDelegate* delegate = nullptr);

    CatalogueInfoTab tab() const { return m_tab; }
    // As a click on the tab's toolbar item: shows it, stores it and grows the window for it.
    void selectTab(CatalogueInfoTab tab);

    QString headerText() const;
    DefaultLabelRow* labelRow(int number) const { return m_labelRows[std::size_t(number - 1)]; }
    VocabularyEditor* vocabularyEditor() const { return m_vocabulary; }
    QPlainTextEdit* commentsEditor() const { return m_comments; }
    CatalogueSourcesTab* sourcesTab() const { return m_sources; }

private:
    CatalogueInfoWindow(CatalogueSession& session, QSettings* preferences, Asker* asker, AppDelegate* delegate,
        QWidget* catalogueWindow);
    void ensureMinimumHeight(CatalogueInfoTab tab);
    void updateHeader();
    void updateLabels();
    void updateLock();

    CatalogueSession& m_session;
    QSettings* m_preferences;
    CatalogueInfoTab m_tab = CatalogueInfoTab::comments;
    QToolBar* m_toolbar = nullptr;
    QActionGroup* m_tabActions = nullptr;
    QLabel* m_header = nullptr;
    QLabel* m_kinds = nullptr;
    QStackedWidget* m_pages = nullptr;
    QPlainTextEdit* m_comments = nullptr;
    QWidget* m_labelsPage = nullptr;
    std::vector<DefaultLabelRow*> m_labelRows;
    VocabularyEditor* m_vocabulary = nullptr;
    CatalogueSourcesTab* m_sources = nullptr;
};

} // namespace Trovella
