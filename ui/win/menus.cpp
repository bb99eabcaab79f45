/*
 * Builds a menu bar from a template and turns its actions into messages for the owner window. The
 * constructor files command actions by id and bar entries by position; later calls look them up
 * there and work on the Qt actions' own state.
 */
#include "ui/win/menus.h"

#include "ui/win/window.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace kivo::win {

Menu::Menu(QMenuBar *bar, const MenuTemplate &tmpl, Window *owner) : bar_(bar), owner_(owner) {
    auto addCommand = [this](QWidget *where, const MenuItemTemplate &it) {
        auto *a = new QAction(QString::fromUtf8(it.text), where);
        const int id = it.id;
        // The lambda keeps this menu's address, so the Menu must stay in place for as long as its
        // actions can trigger.
        QObject::connect(a, &QAction::triggered, a,
                         [this, id] { owner_->Send(WM_COMMAND, WPARAM(id), 0); });
        where->addAction(a);
        // When an id occurs twice the later action replaces the earlier one here, yet both still
        // send the command.
        items_[id] = a;
        return a;
    };
    for (const MenuItemTemplate &top : tmpl.items) {
        if (top.items.empty()) {
            topLevel_.push_back(addCommand(bar_, top));
            continue;
        }
        QMenu *pop = bar_->addMenu(QString::fromUtf8(top.text));
        QObject::connect(pop, &QMenu::aboutToShow, pop, [this] { Initialise(); });
        for (const MenuItemTemplate &it : top.items) {
            if (!it.text)
                pop->addSeparator();
            else
                addCommand(pop, it);
        }
        topLevel_.push_back(pop->menuAction());
    }
}

QAction *Menu::Item(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

bool Menu::EnableItem(int id, bool enabled) {
    QAction *a = Item(id);
    if (a)
        a->setEnabled(enabled);
    return a != nullptr;
}

bool Menu::IsItemEnabled(int id) const {
    QAction *a = Item(id);
    return a && a->isEnabled();
}

bool Menu::CheckItem(int id, bool checked) {
    QAction *a = Item(id);
    if (a) {
        // Items start out uncheckable, so the first call makes them checkable, even when it clears
        // the check.
        a->setCheckable(true);
        a->setChecked(checked);
    }
    return a != nullptr;
}

bool Menu::IsItemChecked(int id) const {
    QAction *a = Item(id);
    return a && a->isChecked();
}

void Menu::EnableTopLevel(int position, bool enabled) {
    if (position >= 0 && position < TopLevelCount())
        topLevel_[size_t(position)]->setEnabled(enabled);
}

bool Menu::IsTopLevelEnabled(int position) const {
    return position >= 0 && position < TopLevelCount() && topLevel_[size_t(position)]->isEnabled();
}

void Menu::Initialise() const {
    owner_->Send(WM_INITMENU);
}

} // namespace kivo::win
