#pragma once
// CSimBootloader: the program loader of a target (the TVEX board or an expansion board) as seen
// from the far end of its line, with the target's application in front of it.
//
// After a power-up or a "reset" the loader announces itself ("*VERSION: <signature> 1.2") and
// listens for a short window. In that window "baud N" + CR changes the line rate, "v" + CR
// announces it again, "boot" + CR starts the application, and the start command opens the
// upload: a bare CR for the line kind, "DL" for the block kind. When the window passes without
// a start command the application starts, unless the last upload left no valid program, in
// which case the loader stays and keeps listening.
//
//   Line kind: Intel HEX records, one a line. Each sound record is programmed and answered with
//   "\r\n#" (every 16th with "*MESSAGE: Programming flash\r\n#"); a record with a wrong checksum
//   gets "*ERROR: checksum\r\n#". The old program stays valid until the first record is
//   programmed, so a start command alone (a reset's stray CR) does not lose it. After the end record: "\r\n#", then, once the program is
//   written, "*MESSAGE: Programming finished\r\n#". "boot" starts the application.
//   Block kind: blocks of a big-endian 16-bit length L and L bytes: a 32-bit big-endian address,
//   the bytes to place there and the CRC-16/USB of address and bytes (low byte first). A sound
//   block is programmed and acknowledged with 0x11, any other with 0x15. Input that stops for
//   500 ms inside a block is dropped, so the next block starts clean.
//
// The application is either a board device behind the loader (its command lines are handed on,
// except "reset") or, for an expansion board, a small one of the loader's own that answers "v"
// with AppVersionLine.
//
// Input is paced too: a byte reaches the loader 10 bit times after the one before it, so that
// answers come when a real target could give them. Every line, start command, rate change and
// block received goes into the line's record under DeviceName.
//
// All members may be called from any thread; the line's lock serialises them (the accessors
// take it themselves).

#include "sim/SimDevice.h"

#include <cstdint>
#include <map>
#include <string>

class CSimLine;

enum class SimUploadKind { Line, Block };

struct CSimBootloaderOptions {
    std::string Name = "bootloader";      // in the record of what was received
    SimUploadKind Kind = SimUploadKind::Line;
    std::string Signature = "Bootloader"; // what the loader announces
    std::string AppVersionLine;           // the expansion application's "v" answer (no board)
    bool StartInBootloader = false;       // powered up into the loader, window open
    int WindowMs = 1000;                  // how long the loader listens after it announced
    int RestartMs = 50;                   // reset or power-up until the announcement
    int LineAnswerMs = 2;                 // programming one record, before its prompt
    int BlockAnswerMs = 5;                // programming one block, before its acknowledgement
    int FinishMs = 100;                   // after the end record, before "Programming finished"

    // Faults.
    bool NeverAnnounce = false;           // the loader never says who it is
    int RefuseBlock = -1;                 // 0-based block that is refused ...
    int RefuseTimes = 0;                  //   this many times before it is accepted
    int ErrorLine = -1;                   // 0-based record answered with ErrorText ...
    int ErrorTimes = 0;                   //   this many times before it is accepted
    std::string ErrorText = "*ERROR: flash write failed";
    long long SilentAfter = -1;           // after this many records or blocks, no more answers
};

class CSimBootloader : public ISimDevice {
public:
    // application (may be null) is the board behind the loader; it must outlive the loader.
    CSimBootloader(CSimLine& line, const CSimBootloaderOptions& options, ISimDevice* application = nullptr);

    // Power off and on: the loader announces itself and opens its window.
    void PowerCycle();
    // The bytes programmed so far, by address.
    std::map<uint32_t, uint8_t> Memory() const;
    bool InBootloader() const;
    bool UploadFinished() const;  // a line upload got as far as "Programming finished"
    const CSimBootloaderOptions& Options() const { return m_Options; }

    // ISimDevice
    const char* DeviceName() const override { return m_Options.Name.c_str(); }
    size_t OnInput(CSimLine& line, const uint8_t* data, size_t length, int64_t now) override;

private:
    enum class State { Application, Window, LineUpload, BlockUpload };

    void Restart(int64_t now);
    void OnByte(uint8_t byte, int64_t at);
    void OnCommandLine(const std::string& text, int64_t at);
    void OnRecord(const std::string& text, int64_t at);
    void OnBlock(int64_t at);
    void Answer(const std::string& text, int64_t at);
    bool Silent();

    CSimLine& m_Line;
    CSimBootloaderOptions m_Options;
    ISimDevice* m_Application;

    State m_State = State::Application;
    bool m_AppValid = true;
    bool m_Finished = false;
    bool m_RateChanged = false;  // by "baud N", undone by the next restart
    int64_t m_WindowEnd = 0;   // line clock; the window closes then
    int64_t m_ReadyAt = 0;     // input before the announcement is lost
    int64_t m_RxFreeAt = 0;    // when the last input byte has arrived
    int64_t m_LastByteAt = 0;
    std::string m_Text;        // the command line or record being assembled
    std::string m_Block;       // the block being assembled
    long long m_Records = 0;   // records or blocks taken, for the faults
    int m_Refused = 0;
    int m_Errors = 0;
    uint32_t m_Base = 0;       // from address records
    std::map<uint32_t, uint8_t> m_Memory;
};
