#pragma once
// A top-level window of KV with a window procedure: its child controls are addressed by numeric
// id, messages are sent (a direct call) or posted (a Qt event), a close request and destruction
// run through the procedure as WM_CLOSE and WM_DESTROY.
#include "ui/win/messages.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QMenuBar;

namespace kivo::win {

class Menu;
struct MenuTemplate;

class Window : public QWidget {
public:
    // A window of the named class; dialogs are windows whose controls come from a template.
    Window(std::string className, const QString &title, bool isDialog = false);
    ~Window() override;
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    const std::string &ClassName() const { return className_; }
    bool IsDialog() const { return isDialog_; }
    bool IsDestroyed() const { return destroyed_; }

    // The window procedure; the default handles what DefWindowProc does.
    virtual LRESULT WndProc(unsigned msg, WPARAM wp, LPARAM lp);
    // Default handling: WM_CLOSE destroys the window, everything else answers 0.
    LRESULT DefWindowProc(unsigned msg, WPARAM wp, LPARAM lp);

    // Calls the window procedure at once.
    LRESULT Send(unsigned msg, WPARAM wp = 0, LPARAM lp = 0) { return WndProc(msg, wp, lp); }
    // Queues the message; the procedure gets it from the message loop.
    void Post(unsigned msg, WPARAM wp = 0, LPARAM lp = 0);
    // Sends WM_DESTROY once, hides the window and deletes it from the message loop.
    void DestroyWindow();

    // The client area, below the menu bar: controls are placed in its coordinates.
    QWidget *Client() const { return client_; }
    // Registers a control under an id (several controls may share one, as labels do).
    void AddControl(int id, QWidget *control);
    // The first control with that id, or null.
    QWidget *Control(int id) const;
    template <class T> T *ControlAs(int id) const { return dynamic_cast<T *>(Control(id)); }
    // The id of w or of the control that contains it; -1 when it is none of this window's.
    int ControlId(const QWidget *w) const;

    // Control text and state by id.
    void SetItemText(int id, const QString &text);
    // At most maxChars characters of the control's text.
    std::string GetItemText(int id, int maxChars = 255) const;
    void CheckButton(int id, bool checked);
    bool IsButtonChecked(int id) const;
    void EnableItem(int id, bool enabled);
    void ShowItem(int id, bool visible);
    // Gives the keyboard focus to a control.
    void FocusItem(int id);

    // Builds the window's menu bar from a menu template.
    void SetMenu(const MenuTemplate &tmpl);
    Menu *GetMenu() const { return menu_.get(); }

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    std::string className_;                           // the window class name
    bool isDialog_;                                   // created from a dialog template
    bool destroyed_ = false;                          // WM_DESTROY was sent
    QWidget *client_;                                 // the client area
    QMenuBar *menuBar_ = nullptr;                     // the menu bar, when there is a menu
    std::unique_ptr<Menu> menu_;                      // the menu built into it
    std::vector<std::pair<int, QWidget *>> controls_; // the controls by id, in creation order
};

// The Window a widget belongs to (its top-level), or null.
Window *WindowOf(const QWidget *w);

// Ends the message loop with the code: the quit message.
void PostQuitMessage(int code);

// Every KV window of the class that is not destroyed, in no particular order.
std::vector<Window *> WindowsOfClass(const std::string &className);
// Sends (or posts) the message with both parameters 0 to every window of the class.
void BroadcastMessage(const std::string &className, unsigned msg, bool post);

} // namespace kivo::win
