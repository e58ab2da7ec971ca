// Firmware uploads against tvex-sim's program loader at 57600 baud, the loader pacing both
// directions at the line rate (10 bits a byte) and taking its own time to program each record
// or block. The figure is the upload's efficiency: the time the bytes that must cross need on
// the line plus the loader's answer delays, over the elapsed time of the upload itself (from
// the start of the upload worker to its result; the switch-on wait before it is the user's).
//
//   bench_firmware [block] [line]
//
//   block   a 200 KiB block file in 1 KiB blocks to an expansion board's loader
//   line    a 64 KiB Intel HEX file in 32-byte records to the board's loader
//
// The loader's memory image is compared with the file's bytes after each run.

#include "firmware/FirmwareUpload.h"
#include "link/PortFactory.h"
#include "record/Executor.h"
#include "record/Prompt.h"
#include "sim/SimCrc16.h"
#include "support/SimProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {
constexpr int kBaud = 57600;
constexpr double kByteSeconds = 10.0 / kBaud;
constexpr double kBlockAnswer = 0.005;  // tvex-sim's defaults
constexpr double kLineAnswer = 0.002;
constexpr double kFinish = 0.100;

class CQuietPrompt : public IPrompt {
public:
    PromptAnswer Message(std::string_view text, std::string_view, PromptIcon, PromptButtons, int) override
    {
        std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
        return PromptAnswer::Ok;
    }
};

std::string Image(size_t size)
{
    std::string image(size, '\0');
    uint32_t x = 12345;
    for (char& c : image) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return image;
}

std::string Hex2(unsigned value)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// Returns the file and adds to ideal the seconds its upload needs on the line and in the loader.
std::string BlockFile(const std::string& image, size_t chunk, double& ideal)
{
    std::string text = "BOARD = OSD\r\nBOOTSIG = OSDboot\r\nAPPSIG = OSD-tvex\r\n";
    for (size_t at = 0; at < image.size(); at += chunk) {
        std::string payload;
        for (int shift = 24; shift >= 0; shift -= 8)
            payload.push_back(static_cast<char>(at >> shift & 0xFF));
        payload += image.substr(at, chunk);
        const uint16_t crc = SimCrc16Usb(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
        payload.push_back(static_cast<char>(crc & 0xFF));
        payload.push_back(static_cast<char>(crc >> 8));
        text += Hex2(static_cast<unsigned>(payload.size() >> 8)) + Hex2(static_cast<unsigned>(payload.size()));
        for (size_t i = 0; i < payload.size(); ++i)
            text += (i % 32 == 0 ? "\r\n" : " ") + Hex2(static_cast<uint8_t>(payload[i]));
        text += "\r\n";
        ideal += (payload.size() + 2 + 1) * kByteSeconds + kBlockAnswer;
    }
    return text;
}

std::string LineFile(const std::string& image, size_t record, double& ideal)
{
    std::string text;
    size_t records = 0;
    auto add = [&](std::string bytes) {
        unsigned sum = 0;
        for (char c : bytes)
            sum += static_cast<uint8_t>(c);
        bytes.push_back(static_cast<char>(-static_cast<int>(sum)));
        std::string line = ":";
        for (char c : bytes)
            line += Hex2(static_cast<uint8_t>(c));
        text += line + "\r\n";
        ++records;
        // The record and its line end out, the prompt back.
        ideal += (line.size() + 2) * kByteSeconds + kLineAnswer +
                 (records % 16 == 0 ? 30 : 3) * kByteSeconds;
    };
    for (size_t at = 0; at < image.size(); at += record) {
        if (at % 0x10000 == 0)
            add({2, 0, 0, 4, static_cast<char>(at >> 24), static_cast<char>(at >> 16)});
        std::string bytes = {static_cast<char>(std::min(record, image.size() - at)), static_cast<char>(at >> 8),
                             static_cast<char>(at), 0};
        bytes += image.substr(at, record);
        add(bytes);
    }
    add({0, 0, 0, 1});
    ideal += kFinish + 32 * kByteSeconds;  // "*MESSAGE: Programming finished\r\n#"
    return text;
}

bool Run(const char* name, const std::vector<std::string>& simArgs, const std::string& file, const std::string& image,
         double ideal)
{
    const std::string dir = "/tmp/tvex-bench-firmware-" + std::to_string(getpid());
    std::system(("mkdir -p " + dir).c_str());
    const std::string path = dir + (file[0] == ':' ? "/image.hex" : "/image.upg");
    const std::string memory = dir + "/memory.bin";
    std::ofstream(path, std::ios::binary) << file;
    std::vector<std::string> args = simArgs;
    args.insert(args.end(), {"--memory-out", memory, "--baud", std::to_string(kBaud)});
    bool ok = false;
    double seconds = 0;
    {
        CSimProcess sim(args);
        if (!sim.IsRunning()) {
            std::fprintf(stderr, "%s: %s\n", name, sim.Error().c_str());
            return false;
        }
        CQuietPrompt prompt;
        FirmwarePortSource ports;
        ports.Number = [](bool) { return PORT_USB; };
        ports.Open = [&](bool, const std::string& board) {
            std::string usage;
            return CreatePortFromArgument(sim.Path(), prompt, usage, board);
        };
        FirmwarePlan plan;
        if (!PrepareFirmwareUpload(path, ports, prompt, plan))
            return false;
        CQueueExecutor executor;
        CSwitchOnWait wait(executor);
        plan.Wait.TimeOut = std::chrono::seconds(30);
        EngineStatus waited = EngineStatus::Io;
        bool done = false;
        wait.Start(*plan.Port, plan.Wait, [&](EngineStatus s) {
            waited = s;
            done = true;
        });
        while (!done)
            executor.WaitAndPump(std::chrono::milliseconds(50));
        wait.Join();
        if (waited != EngineStatus::Success) {
            std::fprintf(stderr, "%s: the loader was not found (%s)\n", name, EngineStatusName(waited));
            return false;
        }
        CFirmwareUpload upload(executor);
        CFirmwareUpload::Result result;
        done = false;
        const auto start = std::chrono::steady_clock::now();
        upload.Start(plan, [&](const CFirmwareUpload::Result& r) {
            result = r;
            done = true;
        });
        while (!done)
            executor.WaitAndPump(std::chrono::milliseconds(50));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        upload.Join();
        ok = result.Status == EngineStatus::Success;
        if (!ok)
            std::fprintf(stderr, "%s: %s\n", name, FirmwareFailureText(result.LastMessage).c_str());
    }  // tvex-sim writes its memory image as it ends
    std::ifstream in(memory, std::ios::binary);
    const std::string programmed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (programmed != image) {
        std::fprintf(stderr, "%s: the loader's memory differs from the file (%zu of %zu bytes)\n", name,
                     programmed.size(), image.size());
        ok = false;
    }
    std::system(("rm -rf " + dir).c_str());
    std::printf("%-6s %7zu bytes  %7.2f s  allowed %7.2f s  efficiency %5.1f %%  %s\n", name, image.size(), seconds,
                ideal, 100.0 * ideal / seconds, ok ? "memory matches" : "FAILED");
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> which(argv + 1, argv + argc);
    if (which.empty())
        which = {"block", "line"};
    bool ok = true;
    for (const std::string& w : which) {
        if (w == "block") {
            const std::string image = Image(200 * 1024);
            double ideal = 0;
            const std::string file = BlockFile(image, 1024, ideal);
            ok = Run("block", {"--upload", "block", "--expansion", "OSD-tvex", "--loader-signature", "OSDboot"}, file,
                     image, ideal) && ok;
        } else if (w == "line") {
            const std::string image = Image(64 * 1024);
            double ideal = 0;
            const std::string file = LineFile(image, 32, ideal);
            ok = Run("line", {"--model", "kappa", "--upload", "line"}, file, image, ideal) && ok;
        } else {
            std::fprintf(stderr, "usage: bench_firmware [block] [line]\n");
            return 2;
        }
    }
    return ok ? 0 : 1;
}
