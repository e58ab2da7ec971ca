// tvex telemetry receive|simulate|encode|replay: the live downlink into a data file (with its
// journal), the simulation of a stored flight through the same reception, the simulation's
// byte stream, and the rebuilding of a record from a reception journal.

#include "cli/CliRecord.h"
#include "cli/Command.h"
#include "link/ComPort.h"
#include "link/PortFactory.h"
#include "link/UsbDriver.h"
#include "link/UsbPort.h"
#include "record/Executor.h"
#include "telemetry/ReceptionJournal.h"
#include "telemetry/TelemetryEncoder.h"
#include "telemetry/TelemetryReceiver.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set only by the SIGINT handler and read by RunUntilEnded's loop; it is atomic because it is
// written in a signal handler and read by the main flow.
std::atomic<bool> g_Interrupted{false};

// C linkage matches the handler type sigaction expects. It only raises the flag and leaves the
// stop itself to RunUntilEnded.
extern "C" void OnTelemetryInterrupt(int)
{
    g_Interrupted = true;
}

// Reports on stderr, and remembers how the worker ended.
class CConsoleObserver : public ITelemetryObserver {
public:
    // The receiver pointer is held by reference because the receiver is built after its observer.
    // The caller fills the pointer in once the receiver exists, and until then reliability reports
    // print nothing.
    CConsoleObserver(CTelemetryReceiver*& receiver, bool show) : m_Receiver(receiver), m_Show(show) {}
    void OnTelemetryReliability(int percent) override
    {
        if (!m_Show || !m_Receiver)
            return;
        const CTelemetryReception& rx = m_Receiver->Reception();
        // The leading \r redraws the same terminal line on each report instead of scrolling.
        std::fprintf(stderr, "\rSignal reliability: %3d %%  packets %lld  last point %d   ", percent, rx.GoodPackets(),
                     rx.LastStoredPoint());
        m_Shown = true;
    }
    void OnTelemetryEnded(bool error) override
    {
        // ended is what RunUntilEnded waits for; failed tells the caller whether the worker
        // stopped on an error.
        ended = true;
        failed = error;
        // The line is ended only when a progress line was drawn, so a silent run prints no blank
        // line.
        if (m_Shown)
            std::fprintf(stderr, "\n");
    }
    bool ended = false;
    bool failed = false;

private:
    CTelemetryReceiver*& m_Receiver;
    bool m_Show;
    bool m_Shown = false;
};

// Runs the owner's side until the receiver ends: pumps its posts, stops it on Ctrl-C or after
// `seconds` (when positive).
void RunUntilEnded(CTelemetryReceiver& receiver, CQueueExecutor& executor, CConsoleObserver& observer, double seconds)
{
    // Cleared first, so a Ctrl-C left over from an earlier run does not stop this one at once.
    g_Interrupted = false;
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = OnTelemetryInterrupt;
    sigemptyset(&action.sa_mask);
    // The previous SIGINT action is kept and restored on return, so Ctrl-C after the reception
    // behaves as it did before.
    sigaction(SIGINT, &action, &previous);
    const auto start = std::chrono::steady_clock::now();
    bool stopAsked = false;
    while (!observer.ended) {
        // Each pass waits at most 50 ms, so Ctrl-C and the time limit are noticed within about
        // that long even when nothing is posted.
        executor.WaitAndPump(std::chrono::milliseconds(50));
        // A seconds value of 0 or less means no time limit.
        const bool timeUp = seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds);
        // The stop is asked for once. The loop keeps pumping until the receiver itself reports
        // that it ended, so a second Ctrl-C changes nothing.
        if (!stopAsked && (g_Interrupted || timeUp)) {
            receiver.RequestStop();
            stopAsked = true;
        }
    }
    sigaction(SIGINT, &previous, nullptr);
}

bool SaveReceived(CTvexDoc& doc, CTelemetryReception& reception, const std::string& out)
{
    // The record is closed with the current time. A false return means nothing was received, and
    // then the output file is not created.
    if (!reception.FinishRecord(static_cast<long long>(std::time(nullptr)))) {
        std::fprintf(stderr, "No telemetry data was received; %s was not written.\n", out.c_str());
        return false;
    }
    return doc.OnSaveDocument(out);
}

int Receive(std::vector<std::string>& args)
{
    std::string portText, channelText, secondsText;
    if (!CliTakeOption(args, "--port", portText))
        return CliUsageError("telemetry receive needs --port PORT");
    int channel = 0;
    if (CliTakeOption(args, "--channel", channelText)) {
        // Exactly one digit is accepted: "8" and "07" are both refused.
        if (channelText.size() != 1 || channelText[0] < '0' || channelText[0] > '7')
            return CliUsageError("--channel needs a number from 0 to 7");
        channel = channelText[0] - '0';
    }
    double seconds = 0;
    if (CliTakeOption(args, "--seconds", secondsText)) {
        char* end = nullptr;
        seconds = std::strtod(secondsText.c_str(), &end);
        // !(seconds > 0) refuses zero and negatives, and also a text that parses as NaN.
        if (secondsText.empty() || *end != '\0' || !(seconds > 0))
            return CliUsageError("--seconds needs a positive number");
    }
    if (args.size() != 1)
        return CliUsageError("telemetry receive needs one output file");
    const std::string out = args[0];

    CCliRecord record;
    CTvexDoc& doc = record.doc;
    if (!doc.OnNewDocument())
        return 1;
    std::string usage;
    struct stat st {};
    // A device path is checked first, so a missing device gets a plain message instead of a usage
    // error from PortNumberFromText.
    if (!portText.empty() && portText[0] == '/' && ::stat(portText.c_str(), &st) != 0) {
        std::fprintf(stderr, "Error: %s does not exist.\n", portText.c_str());
        return 1;
    }
    const int portNumber = PortNumberFromText(portText, false, usage);
    if (portNumber == PORT_NONE)
        return CliUsageError("--port " + portText + ": " + usage);
    std::unique_ptr<CBoardPort> port;
    if (portNumber == PORT_USB) {
        if (!IsUsbDriverLoaded())
            LoadUsbDriver();
        port = std::make_unique<CUsbPort>("T-VEX receiver", record.prompt);
    } else {
        port = std::make_unique<CComPort>("T-VEX receiver", record.prompt);
    }
    // A USB receiver has no port number, so PORT_NONE is passed in its place.
    if (!port->OpenReceiver(portNumber == PORT_USB ? PORT_NONE : portNumber, kReceiverBaud, channel))
        return 1;

    auto journal = std::make_unique<CReceptionJournal>();
    std::string error;
    // A journal that cannot be created only costs the journal: reception goes on with a null
    // journal.
    if (!journal->Create({}, error)) {
        // The reception is worth more than its journal.
        std::fprintf(stderr, "No reception journal: %s\n", error.c_str());
        journal.reset();
    } else {
        std::fprintf(stderr, "Journal: %s\n", journal->Path().c_str());
    }

    CQueueExecutor executor;
    CTelemetryReceiver* receiverPtr = nullptr;
    CConsoleObserver observer(receiverPtr, true);
    // The receiver needs the observer when it is built, so the observer was made first with a null
    // pointer; the next line fills it in through the observer's reference.
    CTelemetryReceiver receiver(doc, executor, observer);
    receiverPtr = &receiver;
    // The receiver takes ownership of the port and of the journal, which may be null.
    receiver.StartReceive(std::move(port), std::move(journal));
    RunUntilEnded(receiver, executor, observer, seconds);
    if (observer.failed)
        std::fprintf(stderr, "Error during receive!\n");
    // The record is saved even after a receive error, so what arrived before the error is kept;
    // the exit status still reports the failure.
    const bool saved = SaveReceived(doc, receiver.Reception(), out);
    // Journal() is null when no journal could be created, and the journal is finished only when
    // the record was saved.
    if (saved && receiver.Journal())
        receiver.Journal()->Finish();
    return saved && !observer.failed ? 0 : 1;
}

int Simulate(std::vector<std::string>& args)
{
    // The flag is removed first, so only the two file names are left for the count.
    const bool fast = CliHasFlag(args, "--fast");
    if (args.size() != 2)
        return CliUsageError("telemetry simulate needs a data file and an output file");
    if (CliOutputIsInput(args[0], args[1]))
        return 1;
    std::vector<uint8_t> chunks;
    {
        CCliRecord source;
        if (!CliLoadRecord(source, args[0]))
            return 1;
        chunks = EncodeTelemetry(source.doc);
        if (chunks.empty()) {
            std::fprintf(stderr, "%s holds no whole second of data to simulate.\n", args[0].c_str());
            return 1;
        }
    }
    CCliRecord record;
    if (!record.doc.OnNewDocument())
        return 1;
    CQueueExecutor executor;
    CTelemetryReceiver* receiverPtr = nullptr;
    // Progress is shown only when stderr is a terminal, so the \r progress line never lands in a
    // redirected log.
    CConsoleObserver observer(receiverPtr, isatty(STDERR_FILENO) != 0);
    CTelemetryReceiver receiver(record.doc, executor, observer);
    receiverPtr = &receiver;
    receiver.StartSimulation(std::move(chunks), !fast);
    // No time limit is set: the simulation ends by itself or on Ctrl-C.
    RunUntilEnded(receiver, executor, observer, 0);
    return SaveReceived(record.doc, receiver.Reception(), args[1]) ? 0 : 1;
}

int Encode(std::vector<std::string>& args)
{
    const bool chunked = CliHasFlag(args, "--chunks");
    if (args.size() != 2)
        return CliUsageError("telemetry encode needs a data file and an output file");
    if (CliOutputIsInput(args[0], args[1]))
        return 1;
    CCliRecord source;
    if (!CliLoadRecord(source, args[0]))
        return 1;
    std::vector<uint8_t> bytes = EncodeTelemetry(source.doc);
    if (bytes.empty()) {
        std::fprintf(stderr, "%s holds no whole second of data to encode.\n", args[0].c_str());
        return 1;
    }
    // Without --chunks the chunk buffer is turned into the byte stream; with it the buffer is
    // written as it is.
    if (!chunked)
        bytes = TelemetryStreamFromChunks(bytes);
    std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // A failed open, write or close each leaves the stream in a failed state, so this one check
    // after close covers all three.
    if (!out) {
        std::fprintf(stderr, "Cannot write %s.\n", args[1].c_str());
        return 1;
    }
    return 0;
}

int Replay(std::vector<std::string>& args)
{
    if (args.size() != 2)
        return CliUsageError("telemetry replay needs a journal and an output file");
    CCliRecord record;
    if (!record.doc.OnNewDocument())
        return 1;
    std::string error;
    // The rebuilt record is dated with the current time, and error holds the reason when the
    // replay fails.
    if (!ReplayJournal(args[0], record.doc, error, static_cast<long long>(std::time(nullptr)))) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // A journal that replays without error but held no data still leaves the output unwritten.
    if (!record.doc.HasData()) {
        std::fprintf(stderr, "%s holds no telemetry data; %s was not written.\n", args[0].c_str(), args[1].c_str());
        return 1;
    }
    return record.doc.OnSaveDocument(args[1]) ? 0 : 1;
}

int Run(const std::vector<std::string>& args)
{
    return CliRunSubcommand("telemetry", args,
                            {{"receive", Receive}, {"simulate", Simulate}, {"encode", Encode}, {"replay", Replay}});
}

CliRegistry::Add reg({"telemetry",
                      "  telemetry receive --port PORT [--channel N] [--seconds S] OUT.tvx\n"
                      "                                 receive the live downlink (journal in the data folder;\n"
                      "                                 Ctrl-C stops and saves)\n"
                      "  telemetry simulate [--fast] FILE.tvx OUT.tvx\n"
                      "                                 play a stored flight through the reception\n"
                      "  telemetry encode [--chunks] FILE.tvx OUT.bin\n"
                      "                                 the downlink bytes of a stored flight (--chunks: the\n"
                      "                                 simulation buffer)\n"
                      "  telemetry replay JOURNAL OUT.tvx\n"
                      "                                 rebuild a record from a reception journal",
                      Run});
} // namespace
