/* Moves and clicks the mouse through the X server's test extension, as a user would:
 *   xmouse move X Y | click X Y | dclick X Y | drag X0 Y0 X1 Y1
 * Coordinates are on the root window (the screen). A drag presses the left button at the first
 * point, moves to the second in a few steps and releases it there. Exit status 0 when every
 * event was sent. */
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* From the XTest extension library (libXtst); its header is not needed for these calls. */
extern int XTestFakeMotionEvent(Display *display, int screen, int x, int y, unsigned long delay);
extern int XTestFakeButtonEvent(Display *display, unsigned int button, Bool is_press,
                                unsigned long delay);

/* Pause between events, so the program sees each one as a separate step (microseconds). */
#define STEP_PAUSE 50000

static void Move(Display *d, int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XFlush(d);
    usleep(STEP_PAUSE);
}

static void Button(Display *d, Bool down) {
    XTestFakeButtonEvent(d, 1, down, 0);
    XFlush(d);
    usleep(STEP_PAUSE);
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: xmouse move|click|dclick X Y | xmouse drag X0 Y0 X1 Y1\n");
        return 1;
    }
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xmouse: cannot open the display\n");
        return 2;
    }
    const char *what = argv[1];
    int x = atoi(argv[2]), y = atoi(argv[3]);
    Move(d, x, y);
    if (strcmp(what, "click") == 0 || strcmp(what, "dclick") == 0) {
        int clicks = what[0] == 'd' ? 2 : 1;
        for (int i = 0; i < clicks; i++) {
            Button(d, True);
            Button(d, False);
        }
    } else if (strcmp(what, "drag") == 0 && argc >= 6) {
        int x1 = atoi(argv[4]), y1 = atoi(argv[5]);
        Button(d, True);
        for (int i = 1; i <= 4; i++)
            Move(d, x + (x1 - x) * i / 4, y + (y1 - y) * i / 4);
        Button(d, False);
    } else if (strcmp(what, "move") != 0) {
        fprintf(stderr, "xmouse: unknown action %s\n", what);
        XCloseDisplay(d);
        return 1;
    }
    XCloseDisplay(d);
    return 0;
}
