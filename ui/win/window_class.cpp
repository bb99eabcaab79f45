/*
 * Holds the window classes in one map by name, built on first use so that registering works even
 * during static initialisation, and draws the program icon.
 */
#include "ui/win/window_class.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

#include <map>

namespace kivo::win {

namespace {
std::map<std::string, WindowClass> &Classes() {
    static std::map<std::string, WindowClass> classes; // registered classes by name
    return classes;
}
} // namespace

bool RegisterWindowClass(const WindowClass &cls) {
    // An entry already there is kept unchanged.
    return Classes().emplace(cls.name, cls).second;
}

const WindowClass *FindWindowClass(const std::string &name) {
    auto it = Classes().find(name);
    // The pointer stays valid: map nodes do not move and nothing here erases one.
    return it == Classes().end() ? nullptr : &it->second;
}

QIcon KivoIcon() {
    // A framed picture with a sun and hills, and the letters KV.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(40, 70, 160));
    p.drawRect(1, 1, 30, 30);
    p.setBrush(QColor(255, 220, 60));
    p.drawEllipse(QPoint(22, 9), 5, 5);
    p.setBrush(QColor(60, 150, 70));
    // Reaches from y 18 to 42, so the 32-pixel pixmap cuts it to a hilltop.
    p.drawEllipse(QRect(-6, 18, 30, 24));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(2, 18, 28, 13), Qt::AlignRight | Qt::AlignVCenter, "KV");
    return QIcon(pm);
}

} // namespace kivo::win
