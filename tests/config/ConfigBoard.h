#pragma once
// The virtual board on a real pseudo-terminal, chosen as the board port in the settings as a
// user would in the port setup, for the configuration and calibration tests. The board model
// runs in the test so that its record of received lines can be checked.

#include "link/BoardSession.h"
#include "link/LinkTestSupport.h"
#include "link/PortSettings.h"
#include "link/PtyBoard.h"
#include "record/Prompt.h"
#include "sim/VirtualBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

class ConfigBoardTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLinkState(); }
    void TearDown() override
    {
        m_Pty.reset();
        m_Board.reset();
        ResetLinkState();
    }

    static CSimBoardOptions Options(SimModel model, int firmware)
    {
        CSimBoardOptions o = SimDefaultOptions(model);
        o.FirmwareVersion = firmware;
        o.Pacing = false;
        o.RestartMs = 20;
        return o;
    }

    // gps: a GPS unit behind the board's pass-through, when given.
    void Serve(const CSimBoardOptions& options, const CSimGpsOptions* gps = nullptr)
    {
        m_Pty.reset();
        m_Board = std::make_unique<CVirtualBoard>(options, CSimFlight{});
        if (gps)
            m_Board->AttachGps(std::make_unique<CSimGpsUnit>(*gps, m_Board->Flight(), 1));
        m_Pty = std::make_unique<CPtyBoard>(SimBoardEndOf(*m_Board));
        ASSERT_TRUE(m_Pty->Ok());
        std::string error;
        SetBoardPortSetting(PortNumberFromText(m_Pty->Path(), true, error));
    }

    // The board's received lines that are configuration or calibration commands.
    std::vector<std::string> ConfigLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_Board->ReceivedLines())
            if (line.rfind("c", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    // Lines the board takes without answering arrive a little after the write returns.
    bool WaitForLine(const std::string& line) const
    {
        for (int i = 0; i < 200; ++i) {
            const auto lines = m_Board->ReceivedLines();
            if (std::find(lines.begin(), lines.end(), line) != lines.end())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::unique_ptr<CVirtualBoard> m_Board;
    std::unique_ptr<CPtyBoard> m_Pty;
    CRecordingPrompt m_Prompt;
};
