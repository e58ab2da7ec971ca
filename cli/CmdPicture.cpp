// tvex picture FILE OUT.(gif|bmp): the graph of a data file as a picture, drawn off-screen
// exactly as the workbench exports it.

#include "cli/CliRecord.h"
#include "cli/Command.h"
#include "views/GraphPainter.h"
#include "views/ImageWriter.h"

#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {
// Parses a whole decimal number from 0 to 1000000. The empty string, trailing characters ("12px"
// stops at 'p'), overflow reported through errno and negatives all fail and leave value as it was,
// so a default survives a bad option.
bool ReadCount(const std::string& text, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < 0 || v > 1000000)
        return false;
    value = static_cast<int>(v);
    return true;
}

// Options are taken out of the copied arguments first, so only the two file names remain for the
// count check. Each bad option returns 2 through CliUsageError, and each failure after that
// returns 1.
int Run(const std::vector<std::string>& input)
{
    std::vector<std::string> args = input;
    int width = 1280, height = 800, dpi = 96;
    std::string text;
    if (CliTakeOption(args, "--width-px", text) && !ReadCount(text, width))
        return CliUsageError("--width-px needs a whole number of pixels");
    if (CliTakeOption(args, "--height-px", text) && !ReadCount(text, height))
        return CliUsageError("--height-px needs a whole number of pixels");
    if (CliTakeOption(args, "--dpi", text) && !ReadCount(text, dpi))
        return CliUsageError("--dpi needs a whole number");
    if (args.size() != 2)
        return CliUsageError("picture needs a data file and an output picture");
    // ReadCount accepts 0, so "--dpi 0" passes parsing and is refused here with status 1 rather
    // than as a usage error.
    if (dpi < 1) {
        std::fprintf(stderr, "The resolution should be at least 1\n");
        return 1;
    }
    if (width < 1 || height < 1) {
        std::fprintf(stderr, "The picture would be %d x %d pixels: it needs at least one pixel in each direction.\n",
                     width, height);
        return 1;
    }

    // Text needs a font database: main() made this a GUI application.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "tvex picture: no font database (not a GUI application)\n");
        return 1;
    }

    // Checked before anything is loaded, so the data file is never overwritten by its own picture.
    if (CliOutputIsInput(args[0], args[1]))
        return 1;
    CCliRecord record;
    CTvexDoc& doc = record.doc;
    if (!CliLoadRecord(record, args[0]))
        return 1;
    // A record that loads but holds no data still fails, and no output file is written.
    if (!doc.HasData()) {
        std::fprintf(stderr, "%s holds no flight data: there is no graph to draw.\n", args[0].c_str());
        return 1;
    }
    // The graph uses the default state for this document, and an empty image is reported as a
    // bitmap that could not be allocated.
    const QImage image = RenderGraphImage(doc, DefaultGraphState(doc), width, height, dpi);
    if (image.isNull()) {
        std::fprintf(stderr, "Could not allocate the memory for the bitmap.\nTry reducing the width and height or resolution.\n");
        return 1;
    }
    std::string fileError, createError;
    // fileError carries the general message and createError the system's reason for this file;
    // either may come back empty.
    if (!WriteImageFile(image, dpi, 4, args[1], &fileError, &createError)) {
        std::fprintf(stderr, "%s\n", fileError.empty() ? "Error writing the image file" : fileError.c_str());
        // The workbench's message does not say which file or why; a shell user needs both.
        if (!createError.empty())
            std::fprintf(stderr, "%s: %s\n", args[1].c_str(), createError.c_str());
        return 1;
    }
    return 0;
}

CliRegistry::Add reg({"picture",
                      "  picture FILE OUT.(gif|bmp) [--width-px W] [--height-px H] [--dpi D]\n"
                      "                                 the graph of a data file as a picture (default 1280 x 800, 96 dpi)",
                      Run});
} // namespace
