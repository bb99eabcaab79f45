// KV: the KIVOView image viewer.
#include "ui/app.h"

int main(int argc, char **argv) {
    return kivo::ui::KvMain(argc, argv);
}
