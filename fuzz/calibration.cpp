// Reads arbitrary bytes as a calibration file (through a real file, as the program opens it)
// and as the board's "c cal" answer.
// - A file that loads is written again by the program's formatter and must load back to text
//   that formats the same (the formatter rounds to six places once; a second trip changes
//   nothing), unless the values are too large for the reader's 1 KiB limit.
// - An answer that parses gives values whose "c cal" command parses back to the same values:
//   what the workbench reads from a board, it stores on the board unchanged.

#include "config/CalibrationFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {
// One in-memory file for the whole run; reached by path like any file.
int TheFile()
{
    static const int fd = memfd_create("calibration", 0);
    return fd;
}

bool Load(const uint8_t* data, size_t size, CalibrationValues& v)
{
    const int fd = TheFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        __builtin_trap(); // the harness itself failed
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return LoadCalibrationFile(path, &v.AccSensitivity, &v.StartAcc, &v.PressSensitivity, &v.PressOffset);
}

std::string Text(const CalibrationValues& v)
{
    return FormatCalibrationText(v.AccSensitivity, v.StartAcc, v.PressSensitivity, v.PressOffset);
}

// Equal, counting NaN equal to NaN (a file may say "nan").
bool Same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CalibrationValues loaded;
    if (Load(data, size, loaded)) {
        const std::string text = Text(loaded);
        if (text.size() <= 1024) {
            CalibrationValues again;
            if (!Load(reinterpret_cast<const uint8_t*>(text.data()), text.size(), again))
                __builtin_trap(); // what we save we must be able to load
            if (Text(again) != text)
                __builtin_trap();
        }
    } else if (size <= 1024) {
        __builtin_trap(); // only a file over the limit is refused
    }

    const std::string answer(reinterpret_cast<const char*>(data), size);
    CalibrationValues fromBoard;
    if (ParseCalibrationAnswer(answer.c_str(), fromBoard)) {
        const std::string command = FormatCalibrationCommand(fromBoard);
        CalibrationValues back;
        if (!ParseCalibrationAnswer(command.c_str(), back))
            __builtin_trap();
        if (!Same(back.PressSensitivity, fromBoard.PressSensitivity) || !Same(back.PressOffset, fromBoard.PressOffset) ||
            !Same(back.AccSensitivity, fromBoard.AccSensitivity) || !Same(back.StartAcc, fromBoard.StartAcc))
            __builtin_trap();
    }
    return 0;
}
