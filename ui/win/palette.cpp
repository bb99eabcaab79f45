#include "ui/win/palette.h"

#include <QApplication>
#include <QWidget>

#include <map>
#include <memory>

namespace kivo::win {

namespace {

// One logical palette object.
struct LogicalPalette {
    std::vector<PaletteEntryRgb> entries; // the entries
    std::array<uint8_t, 256> mapping{};   // system index of each entry after realising
};

// The static colours of a 256-colour display: the first ten and the last ten system entries.
constexpr QRgb kStaticColors[STATIC_COLORS] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),     qRgb(0, 128, 0),     qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128),   qRgb(0, 128, 128),   qRgb(192, 192, 192),
    qRgb(192, 220, 192), qRgb(166, 202, 240), qRgb(255, 251, 240), qRgb(160, 160, 164),
    qRgb(128, 128, 128), qRgb(255, 0, 0),     qRgb(0, 255, 0),     qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255),   qRgb(0, 255, 255),   qRgb(255, 255, 255)};

// The emulated display's palette state.
struct SystemPalette {
    std::array<QRgb, SYSTEM_PALETTE_SIZE> colors{};   // what each system entry shows
    std::array<bool, SYSTEM_PALETTE_SIZE> owned{};    // taken by the foreground palette
    std::array<bool, SYSTEM_PALETTE_SIZE> animated{}; // taken by a PC_RESERVED entry
    HPALETTE foreground = 0;                          // the palette that holds the entries
    uint64_t generation = 1;                          // bumped at every change of colors
    std::map<HPALETTE, std::unique_ptr<LogicalPalette>> palettes; // every palette by handle
    HPALETTE nextHandle = 0x100;                                  // the next handle to give
};

SystemPalette &Sys() {
    static SystemPalette s = [] {
        SystemPalette p;
        for (int i = 0; i < 10; i++) {
            p.colors[size_t(i)] = kStaticColors[i];
            p.colors[size_t(246 + i)] = kStaticColors[10 + i];
        }
        for (int i = 10; i < 246; i++)
            p.colors[size_t(i)] = qRgb(0, 0, 0);
        return p;
    }();
    return s;
}

LogicalPalette *Find(HPALETTE h) {
    auto it = Sys().palettes.find(h);
    return it == Sys().palettes.end() ? nullptr : it->second.get();
}

bool IsStatic(int i) {
    return i < 10 || i >= SYSTEM_PALETTE_SIZE - 10;
}

// The nearest system entry that a collapsing entry may share (not an animated one).
int Nearest(int r, int g, int b, bool skipAnimated) {
    const SystemPalette &s = Sys();
    int best = 0;
    long bestDist = -1;
    for (int i = 0; i < SYSTEM_PALETTE_SIZE; i++) {
        if (skipAnimated && s.animated[size_t(i)])
            continue;
        QRgb c = s.colors[size_t(i)];
        long dr = qRed(c) - r, dg = qGreen(c) - g, db = qBlue(c) - b;
        long d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

// Every widget shows system indices: a change of the system palette repaints them.
void RepaintAll() {
    Sys().generation++;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            for (QWidget *child : w->findChildren<QWidget *>())
                child->update();
}

// Gives the foreground palette's entries back: every non-static entry becomes free.
void FreeSystemEntries() {
    SystemPalette &s = Sys();
    for (int i = 0; i < SYSTEM_PALETTE_SIZE; i++) {
        s.owned[size_t(i)] = false;
        s.animated[size_t(i)] = false;
    }
}

// The first free non-static system entry, or -1.
int FreeEntry() {
    const SystemPalette &s = Sys();
    for (int i = 10; i < SYSTEM_PALETTE_SIZE - 10; i++)
        if (!s.owned[size_t(i)])
            return i;
    return -1;
}

} // namespace

HPALETTE CreatePalette(const PaletteEntryRgb *entries, int count) {
    if (count < 1 || count > 256 || !entries)
        return 0;
    auto p = std::make_unique<LogicalPalette>();
    p->entries.assign(entries, entries + count);
    for (int i = 0; i < 256; i++)
        p->mapping[size_t(i)] = uint8_t(i);
    HPALETTE h = Sys().nextHandle++;
    Sys().palettes[h] = std::move(p);
    return h;
}

bool DeletePalette(HPALETTE palette) {
    SystemPalette &s = Sys();
    if (!s.palettes.erase(palette))
        return false;
    if (s.foreground == palette) {
        // Its system entries stay as they are on the screen, free for the next palette.
        s.foreground = 0;
        FreeSystemEntries();
    }
    return true;
}

bool IsPalette(HPALETTE palette) {
    return Find(palette) != nullptr;
}

int PaletteSize(HPALETTE palette) {
    LogicalPalette *p = Find(palette);
    return p ? int(p->entries.size()) : 0;
}

int GetPaletteEntries(HPALETTE palette, int first, int count, PaletteEntryRgb *out) {
    LogicalPalette *p = Find(palette);
    if (!p || first < 0)
        return 0;
    int n = 0;
    for (int i = first; i < first + count && i < int(p->entries.size()); i++)
        out[n++] = p->entries[size_t(i)];
    return n;
}

int SetPaletteEntries(HPALETTE palette, int first, int count, const PaletteEntryRgb *in) {
    LogicalPalette *p = Find(palette);
    if (!p || first < 0)
        return 0;
    int n = 0;
    for (int i = first; i < first + count && i < int(p->entries.size()); i++)
        p->entries[size_t(i)] = in[n++];
    return n;
}

void AnimatePalette(HPALETTE palette, int first, int count, const PaletteEntryRgb *in) {
    LogicalPalette *p = Find(palette);
    if (!p || first < 0)
        return;
    SystemPalette &s = Sys();
    bool changed = false;
    for (int i = first, k = 0; i < first + count && i < int(p->entries.size()); i++, k++) {
        PaletteEntryRgb &e = p->entries[size_t(i)];
        if (!(e.flags & PC_RESERVED))
            continue;
        e.red = in[k].red;
        e.green = in[k].green;
        e.blue = in[k].blue;
        int sys = p->mapping[size_t(i)];
        if (s.foreground == palette && s.owned[size_t(sys)]) {
            s.colors[size_t(sys)] = qRgb(e.red, e.green, e.blue);
            changed = true;
        }
    }
    if (changed)
        RepaintAll();
}

int RealizePalette(HPALETTE palette, bool foreground) {
    LogicalPalette *p = Find(palette);
    if (!p)
        return 0;
    SystemPalette &s = Sys();
    int changed = 0;
    if (foreground) {
        // The new foreground palette takes the system entries over from scratch: explicit
        // entries name their index, reserved ones take a free entry of their own, no-collapse
        // ones a free entry when one is left, the others match an exact colour first.
        FreeSystemEntries();
        s.foreground = palette;
        for (size_t i = 0; i < p->entries.size(); i++) {
            const PaletteEntryRgb &e = p->entries[i];
            QRgb want = qRgb(e.red, e.green, e.blue);
            int sys = -1;
            if (e.flags & PC_EXPLICIT) {
                sys = e.red; // the low byte of the entry names the system index
                p->mapping[i] = uint8_t(sys);
                continue;
            }
            if (!(e.flags & (PC_RESERVED | PC_NOCOLLAPSE))) {
                for (int k = 0; k < SYSTEM_PALETTE_SIZE && sys < 0; k++)
                    if ((IsStatic(k) || s.owned[size_t(k)]) && !s.animated[size_t(k)] &&
                        s.colors[size_t(k)] == want)
                        sys = k;
            }
            if (sys < 0 && (sys = FreeEntry()) >= 0) {
                s.owned[size_t(sys)] = true;
                s.animated[size_t(sys)] = (e.flags & PC_RESERVED) != 0;
                if (s.colors[size_t(sys)] != want) {
                    s.colors[size_t(sys)] = want;
                    changed++;
                }
            }
            if (sys < 0)
                sys = Nearest(e.red, e.green, e.blue, true);
            p->mapping[i] = uint8_t(sys);
        }
    } else if (s.foreground != palette) {
        // In the background the entries only find the nearest system colours; the palette
        // that holds the system entries keeps its mapping.
        for (size_t i = 0; i < p->entries.size(); i++) {
            const PaletteEntryRgb &e = p->entries[i];
            p->mapping[i] =
                uint8_t((e.flags & PC_EXPLICIT) ? e.red : Nearest(e.red, e.green, e.blue, false));
        }
    }
    if (changed)
        RepaintAll();
    return changed;
}

std::array<uint8_t, 256> PaletteMapping(HPALETTE palette) {
    if (LogicalPalette *p = Find(palette))
        return p->mapping;
    std::array<uint8_t, 256> id{};
    for (int i = 0; i < 256; i++)
        id[size_t(i)] = uint8_t(i);
    return id;
}

const std::array<QRgb, SYSTEM_PALETTE_SIZE> &SystemPaletteColors() {
    return Sys().colors;
}

int NearestSystemIndex(int r, int g, int b) {
    return Nearest(r, g, b, false);
}

HPALETTE ForegroundPalette() {
    return Sys().foreground;
}

void ResetSystemPalette() {
    SystemPalette &s = Sys();
    FreeSystemEntries();
    s.foreground = 0;
    for (int i = 10; i < SYSTEM_PALETTE_SIZE - 10; i++)
        s.colors[size_t(i)] = qRgb(0, 0, 0);
    s.generation++;
}

uint64_t SystemPaletteGeneration() {
    return Sys().generation;
}

} // namespace kivo::win
