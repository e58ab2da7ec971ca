// tvex map info MAP [CALFILE]: reads a map picture and its calibration as the 3D view does
// and prints what it got, so a map can be checked before a flight is drawn over it.

#include "cli/Command.h"
#include "map3d/MapCalibration.h"
#include "map3d/MapImage.h"

#include <QCryptographicHash>

#include <charconv>
#include <cstdio>

namespace {
// The shortest text that reads back as the same double.
std::string Number(double v)
{
    char text[64];
    if (v == 0)
        v = 0.0; // no "-0"
    const auto result = std::to_chars(text, text + sizeof text, v);
    return std::string(text, result.ptr);
}

int Info(std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2)
        return CliUsageError("map info needs a map picture and optionally its calibration file");
    const std::string& mapPath = args[0];
    const std::string calibrationPath = args.size() == 2 ? args[1] : MapCalibrationPath(mapPath);

    // The calibration first, as the view loads a map: a bad calibration leaves the picture unread.
    CMapCalibration calibration;
    std::string error;
    if (!ReadMapCalibration(calibrationPath, calibration, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    CMapPicture picture;
    if (!LoadMapImage(mapPath, picture, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    std::printf("size %d %d\n", picture.Width, picture.Height);
    std::printf("colours %d\n", picture.ColourCount);
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (const uint8_t b : picture.Palette) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    std::printf("palette %s\n", hex.c_str());
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(picture.Pixels.data(), static_cast<qsizetype>(picture.Pixels.size())),
                                 QCryptographicHash::Sha256);
    std::printf("pixels %s\n", digest.toHex().constData());
    std::printf("reference %d %d %s %s\n", calibration.RefColumn, calibration.RefRow,
                Number(calibration.RefLongitude).c_str(), Number(calibration.RefLatitude).c_str());
    std::printf("ColPerLon %s\n", Number(calibration.ColPerLon).c_str());
    std::printf("ColPerLat %s\n", Number(calibration.ColPerLat).c_str());
    std::printf("RowPerLon %s\n", Number(calibration.RowPerLon).c_str());
    std::printf("RowPerLat %s\n", Number(calibration.RowPerLat).c_str());
    return 0;
}

int Run(const std::vector<std::string>& args)
{
    return CliRunSubcommand("map", args, {{"info", Info}});
}

CliRegistry::Add reg({"map",
                      "  map info MAP [CALFILE]         a map picture (.jpg, .gif, .bmp) and its calibration (MAP.mcf)\n"
                      "                                 as the 3D view reads them",
                      Run});
} // namespace
