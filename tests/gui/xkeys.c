/* Types keys into the X server through its test extension, as a user at the keyboard would:
 * xkeys ctrl+x Return ... Each argument is a key name (an X keysym name such as Return, Tab, x)
 * with optional "ctrl+", "shift+" and "alt+" prefixes. Exit status 0 when every key was sent. */
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* From the XTest extension library (libXtst); its header is not needed for this one call. */
extern int XTestFakeKeyEvent(Display *display, unsigned int keycode, Bool is_press,
                             unsigned long delay);

static int Press(Display *d, KeySym sym, Bool down) {
    KeyCode code = XKeysymToKeycode(d, sym);
    if (!code)
        return 0;
    XTestFakeKeyEvent(d, code, down, 0);
    XFlush(d);
    return 1;
}

int main(int argc, char **argv) {
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xkeys: cannot open the display\n");
        return 2;
    }
    for (int i = 1; i < argc; i++) {
        const char *k = argv[i];
        int ctrl = 0, shift = 0, alt = 0;
        for (;;) {
            if (strncmp(k, "ctrl+", 5) == 0) {
                ctrl = 1;
                k += 5;
            } else if (strncmp(k, "alt+", 4) == 0) {
                alt = 1;
                k += 4;
            } else if (strncmp(k, "shift+", 6) == 0) {
                shift = 1;
                k += 6;
            } else {
                break;
            }
        }
        KeySym sym = XStringToKeysym(k);
        if (sym == NoSymbol) {
            fprintf(stderr, "xkeys: unknown key %s\n", k);
            return 1;
        }
        if (ctrl)
            Press(d, XK_Control_L, True);
        if (shift)
            Press(d, XK_Shift_L, True);
        if (alt)
            Press(d, XK_Alt_L, True);
        if (!Press(d, sym, True) || !Press(d, sym, False)) {
            fprintf(stderr, "xkeys: no key code for %s\n", k);
            return 1;
        }
        if (alt)
            Press(d, XK_Alt_L, False);
        if (shift)
            Press(d, XK_Shift_L, False);
        if (ctrl)
            Press(d, XK_Control_L, False);
        usleep(200000); /* let the program handle the key before the next */
    }
    XCloseDisplay(d);
    return 0;
}
