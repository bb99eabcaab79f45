/*
 * Implements Windows-style dialog controls on top of Qt widgets. CreateControl turns a template
 * entry into a widget, places it and registers it with its owner window under its id. From then on
 * the control reports user actions by sending the owner messages such as WM_COMMAND, WM_HSCROLL,
 * WM_DRAWITEM or WM_CHARTOITEM, and some of these wait for the owner's answer or act on what it
 * did meanwhile. Scroll bars in particular move only where the owner puts them. Helpers at the end
 * read numbers from text and draw text with tab stops.
 */
#include "ui/win/controls.h"

#include "ui/win/keys.h"
#include "ui/win/window.h"

#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace kivo::win {

namespace {

// Item data of a list line.
constexpr int ITEM_DATA_ROLE = Qt::UserRole + 1;

// Hands the drawing of owner-drawn lines to the owner window.
class OwnerDrawDelegate : public QStyledItemDelegate {
public:
    OwnerDrawDelegate(Window *owner, int id, QObject *parent)
        : QStyledItemDelegate(parent), owner_(owner), id_(id) {}

    void paint(QPainter *p, const QStyleOptionViewItem &opt,
               const QModelIndex &index) const override {
        // Lives on the stack, so the owner may use the pointer only while it handles the message.
        // A line without item data passes 0.
        DrawItem d{p,
                   opt.rect,
                   id_,
                   index.row(),
                   index.data(ITEM_DATA_ROLE).value<qlonglong>(),
                   bool(opt.state & QStyle::State_Selected),
                   bool(opt.state & QStyle::State_HasFocus)};
        // Save and restore keep the owner's changes to pen, font or clipping from reaching the
        // next line.
        p->save();
        owner_->Send(WM_DRAWITEM, WPARAM(id_), LPARAM(&d));
        p->restore();
    }

    // The list uses uniform item sizes, so lines cannot have different heights: font height plus 2
    // pixels applies to all of them.
    QSize sizeHint(const QStyleOptionViewItem &opt, const QModelIndex &) const override {
        return QSize(opt.rect.width(), opt.fontMetrics.height() + 2);
    }

private:
    Window *owner_; // draws the lines
    int id_;        // the list's id
};

} // namespace

ListBox::ListBox(Window *owner, int id, unsigned style, QWidget *parent)
    : QListWidget(parent), owner_(owner), id_(id), style_(style) {
    // Both multiple-selection styles become the same Qt mode.
    setSelectionMode((style & (CS_EXTSEL | CS_MULTISEL)) ? QAbstractItemView::ExtendedSelection
                                                         : QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy((style & CS_VSCROLL) ? Qt::ScrollBarAlwaysOn
                                                    : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape((style & CS_BORDER) ? QFrame::Box : QFrame::NoFrame);
    setSortingEnabled(style & CS_SORT);
    setUniformItemSizes(true);
    // setItemDelegate does not take ownership; the list as parent deletes the delegate.
    if (style & CS_OWNERDRAW)
        setItemDelegate(new OwnerDrawDelegate(owner, id, this));
    // Without this style the owner hears nothing about selections or double clicks. With it,
    // LBN_SELCHANGE is also sent when the program changes the selection, for instance through
    // SetSel.
    if (style & CS_NOTIFY) {
        connect(this, &QListWidget::itemDoubleClicked, this,
                [this](QListWidgetItem *) { owner_->Send(WM_COMMAND, WPARAM(id_), LBN_DBLCLK); });
        connect(this, &QListWidget::itemSelectionChanged, this,
                [this] { owner_->Send(WM_COMMAND, WPARAM(id_), LBN_SELCHANGE); });
    }
}

// The result is the index of the last line, which is the new line as long as the list does not
// sort.
int ListBox::AddString(const QString &text) {
    addItem(text);
    return count() - 1;
}

// The line has no text, only its value, which an owner that draws the lines receives in DrawItem.
// The list owns the item once it is added.
int ListBox::AddItemData(intptr_t data) {
    auto *item = new QListWidgetItem();
    item->setData(ITEM_DATA_ROLE, qlonglong(data));
    addItem(item);
    return count() - 1;
}

void ListBox::ResetContent() {
    clear();
}

QString ListBox::Text(int index) const {
    QListWidgetItem *it = item(index);
    return it ? it->text() : QString();
}

// An index outside the list gives -1, which cannot be told from a stored -1; a line added by
// AddString gives 0.
intptr_t ListBox::ItemData(int index) const {
    QListWidgetItem *it = item(index);
    return it ? intptr_t(it->data(ITEM_DATA_ROLE).toLongLong()) : -1;
}

// Walks the lines from the top, so the indices come out ascending, and stops once maxCount are
// found.
std::vector<int> ListBox::SelectedIndices(int maxCount) const {
    std::vector<int> out;
    for (int i = 0; i < count() && int(out.size()) < maxCount; i++)
        if (item(i)->isSelected())
            out.push_back(i);
    return out;
}

int ListBox::SelectedCount() const {
    return int(selectedItems().size());
}

void ListBox::SetSel(int index, bool selected) {
    if (QListWidgetItem *it = item(index))
        it->setSelected(selected);
}

void ListBox::ClearSelection() {
    clearSelection();
}

// Lets a caller fill the list without repainting after each line; switching back on repaints the
// viewport, where the lines are drawn.
void ListBox::SetRedraw(bool on) {
    setUpdatesEnabled(on);
    if (on)
        viewport()->update();
}

void ListBox::keyPressEvent(QKeyEvent *e) {
    // A list that wants keyboard input hands each character to its owner: -2 handled, -1 the
    // list's own action, 0 or more makes that line the current one.
    if (style_ & CS_WANTKEYS) {
        int c = CharCode(e);
        // Keys that yield no character skip the owner and go straight to the list.
        if (c > 0) {
            // Row -1 (no current line) is sent as 0, since shifting -1 would not give a valid row
            // in the upper bits.
            WPARAM caret = WPARAM(currentRow() < 0 ? 0 : currentRow());
            // The character is in the low 16 bits and the row above them: "a" (97) on row 2 is
            // sent as 97 + 2 × 65536 = 131169.
            LRESULT r = owner_->Send(WM_CHARTOITEM, WPARAM(c) | (caret << 16), LPARAM(id_));
            if (r == -2)
                return;
            // An answer beyond the last line uses up the key without moving. Only -1 and other
            // negative values except -2 reach the list's own handling below.
            if (r >= 0) {
                if (r < count())
                    setCurrentRow(int(r));
                return;
            }
        }
    }
    QListWidget::keyPressEvent(e);
}

// A missing directory returns false before the list is touched, so the old lines stay. Names are
// stored in brackets ("docs" as "[docs]"), which a reader of the line has to strip.
bool FillDirectoryList(ListBox *list, const std::string &dir) {
    QDir d(QString::fromStdString(dir));
    if (!d.exists())
        return false;
    list->ResetContent();
    QStringList names = d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The root has no parent directory to go up to.
    if (!d.isRoot())
        list->AddString("[..]");
    for (const QString &n : names)
        list->AddString("[" + n + "]");
    return true;
}

ScrollBar::ScrollBar(Window *owner, int id, QWidget *parent)
    : QScrollBar(Qt::Horizontal, parent), owner_(owner), id_(id) {
    // The owner decides how far a page click moves, so this value mainly keeps the thumb small.
    setPageStep(1);
    connect(this, &QAbstractSlider::actionTriggered, this, &ScrollBar::OnAction);
    // Sends the final position of a drag, then puts the slider on pos_, which the owner may have
    // updated while handling the message.
    connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        owner_->Send(WM_HSCROLL, SB_THUMBPOSITION, LPARAM(id_) | (LPARAM(sliderPosition()) << 16));
        setSliderPosition(pos_);
    });
}

// Qt confines the slider to the current range, so a position set before the range was widened is
// applied again from pos_. The two setters can thus be called in either order.
void ScrollBar::SetScrollRange(int lo, int hi) {
    setRange(lo, hi);
    setSliderPosition(pos_);
}

// pos_ is the position that counts. An owner must call this while handling WM_HSCROLL, or the bar
// returns to its old place.
void ScrollBar::SetScrollPos(int pos) {
    pos_ = pos;
    setSliderPosition(pos);
}

void ScrollBar::OnAction(int action) {
    // Moving the slider from the program also triggers SliderMove; only a drag is the user's.
    if (action == SliderMove && !isSliderDown())
        return;
    int code;
    switch (action) {
    case SliderSingleStepSub:
        code = SB_LINELEFT;
        break;
    case SliderSingleStepAdd:
        code = SB_LINERIGHT;
        break;
    case SliderPageStepSub:
        code = SB_PAGELEFT;
        break;
    case SliderPageStepAdd:
        code = SB_PAGERIGHT;
        break;
    case SliderMove:
        code = SB_THUMBTRACK;
        break;
    default:
        return;
    }
    // The id takes the low 16 bits and the proposed position those above: id 203 at 620 is 203 +
    // 620 × 65536.
    owner_->Send(WM_HSCROLL, WPARAM(code), LPARAM(id_) | (LPARAM(sliderPosition()) << 16));
    // The bar moves only where its owner put it (Qt applies the action after this signal).
    setSliderPosition(pos_);
}

OwnerButton::OwnerButton(Window *owner, int id, QWidget *parent)
    : QAbstractButton(parent), owner_(owner), id_(id) {}

void OwnerButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // A button has no lines, hence index -1 and data 0; being pressed is passed as the selected
    // state.
    DrawItem d{&p, rect(), id_, -1, 0, isDown(), hasFocus()};
    owner_->Send(WM_DRAWITEM, WPARAM(id_), LPARAM(&d));
}

QWidget *CreateControl(Window *owner, const ControlTemplate &t, const QRect &rect) {
    QWidget *parent = owner->Client();
    QWidget *w = nullptr;
    const QString text = QString::fromUtf8(t.text ? t.text : "");
    const int id = t.id;
    switch (t.kind) {
    case CK_STATIC: {
        auto *l = new QLabel(text, parent);
        l->setAlignment(((t.style & CS_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        // Keeps text that looks like markup from being interpreted as such.
        l->setTextFormat(Qt::PlainText);
        w = l;
        break;
    }
    case CK_EDIT: {
        auto *e = new QLineEdit(text, parent);
        e->setFrame(t.style & CS_BORDER);
        // textEdited fires only for the user's edits, so text set by the program does not send
        // EN_CHANGE.
        QObject::connect(e, &QLineEdit::textEdited, e,
                         [owner, id] { owner->Send(WM_COMMAND, WPARAM(id), EN_CHANGE); });
        w = e;
        break;
    }
    case CK_LISTBOX:
        w = new ListBox(owner, id, t.style, parent);
        break;
    case CK_CHECKBOX:
    case CK_AUTOCHECKBOX:
        w = new CheckBox(text, t.kind == CK_AUTOCHECKBOX, parent);
        break;
    case CK_RADIO:
    case CK_AUTORADIO:
        w = new RadioButton(text, t.kind == CK_AUTORADIO, parent);
        break;
    case CK_HSCROLL:
        w = new ScrollBar(owner, id, parent);
        break;
    case CK_BUTTON:
    case CK_DEFBUTTON: {
        auto *b = new QPushButton(text, parent);
        // Otherwise Qt could make a button that gets the focus the default one, and Enter would
        // press it instead.
        b->setAutoDefault(false);
        b->setDefault(t.kind == CK_DEFBUTTON);
        w = b;
        break;
    }
    case CK_OWNERBUTTON:
        w = new OwnerButton(owner, id, parent);
        break;
    }
    // Covers the button kinds in one place; for other controls the cast gives null. Qt does not
    // emit clicked from setChecked, so marking a button from the program sends no command.
    if (auto *b = dynamic_cast<QAbstractButton *>(w)) {
        QObject::connect(b, &QAbstractButton::clicked, b,
                         [owner, id] { owner->Send(WM_COMMAND, WPARAM(id), BN_CLICKED); });
    }
    // Tab moves are the owner's business (the focus ring); controls take the focus by click.
    w->setFocusPolicy((t.kind == CK_STATIC) ? Qt::NoFocus : Qt::StrongFocus);
    w->setGeometry(rect);
    w->setVisible(!(t.style & CS_HIDDEN));
    owner->AddControl(id, w);
    return w;
}

// Skips blanks and tabs, then reads digits up to the first other character: " -12ab" gives -12
// with allowSign and 0 without it. Text without leading digits gives 0.
int32_t DecimalPrefix(const std::string &text, bool allowSign) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        i++;
    bool negative = false;
    if (allowSign && i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    // Capping at INT32_MAX + 1 keeps the next multiplication within 64 bits however long the text
    // is, and still lets a negative number reach INT32_MIN; the final clamp brings a positive one
    // down to INT32_MAX.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    value = negative ? -value : value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// y is the top of the line, while drawText wants the baseline, hence the added ascent. The stops
// must be ascending, because the first one beyond the pen is taken: with origin 0, stops 50 and
// 100 and a first part 60 wide, the second part starts at 100.
void TabbedTextOut(QPainter *p, int x, int y, const QString &text, const std::vector<int> &stops,
                   int tabOrigin) {
    QFontMetrics fm = p->fontMetrics();
    int pos = x;
    const int baseline = y + fm.ascent();
    QStringList parts = text.split('\t');
    for (int i = 0; i < parts.size(); i++) {
        if (i > 0) {
            // The next stop to the right of the pen, measured from the tab origin.
            auto next = std::find_if(stops.begin(), stops.end(),
                                     [&](int s) { return tabOrigin + s > pos; });
            // Beyond the last stop a tab advances by the width of one space, so the parts stay
            // apart.
            pos = next != stops.end() ? tabOrigin + *next : pos + fm.horizontalAdvance(' ');
        }
        p->drawText(pos, baseline, parts[i]);
        pos += fm.horizontalAdvance(parts[i]);
    }
}

} // namespace kivo::win
