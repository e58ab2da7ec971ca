// tvex picture3d FILE.tvx OUT.(gif|bmp): the 3D GPS scene of a data file as a picture, drawn
// off-screen exactly as the workbench exports it, optionally over a calibrated map.

#include "cli/CliRecord.h"
#include "cli/Command.h"
#include "map3d/MapCalibration.h"
#include "map3d/MapImage.h"
#include "map3d/Scene3d.h"
#include "views/ImageWriter.h"

#include <QGuiApplication>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// Same rule as the picture command: a whole decimal number from 0 to 1000000, otherwise false with
// value unchanged.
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

// Accepts a real number only when it fills the whole text; "inf" and "nan" parse but fail
// std::isfinite. Unlike ReadCount, value is written before the check.
bool ReadReal(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value);
}

int Run(const std::vector<std::string>& input)
{
    std::vector<std::string> args = input;
    int width = 1280, height = 800, dpi = 96;
    // eye starts at -1 to mean "not given": only a positive angle replaces the eye height the
    // scene is prepared with.
    double turn = 0.0, eye = -1.0, zoom = 1.0;
    std::string text, mapPath, calibrationPath;
    if (CliTakeOption(args, "--width-px", text) && !ReadCount(text, width))
        return CliUsageError("--width-px needs a whole number of pixels");
    if (CliTakeOption(args, "--height-px", text) && !ReadCount(text, height))
        return CliUsageError("--height-px needs a whole number of pixels");
    if (CliTakeOption(args, "--dpi", text) && !ReadCount(text, dpi))
        return CliUsageError("--dpi needs a whole number");
    if (CliTakeOption(args, "--turn", text) && !ReadReal(text, turn))
        return CliUsageError("--turn needs degrees");
    // Both ends are excluded: at 90 degrees the tangent used below has no finite value, and at 0
    // the eye would be on the ground.
    if (CliTakeOption(args, "--eye", text) && (!ReadReal(text, eye) || eye <= 0 || eye >= 90))
        return CliUsageError("--eye needs the eye's angle above the ground, between 0 and 90 degrees");
    if (CliTakeOption(args, "--zoom", text) && (!ReadReal(text, zoom) || zoom < kMinZoom || zoom > kMaxZoom))
        return CliUsageError("--zoom needs a factor from 0.1 to 5");
    // Taken before the count check, so MAP and CAL are not counted as the two file names.
    const bool hasMap = CliTakeOption(args, "--map", mapPath);
    const bool hasCalibration = CliTakeOption(args, "--calibration", calibrationPath);
    if (hasCalibration && !hasMap)
        return CliUsageError("--calibration goes with --map");
    // Without --calibration, the calibration's path is derived from the map's path by
    // MapCalibrationPath.
    if (hasMap && !hasCalibration)
        calibrationPath = MapCalibrationPath(mapPath);
    if (args.size() != 2)
        return CliUsageError("picture3d needs a data file and an output picture");
    if (dpi < 1) {
        std::fprintf(stderr, "The resolution should be at least 1\n");
        return 1;
    }
    if (width < 1 || height < 1) {
        std::fprintf(stderr, "The picture would be %d x %d pixels: it needs at least one pixel in each direction.\n",
                     width, height);
        return 1;
    }
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "tvex picture3d: no font database (not a GUI application)\n");
        return 1;
    }
    if (CliOutputIsInput(args[0], args[1]))
        return 1;

    CMapPicture map;
    CMapCalibration calibration;
    // Map and calibration are read before the data file, so a bad map fails without loading the
    // record. The calibration is read first, and error holds the message of whichever step failed.
    if (hasMap) {
        std::string error;
        if (!ReadMapCalibration(calibrationPath, calibration, error) || !LoadMapImage(mapPath, map, error)) {
            std::fprintf(stderr, "%s\n", error.empty() ? "Error while loading map" : error.c_str());
            return 1;
        }
    }
    CCliRecord record;
    if (!CliLoadRecord(record, args[0]))
        return 1;
    // Only the GPS track is drawn, so a record that has other data but no GPS points is still
    // refused.
    if (record.doc.GetGpsCount() <= 0) {
        std::fprintf(stderr, "%s holds no GPS points: there is no track to draw.\n", args[0].c_str());
        return 1;
    }

    // The eye angle and the turn are set once the scene has its size (it moves the eye).
    C3dViewState state;
    C3dScene scene;
    PrepareScene(record.doc, state, scene);
    // The eye height is the eye distance times the tangent of the angle, rounded: with EyeDistance
    // 1000 and --eye 30, 1000 × 0.57735 + 0.5 gives 577. RecomputeEyeCos follows so the state's
    // derived value matches the new height.
    if (eye > 0) {
        state.EyeHeight = static_cast<int>(state.EyeDistance * std::tan(eye * M_PI / 180.0) + 0.5);
        state.RecomputeEyeCos();
    }
    // Degrees become radians here, so --turn 90 passes π/2.
    state.Turn(turn * M_PI / 180.0);
    state.Zoom = zoom;
    // Null map and calibration pointers draw the track with no map under it.
    const QImage image = Render3dImage(record.doc, state, hasMap ? &map : nullptr, hasMap ? &calibration : nullptr,
                                       false, width, height, dpi);
    if (image.isNull()) {
        std::fprintf(stderr, "Could not allocate the memory for the bitmap.\nTry reducing the width and height or resolution.\n");
        return 1;
    }
    std::string fileError, createError;
    if (!WriteImageFile(image, dpi, hasMap ? 8 : 4, args[1], &fileError, &createError)) {
        std::fprintf(stderr, "%s\n", fileError.empty() ? "Error writing the image file" : fileError.c_str());
        if (!createError.empty())
            std::fprintf(stderr, "%s: %s\n", args[1].c_str(), createError.c_str());
        return 1;
    }
    return 0;
}

CliRegistry::Add reg({"picture3d",
                      "  picture3d FILE.tvx OUT.(gif|bmp) [--map MAP [--calibration CAL]] [--turn DEG] [--eye DEG]\n"
                      "            [--zoom F] [--width-px W] [--height-px H] [--dpi D]\n"
                      "                                 the 3D GPS track as a picture (default 1280 x 800, 96 dpi)",
                      Run});
} // namespace
