/*
 * Runs the settings window, which shows one tab's view at a time under a toolbar. A toolbar click
 * and show(tab) both go through setTab, which swaps the view, and then resizeForTab, which sets
 * the height at once or animates it. Only m_content is given a size; the layout's fixed size
 * constraint makes the window follow. m_tab, m_view and the checked toolbar item must agree.
 */
#include "SettingsWindow.h"

#include "SymbolIcons.h"

#include "GeneralSettingsTab.h"
#include "LabelsSettingsTab.h"
#include "MagnifierSettingsTab.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace Trovella {

namespace {

constexpr int animationMilliseconds = 160;

QIcon tabIcon(SettingsTab tab, const QStyle* style)
{
    // Where the icon theme has no such symbol, one of the style's own stands in.
    QStyle::StandardPixmap fallback = QStyle::SP_FileDialogDetailedView;
    switch (tab) {
    case SettingsTab::general:
        fallback = QStyle::SP_ComputerIcon;
        break;
    case SettingsTab::catalogues:
        fallback = QStyle::SP_DirIcon;
        break;
    case SettingsTab::magnifier:
        fallback = QStyle::SP_FileDialogContentsView;
        break;
    case SettingsTab::labels:
        fallback = QStyle::SP_FileDialogListView;
        break;
    }
    // The order matters: the theme's icon wins, our own symbol comes next and only for labels, and
    // the style's icon is the last resort.
    if (const QIcon themed = QIcon::fromTheme(symbolName(tab)); !themed.isNull())
        return themed;
    // Adwaita has no tag; ours stands in before the style's.
    if (tab == SettingsTab::labels)
        return symbolIcon(QStringLiteral("tag"));
    return style->standardIcon(fallback);
}

} // namespace

// With CustomizeWindowHint only the hints listed here apply, so the window asks for a title,
// system menu and close button but not for minimise or maximise. The preferences and the asker are
// kept by reference and pointer, not owned.
SettingsWindow::SettingsWindow(
    QSettings& preferences, Asker* asker, CataloguesSettingsTab::OrphanLister orphans, QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
    , m_preferences(preferences)
    , m_asker(asker)
    , m_orphans(std::move(orphans))
{
    setWindowTitle(QStringLiteral("Trovella Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window takes the size of its content and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("SettingsToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    // Exclusive by default, so checking one item unchecks the one before.
    auto* group = new QActionGroup(this);
    for (SettingsTab tab : allSettingsTabs) {
        QAction* item = m_toolbar->addAction(tabIcon(tab, style()), toolbarTitle(tab));
        item->setObjectName(rawValue(tab));
        item->setCheckable(true);
        group->addAction(item);
        // triggered comes from the user's activation and not from setChecked, so the setChecked in
        // setTab cannot lead back into selectTab.
        connect(item, &QAction::triggered, this, [this, tab] { selectTab(tab); });
        m_items[tab] = item;
    }
    layout->addWidget(m_toolbar);

    m_content = new QWidget(this);
    new QVBoxLayout(m_content);
    m_content->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);

    auto* close = new QShortcut(QKeySequence(QStringLiteral("Ctrl+W")), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(animationMilliseconds);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Each step fixes a new content height, and the window's layout follows it.
    connect(m_animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& height) { m_content->setFixedHeight(height.toInt()); });

    // The first view is put in by hand, because setTab returns early for the tab that m_tab
    // already names.
    m_items[m_tab]->setChecked(true);
    m_view = makeView(m_tab);
    m_content->layout()->addWidget(m_view);
    resizeForTab(m_tab, false);
    // Settles the window's size now, since the centring below uses rect().
    adjustSize();
    // Centred once; later shows keep wherever the user moved it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

SettingsWindow::~SettingsWindow() = default;

// at() throws for a missing tab, but the constructor adds an item for each one in allSettingsTabs.
QAction* SettingsWindow::toolbarItem(SettingsTab tab) const
{
    return m_items.at(tab);
}

QSize SettingsWindow::contentSize() const
{
    return m_content->size();
}

void SettingsWindow::bringForward()
{
    QWidget::show();
    // Showing a window that is already visible neither lifts it nor gives it focus, hence the two
    // further calls.
    raise();
    activateWindow();
}

void SettingsWindow::show(SettingsTab tab)
{
    bringForward();
    setTab(tab);
    // Needed even when the tab has not changed, as an animation towards its height may still be
    // running.
    resizeForTab(tab, false);
}

void SettingsWindow::selectTab(SettingsTab tab)
{
    setTab(tab);
    resizeForTab(tab, true);
}

void SettingsWindow::setTab(SettingsTab tab)
{
    // Comes before the early return and is done in code because show(tab) arrives without a click
    // on the item.
    m_items[tab]->setChecked(true);
    if (tab == m_tab)
        return;
    m_tab = tab;
    // Built afresh, so every control shows what is stored now.
    QWidget* view = makeView(tab);
    m_content->layout()->replaceWidget(m_view, view);
    delete m_view;
    m_view = view;
}

void SettingsWindow::resizeForTab(SettingsTab tab, bool animated)
{
    const int height = contentHeight(tab);
    // A running animation would otherwise go on and overwrite the height set below.
    m_animation->stop();
    m_content->setFixedWidth(settingsContentWidth);
    // A hidden window or an unchanged height needs no animation. Otherwise it starts from the
    // height reached so far: going from general (430) to labels (390) and back to general at 400
    // animates from 400 to 430.
    if (!animated || m_content->height() == height || !isVisible()) {
        m_content->setFixedHeight(height);
        return;
    }
    m_animation->setStartValue(m_content->height());
    m_animation->setEndValue(height);
    m_animation->start();
}

// The view is made as a child of m_content, but the caller must put it into the layout. The last
// return keeps the result non-null for a value outside the enum.
QWidget* SettingsWindow::makeView(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return new GeneralSettingsTab(m_preferences, m_content);
    case SettingsTab::catalogues:
        return new CataloguesSettingsTab(m_preferences, m_asker, m_orphans, m_content);
    case SettingsTab::magnifier:
        return new MagnifierSettingsTab(m_preferences, m_content);
    case SettingsTab::labels:
        return new LabelsSettingsTab(m_preferences, m_content);
    }
    return new QWidget(m_content);
}

} // namespace Trovella
