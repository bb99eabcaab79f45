#pragma once
// The compression front end: the five compressed types, the QFactor, the compress and
// decompress drivers and one entry point per file format and direction.
#include "compress/band_buffers.h"
#include "compress/compress_driver.h"
#include "compress/compress_pipelines.h"
#include "compress/decompress_driver.h"
#include "compress/decompress_pipelines.h"
#include "compress/job.h"
#include "compress/kinds.h"
#include "compress/palette_map.h"
#include "compress/qfactor.h"
