#include "ui/win/help_viewer.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace kivo::win {

bool ReadHelpFile(const std::string &path, std::vector<HelpTopic> *topics) {
    topics->clear();
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&f);
    HelpTopic *cur = nullptr;
    while (!in.atEnd()) {
        QString line = in.readLine();
        if (line.startsWith("@topic ")) {
            QString rest = line.mid(7).trimmed();
            int sp = rest.indexOf(' ');
            bool ok = false;
            int ctx = rest.left(sp < 0 ? rest.size() : sp).toInt(&ok);
            if (!ok) {
                cur = nullptr;
                continue;
            }
            topics->push_back({ctx, sp < 0 ? QString() : rest.mid(sp + 1).trimmed(), {}, {}});
            cur = &topics->back();
        } else if (line.startsWith("@helponhelp")) {
            topics->push_back({HELP_ON_HELP_CONTEXT, line.mid(11).trimmed(), {}, {}});
            cur = &topics->back();
        } else if (cur && line.startsWith("@see ")) {
            bool ok = false;
            int ctx = line.mid(5).trimmed().toInt(&ok);
            if (ok)
                cur->seeAlso.push_back(ctx);
        } else if (cur) {
            cur->lines.push_back(line);
        }
    }
    // Trailing blank lines of each topic are layout, not text.
    for (HelpTopic &t : *topics)
        while (!t.lines.empty() && t.lines.back().trimmed().isEmpty())
            t.lines.pop_back();
    return true;
}

namespace {

// The help window: a text view and the Index and Help on Help buttons.
class HelpWindow : public QWidget {
public:
    HelpWindow() {
        setWindowTitle("KIVOView Help");
        resize(kMinWidth, 460);
        auto *v = new QVBoxLayout(this);
        auto *buttons = new QHBoxLayout;
        auto *index = new QPushButton("&Index", this);
        auto *helpOnHelp = new QPushButton("&Help on Help", this);
        auto *close = new QPushButton("&Close", this);
        buttons->addWidget(index);
        buttons->addWidget(helpOnHelp);
        buttons->addStretch(1);
        buttons->addWidget(close);
        v->addLayout(buttons);
        view_ = new QTextBrowser(this);
        view_->setOpenLinks(false);
        v->addWidget(view_, 1);
        connect(index, &QPushButton::clicked, this, [this] { ShowIndex(); });
        connect(helpOnHelp, &QPushButton::clicked, this,
                [this] { ShowContext(HELP_ON_HELP_CONTEXT); });
        connect(close, &QPushButton::clicked, this, &QWidget::close);
        connect(view_, &QTextBrowser::anchorClicked, this,
                [this](const QUrl &u) { ShowContext(u.fragment().toInt()); });
        setAttribute(Qt::WA_DeleteOnClose);
    }

    bool Load(const std::string &path) {
        path_ = path;
        loaded_ = ReadHelpFile(path, &topics_);
        FitWidth();
        return loaded_;
    }
    // True when the shown text needs no horizontal scrolling.
    bool TextFits() const { return view_->horizontalScrollBar()->maximum() == 0; }
    const std::string &Path() const { return path_; }
    bool Loaded() const { return loaded_; }

    void ShowContext(int ctx) {
        for (const HelpTopic &t : topics_)
            if (t.context == ctx) {
                ShowTopic(t);
                return;
            }
        Show("Help", QString("There is no help topic for context %1.").toHtmlEscaped().arg(ctx));
    }

    void ShowIndex() {
        QString body;
        for (const HelpTopic &t : topics_)
            if (t.context != HELP_ON_HELP_CONTEXT)
                body += Link(t) + "<br>";
        Show("Help Index", body);
    }

    void ShowMissing() {
        Show("Help", ("The help file " + QString::fromStdString(path_) + " cannot be read.")
                         .toHtmlEscaped());
    }

    QString Title() const { return title_; }
    QString Text() const { return view_->toPlainText(); }

private:
    QString Link(const HelpTopic &t) const {
        return QString("<a href=\"#%1\">%2</a>").arg(t.context).arg(t.title.toHtmlEscaped());
    }

    // Makes the window wide enough for the longest line of the topics, which line up columns
    // with blanks and so are shown unwrapped in the fixed font, as far as the screen allows.
    void FitWidth() {
        int longest = 0;
        for (const HelpTopic &t : topics_)
            for (const QString &l : t.lines)
                longest = std::max(longest, int(l.size()));
        const QFontMetrics fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // Text, the view's document margins and frame, its scroll bar and the window's margins.
        const int margins = 2 * int(view_->document()->documentMargin()) + 2 * view_->frameWidth() +
                            view_->verticalScrollBar()->sizeHint().width() + 40;
        int width = std::max(kMinWidth, fixed.horizontalAdvance(QString(longest, 'M')) + margins);
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            width = std::min(width, screen->availableGeometry().width());
        resize(width, height());
    }

    void ShowTopic(const HelpTopic &t) {
        // Kept as written: the topics line up columns with blanks.
        QString body = "<pre>";
        for (const QString &l : t.lines)
            body += l.toHtmlEscaped() + "\n";
        body += "</pre>";
        if (!t.seeAlso.empty()) {
            body += "<br>See also: ";
            for (int ctx : t.seeAlso)
                for (const HelpTopic &o : topics_)
                    if (o.context == ctx)
                        body += Link(o) + " ";
        }
        Show(t.title, body);
    }

    void Show(const QString &title, const QString &body) {
        title_ = title;
        view_->setHtml("<h3>" + title.toHtmlEscaped() + "</h3>" + body);
        show();
        raise();
        activateWindow();
    }

    static constexpr int kMinWidth = 560; // the window's width for help files of short lines
    QTextBrowser *view_;                  // the shown topic
    std::vector<HelpTopic> topics_;       // the file's topics
    std::string path_;                    // the help file
    bool loaded_ = false;                 // the file could be read
    QString title_;                       // the shown topic's title
};

QPointer<HelpWindow> &Viewer() {
    static QPointer<HelpWindow> viewer; // the open help window, if any
    return viewer;
}

} // namespace

bool WinHelp(QWidget *, const std::string &helpFile, HelpCommand command, int context) {
    QPointer<HelpWindow> &v = Viewer();
    if (command == HELP_QUIT) {
        // The closed window is deleted later (WA_DeleteOnClose); a request that follows before
        // then opens a new one instead of showing the one going away.
        if (v)
            v->close();
        v = nullptr;
        return true;
    }
    if (!v || v->Path() != helpFile) {
        if (!v)
            v = new HelpWindow;
        v->Load(helpFile);
    }
    if (!v->Loaded()) {
        v->ShowMissing();
        return false;
    }
    switch (command) {
    case HELP_CONTEXT:
        v->ShowContext(context);
        break;
    case HELP_INDEX:
        v->ShowIndex();
        break;
    case HELP_HELPONHELP:
        v->ShowContext(HELP_ON_HELP_CONTEXT);
        break;
    default:
        break;
    }
    return true;
}

QString HelpWindowTitle() {
    return Viewer() && Viewer()->isVisible() ? Viewer()->Title() : "";
}
QString HelpWindowText() {
    return Viewer() && Viewer()->isVisible() ? Viewer()->Text() : "";
}
bool HelpWindowTextFits() {
    return Viewer() && Viewer()->isVisible() && Viewer()->TextFits();
}

} // namespace kivo::win
