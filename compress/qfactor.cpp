// QFactor resolution and the KIVO presets.
#include "compress/qfactor.h"

#include "compress/job.h"
#include "image/return_codes.h"

namespace kivo {

const QPreset kQPresets[9] = {
    {-1, "Perfect quality (Option 1)", "PQ1", 5, 0, 1},
    {-2, "Perfect quality (Option 2)", "PQ2", 5, 0, 0},
    {-3, "Quality by far more important than size", "QFS", 15, 0, 0},
    {-4, "Quality more important than size", "QMS", 30, 0, 0},
    {-5, "Quality and size are equally important", "QS", 51, 0, 0},
    {-6, "Size more important than quality (SHARP)", "SQS", 110, 0, 0},
    {-7, "Size more important than quality (LESS TILING)", "SQT", 55, 1, 0},
    {-8, "Give maximum compression (HIGH QUALITY)", "MCQ", 93, 1, 0},
    {-9, "Give maximum compression", "MC", 120, 1, 0},
};

namespace {

// KIVO values above this are halved into Q and code every second row.
constexpr int kKivoHalvingAbove = 100;
// Added to KIVO values up to 100.
constexpr int kKivoQBias = 6;
// A KIVO Q below this is coded with full chroma.
constexpr int kKivoFullChromaBelow = 14;

} // namespace

int ResolveQFactor(int qFactor) {
    CodecJob &job = Job();
    job.halveRows = 0;
    job.fullChroma = 0;
    if (qFactor < QFACTOR_MIN || qFactor > QFACTOR_MAX)
        return IMG_ERR_QFACTOR;
    if (qFactor < 0) {
        if (!job.isKivo)
            return IMG_ERR_QFACTOR;
        const QPreset &p = kQPresets[-qFactor - 1];
        job.q = p.q;
        job.halveRows = p.halveRows;
        job.fullChroma = p.fullChroma;
        return IMG_OK;
    }
    if (!job.isKivo) {
        job.q = qFactor;
        return IMG_OK;
    }
    if (qFactor > kKivoHalvingAbove) {
        job.q = qFactor / 2;
        job.halveRows = 1;
    } else {
        job.q = qFactor + kKivoQBias;
        job.fullChroma = job.q < kKivoFullChromaBelow ? 1 : 0;
    }
    return IMG_OK;
}

} // namespace kivo
