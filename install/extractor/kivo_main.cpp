// kivo: the archive extractor on the product floppy ("kivo x ARCHIVE" unpacks the archive into
// the current directory).
#include "install/extractor/extract.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc != 3 || std::strcmp(argv[1], "x") != 0) {
        std::fprintf(stderr, "Usage: kivo x ARCHIVE\n"
                             "Unpacks ARCHIVE into the current directory.\n");
        return 2;
    }
    kivo::ExtractReport report;
    int rc = kivo::ExtractArchive(
        argv[2], [](const std::string &line) { std::printf("%s\n", line.c_str()); }, &report);
    std::printf("%d file(s) extracted", report.extracted);
    if (report.refused)
        std::printf(", %d refused", report.refused);
    if (report.failed)
        std::printf(", %d failed", report.failed);
    std::printf("\n");
    return rc;
}
