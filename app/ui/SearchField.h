#pragma once

// The window's search field: a row of tokens that stand for the session's filters, then the free
// text. The text reaches the session 0.15 s after the last keystroke (and not at all when it is
// already the session's); a change of the session's text shows in the field. Removing a token
// (its button, or Backspace at the start of the text) writes the remaining tokens back into the
// filters; a token's button doing so in an empty field also takes the focus off it, while Backspace
// leaves the focus in the field, so that the next one removes the token before. Each token shows
// its symbol (a label's or tag's dot in its colour) and its title, a label's its name. While the
// field has the focus, a list under it offers tokens to add, in groups, drawn as in the field, then
// completions of the session's text from the catalogue's vocabularies.
//
// Thread affinity: GUI thread only. Owned by its parent widget; the session outlives it.

#include "app/session/SearchTokens.h"

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QTimer>

#include <optional>
#include <vector>

class QHBoxLayout;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace Trovella {

class CatalogueSession;

class SearchField : public QFrame {
    Q_OBJECT
public:
    static constexpr int debounceMilliseconds = 150;
    static constexpr const char* prompt = "Name, tag or keyword";

    explicit SearchField(CatalogueSession& session, QWidget* parent = nullptr);
    ~SearchField() override;

    QLineEdit* lineEdit() const { return m_edit; }
    // The tokens shown, in order, and their titles.
    const std::vector<SearchToken>& tokens() const { return m_tokens; }
    QStringList tokenTitles() const;
    QToolButton* tokenButton(int index) const;
    // The title a token shows: its display text, a label's name, a facet's or a folder's label.
    QString tokenTitle(const SearchToken& token) const;
    // The symbol a token shows before its title (a name of the toolkit's symbol table); empty for a
    // token shown as its title alone.
    static QString tokenSymbol(const SearchToken& token);
    // That symbol's icon, a tag's or label's dot in its colour; null for none.
    QIcon tokenIcon(const SearchToken& token) const;
    // The suggestion list (hidden while the field has no focus).
    QListWidget* suggestionList() const { return m_suggestions; }
    static constexpr int completionLimit = 8;
    // The token rows of the suggestion list, by title; the colour each row's dot shows (none for
    // a row without one), and the completion rows as "value (field title)".
    QStringList suggestionTitles() const;
    std::vector<std::optional<QColor>> suggestionDots() const;
    QStringList completionTitles() const;
    // Chooses a row of the suggestion list: a token is added, a completion becomes the text.
    void chooseSuggestion(int row);
    // releasesFocus: a token removed from an empty field takes the focus off the field.
    void removeToken(int index, bool releasesFocus = true);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildTokens();
    // The colour of a tag's or label's dot (the neutral colour when it has none); none for a token
    // shown as text alone.
    std::optional<QColor> tokenDotColor(const SearchToken& token) const;
    void filtersChanged();
    void applyDraft();
    void writeTokens(const std::vector<SearchToken>& tokens, bool releasesFocus);
    void showSuggestions();
    void hideSuggestions();

    CatalogueSession& m_session;
    QHBoxLayout* m_tokenRow = nullptr;
    QLineEdit* m_edit = nullptr;
    QListWidget* m_suggestions = nullptr;
    QTimer m_debounce;
    QString m_sessionText; // the session's text as last seen
    std::vector<SearchToken> m_tokens;
    std::vector<QToolButton*> m_tokenButtons;
    // What each row of the suggestion list offers: a token, a text, or nothing (a divider).
    struct Suggestion {
        std::optional<SearchToken> token;
        std::optional<QString> completion;
        std::optional<QColor> dot;
        QString title;
    };
    std::vector<Suggestion> m_suggestedRows;
};

} // namespace Trovella
