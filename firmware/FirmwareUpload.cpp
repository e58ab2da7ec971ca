/*
 * Reads an upgrade file, checks it and probes the target to build a FirmwarePlan, then sends the
 * file on a worker thread. PrepareFirmwareUpload fills the plan and always leaves its port closed.
 * The switch-on wait runs in between, and CFirmwareUpload::Start reopens the port inside LineBody
 * or BlockBody. Line uploads send each record and wait for a '#' prompt, with retries per line and
 * in total. Block uploads send each block whole and wait for one reply byte. Both report progress
 * in percent and post one Result back to the owner's thread, so the plan must outlive the run.
 */
#include "firmware/FirmwareUpload.h"

#include "link/BoardSession.h"
#include "record/Prompt.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {
// No sound firmware file comes near this; a larger one is refused before it is read into memory.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error)
{
    std::error_code ec;
    // When file_size fails, ec is set and the size limit is skipped; the open below then decides
    // whether the path is readable.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxFileBytes) {
        error = "The firmware file is too large to be an upgrade file.";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Could not open upload file";
        return false;
    }
    // Reaching the end sets eofbit and failbit but not badbit, so only a real read error is
    // refused below.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "Could not open upload file";
        return false;
    }
    return true;
}

// Reads until a read brings nothing; the bytes are dropped.
void Drain(CBoardPort& port, size_t n, unsigned long timeout, int times)
{
    char buffer[256];
    // At most times reads of up to min(n, 256) bytes each; Drain(port, 100, 100, 1000) stops at
    // the first read that brings nothing within 100 ms.
    for (int i = 0; i < times; ++i)
        if (port.Read(buffer, std::min(n, sizeof buffer), timeout) == 0)
            break;
}

bool HasApplicationSignature(const std::string& text, const std::string& signature)
{
    static const std::string kVersion = "*VERSION:";
    // Every occurrence of "*VERSION:" is tried, so an earlier one followed by other text does not
    // hide a later match; "*VERSION:  T-VEX 4" matches the signature "T-VEX" after the two blanks
    // are skipped.
    for (size_t at = text.find(kVersion); at != std::string::npos; at = text.find(kVersion, at + 1)) {
        size_t p = at + kVersion.size();
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        if (text.compare(p, signature.size(), signature) == 0)
            return true;
    }
    return false;
}

int Percent(size_t part, size_t whole, int scale)
{
    // The product is taken in unsigned long long so part * scale cannot overflow a 32-bit size_t;
    // Percent(450, 1000, 90) is 40500 / 1000 = 40, and an empty whole counts as complete.
    return whole == 0 ? scale : static_cast<int>(static_cast<unsigned long long>(part) * scale / whole);
}
} // namespace

std::string FirmwareFailureText(const std::string& lastMessage)
{
    std::string text = "Upload failed.";
    const size_t star = lastMessage.find('*');
    if (star != std::string::npos) {
        // For "ok\r\n*ERR x\r\nmore" the text appended is "*ERR x", from the star up to the CR;
        // with no line end it runs to the end.
        const size_t end = lastMessage.find_first_of("\r\n", star);
        text += "\nLast message from TVEX: " + lastMessage.substr(star, end == std::string::npos ? end : end - star);
    }
    return text;
}

ProbeVerdict JudgeProbeAnswer(const std::string& answer, const CBlockFile& file)
{
    std::string text = answer;
    // NUL bytes become blanks, so a NUL between "*VERSION:" and the signature is skipped like a
    // space.
    std::replace(text.begin(), text.end(), '\0', ' ');
    // Without an application signature the board's own application is still known by its
    // name; an expansion board's is not, and it must not be taken from the bootloader's
    // "*VERSION:" answer.
    std::string appSignature = file.hasAppSignature ? file.appSignature : (file.IsTvexBoard() ? "T-VEX" : "");
    // The order matters: an application match wins over the bootloader signature, and the
    // wrong-board check comes last. An expansion board without an application signature answering
    // "*VERSION: T-VEX" is therefore WrongBoard unless its boot signature also appears.
    if (!appSignature.empty() && HasApplicationSignature(text, appSignature))
        return ProbeVerdict::Application;
    if (!file.bootSignature.empty() && text.find(file.bootSignature) != std::string::npos)
        return ProbeVerdict::Bootloader;
    // Only an expansion board's upload can meet the wrong board: for the TVEX board itself
    // this answer is the very board to upgrade.
    if (!file.IsTvexBoard() && text.find("*VERSION: T-VEX") != std::string::npos)
        return ProbeVerdict::WrongBoard;
    return ProbeVerdict::Unknown;
}

EngineResult PrepareFirmwareUpload(const std::string& path, const FirmwarePortSource& ports, IPrompt& prompt,
                                   FirmwarePlan& plan)
{
    // Resetting the plan drops any port and data left from an earlier call before anything new is
    // read.
    plan = FirmwarePlan();
    plan.FileName = std::filesystem::path(path).filename().string();
    std::string bytes, error;
    if (!ReadWholeFile(path, bytes, error)) {
        prompt.Message(error, "Error", PromptIcon::Exclamation);
        return EngineStatus::NotFound;
    }
    if (IsLineFile(bytes)) {
        plan.Kind = FirmwareKind::Line;
        if (!ReadLineFile(bytes, plan.Lines, error)) {
            prompt.Message(error, "Error", PromptIcon::Exclamation);
            return EngineStatus::NotFound;
        }
        plan.Port = ports.Open(true, "TVEX");
        if (!plan.Port || !plan.Port->IsOpen())
            return EngineStatus::Io;
        int version = 0;
        const bool application = CBoardSession(*plan.Port).Identify(&version, true);
        // Only an answering application with a reported version of 400 or more is refused; an
        // unanswered probe goes on to the bootloader wait.
        if (application && version >= 400) {
            prompt.Message("This firmware upgrade file is for T-VEX kappa / T-VEX sigma only. It cannot be used to "
                           "upgrade the currently connected board.",
                           "Target mismatch", PromptIcon::Stop);
            plan.Port->Close();
            return EngineStatus::NotFound;
        }
        // Line files always wait for "Bootloader" and start it with a single CR, whatever the
        // probe found.
        plan.Wait.AppRunning = application;
        plan.Wait.Signature = "Bootloader";
        plan.Wait.StartCommand = "\r";
    } else {
        plan.Kind = FirmwareKind::Block;
        if (!ReadBlockFile(bytes, plan.Blocks, error)) {
            prompt.Message(error, "Error", PromptIcon::Exclamation);
            return EngineStatus::NotFound;
        }
        const CBlockFile& file = plan.Blocks;
        const bool tvex = file.IsTvexBoard();
        // The cable question is asked only when the port number for this kind of board is
        // positive.
        if (ports.Number(tvex) > 0) {
            char text[96];
            std::snprintf(text, sizeof text, "Connect the serial cable to the %s board", file.board.c_str());
            if (prompt.Message(text, "Connect to the target board", PromptIcon::Information,
                               PromptButtons::OkCancel) != PromptAnswer::Ok)
                return EngineStatus::Cancelled;
        }
        plan.Port = ports.Open(tvex, file.board);
        if (!plan.Port || !plan.Port->IsOpen())
            return EngineStatus::Io;
        std::string answer;
        {
            CWaitCursor wait(prompt);
            CBoardPort& port = *plan.Port;
            // The probe sends Esc, CR, "v" and CR with 50 ms gaps, then collects the answer.
            port.Write("\x1b");
            SleepMs(50);
            port.Write("\r");
            SleepMs(50);
            port.Write("v");
            SleepMs(50);
            port.Write("\r");
            char buffer[1024] = {};
            // The answer can grow to at most 1022 bytes: the loop runs while it is under 913
            // bytes, one loop read adds at most 100, and the final read adds at most 10.
            answer.append(buffer, port.Read(buffer, 1023, 1000));
            const unsigned long start = TickCount();
            while (TickCount() - start < 1000 && answer.size() < 913 && answer.find("*VERSION") == std::string::npos)
                answer.append(buffer, port.Read(buffer, 100, 100));
            answer.append(buffer, port.Read(buffer, 10, 10));
        }
        switch (JudgeProbeAnswer(answer, file)) {
        case ProbeVerdict::Application:
            plan.Wait.AppRunning = true;
            break;
        case ProbeVerdict::Bootloader:
            plan.Wait.BootRunning = true;
            break;
        case ProbeVerdict::WrongBoard:
            prompt.Message("Please remove the serial cable from the TVEX board, and connect it directly to the "
                           "expansion board.\r\nThen restart the upload.",
                           "Comm error", PromptIcon::Exclamation);
            plan.Port->Close();
            plan.Port.reset();
            return EngineStatus::NotFound;
        case ProbeVerdict::Unknown:
            break;
        }
        plan.Wait.Signature = file.bootSignature;
        plan.Wait.StartCommand = "DL";
    }
    // Only the "TVEXboot" signature gets the 250000 rate, and only when the port supports it; line
    // files wait for "Bootloader" and so keep the port's rate.
    plan.Wait.BootBaud = plan.Wait.Signature == "TVEXboot" && plan.Port->SupportsBaud(250000) ? 250000 : 0;
    // The switch-on wait reopens the port, so it must not stay open here.
    plan.Port->Close();
    return EngineStatus::Success;
}

void CFirmwareUpload::Start(FirmwarePlan& plan, std::function<void(const Result&)> done)
{
    // plan is captured by reference, so the caller keeps it alive until done runs; the port is
    // closed on the worker before the result is posted.
    m_Worker.Start([this, &plan, done = std::move(done)] {
        CBoardPort& port = *plan.Port;
        Result result = plan.Kind == FirmwareKind::Line ? LineBody(port, plan.Lines) : BlockBody(port, plan.Blocks);
        port.Close();
        m_Worker.Post([done, result] { done(result); });
    });
}

CFirmwareUpload::Result CFirmwareUpload::LineBody(CBoardPort& port, const CLineFile& file)
{
    Result result;
    // Io is the result of every early return; the status is overwritten only once the lines were
    // tried.
    result.Status = EngineStatus::Io;
    // The switch-on wait closed the port, possibly after changing its rate.
    if (!port.Reopen() || !port.IsOpen()) {
        m_Worker.ReportProgress(0);
        return result;
    }
    // Bytes left from the switch-on wait are discarded, so the first record's answer is read on
    // its own.
    Drain(port, 100, 100, 1000);
    int retries = 0;
    size_t position = 0;
    std::string answer;
    bool failed = false;
    for (const CLineFile::Line& line : file.lines) {
        if (m_Worker.StopRequested())
            break;
        int attempts = 0;
        bool sent = false;
        while (!sent && !failed) {
            bool ok = port.Write(line.text + "\r\n");
            char buffer[256] = {};
            const size_t n = ok ? port.ReadUntil(buffer, 255, '#', 2000) : 0;
            answer.assign(buffer, n);
            std::replace(answer.begin(), answer.end(), '\0', '_');
            // A record counts as taken when the answer ends in '#' and carries no '*' message
            // other than the flash-programming notice.
            ok = ok && !answer.empty() && answer.back() == '#' &&
                 (answer.find('*') == std::string::npos ||
                  answer.find("*MESSAGE: Programming flash") != std::string::npos);
            if (ok) {
                sent = true;
                break;
            }
            ++attempts;
            ++retries;
            // retries is never reset between lines, so five failures of one line, or the 26th
            // failure across all lines, ends the upload.
            if (attempts >= kLineAttempts || retries > kTotalRetries)
                failed = true;
            else
                Drain(port, 100, 1000, 1000);
        }
        if (failed)
            break;
        position = line.end;
        // Records fill 0 to 90 percent by file offset, so a line ending at offset 500 of 1000
        // reports 45; the final answer and the reset take the rest.
        m_Worker.ReportProgress(Percent(position, file.fileSize, 90));
    }
    bool success = false;
    if (!failed && !m_Worker.StopRequested()) {
        char buffer[256] = {};
        // After the end record the target gets up to 10 s to report the result of programming.
        const size_t n = port.ReadUntil(buffer, 255, '#', 10000);
        answer.assign(buffer, n);
        std::replace(answer.begin(), answer.end(), '\0', '_');
        m_Worker.ReportProgress(95);
        success = answer.find("MESSAGE: Programming finished") != std::string::npos;
        if (!success)
            answer = "*TVEX did not report success\r\n";
    } else if (retries > kTotalRetries) {
        answer = "*Exeeded 25 retries in data transmission\r\n";
    }
    if (success) {
        // The new program starts; the board's session brings it up as after any reset.
        CBoardSession(port).Reset();
        m_Worker.ReportProgress(100);
        result.Status = EngineStatus::Success;
    } else {
        // No reset: its boot handshake would start a half-written program.
        m_Worker.ReportProgress(Percent(position, file.fileSize, 100));
        // A stop without a failure ends Cancelled. Otherwise no accepted record gives Protocol,
        // and any accepted record gives Partial, including a missing success message after all the
        // lines.
        result.Status = m_Worker.StopRequested() && !failed ? EngineStatus::Cancelled
                        : position == 0                    ? EngineStatus::Protocol
                                                           : EngineStatus::Partial;
    }
    result.LastMessage = answer;
    return result;
}

CFirmwareUpload::Result CFirmwareUpload::BlockBody(CBoardPort& port, const CBlockFile& file)
{
    Result result;
    result.Status = EngineStatus::Io;
    // An empty file or an empty block list is refused before anything is drained or sent.
    if (!port.Reopen() || !port.IsOpen() || file.data.empty() || file.blocks.empty())
        return result;
    Drain(port, 10, 100, 100);
    size_t acknowledged = 0;
    for (const CBlockFile::Block& block : file.blocks) {
        // The reader checked that every block lies inside the data; a plan built any other way
        // must not send bytes from beyond it.
        if (block.offset > file.data.size() || file.data.size() - block.offset < block.size) {
            result.Status = EngineStatus::Protocol;
            result.Errors.push_back("The upgrade file's blocks do not lie inside its data; the rest was not sent.");
            return result;
        }
        int refusals = 0;
        for (;;) {
            if (m_Worker.StopRequested()) {
                result.Status = EngineStatus::Cancelled;
                return result;
            }
            // Stray bytes are dropped before each send, so the byte read next answers this block.
            Drain(port, 1, 10, 100);
            m_Worker.ReportProgress(Percent(acknowledged, file.data.size(), 100));
            uint8_t reply = 0;
            const bool sent = port.Write(file.data.data() + block.offset, block.size);
            // A write failure and a silent target end alike: TimeOut before any acknowledgement,
            // Partial after one.
            if (!sent || port.Read(&reply, 1, 4000) == 0) {
                result.Errors.push_back("Failed: Target is not responding.");
                result.Status = acknowledged == 0 ? EngineStatus::TimeOut : EngineStatus::Partial;
                return result;
            }
            // Only the reply byte 0x11 acknowledges; any other byte resends the same block.
            if (reply == 0x11)
                break;
            // The fourth refusal of one block ends the upload; the count starts over for each
            // block.
            if (++refusals >= kBlockRefusals) {
                result.Errors.push_back("CRC error. Upload file corrupt.");
                result.Status = acknowledged == 0 ? EngineStatus::Protocol : EngineStatus::Partial;
                return result;
            }
        }
        // Progress counts whole blocks with their prefixes, so two acknowledged 258-byte blocks of
        // 1032 data bytes report 50.
        acknowledged += block.size;
    }
    m_Worker.ReportProgress(100);
    result.Status = EngineStatus::Success;
    return result;
}
