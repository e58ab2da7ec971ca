#pragma once
// A running reception: the worker that reads the receiver port (or plays the simulation's
// chunks at ten a second), the journal it writes, and the parser that stores into the record
// on the owner's thread. The receive window and `tvex telemetry` both drive it.
//
// Receive mode: the worker reads the port (already open in receiver mode) with 500 ms reads,
// appends every byte to the journal as it arrives, and hands the bytes to the owner. Six
// silent reads in a row close and reopen the port; a port that does not reopen ends the
// reception with an error. Simulation mode: one chunk every 100 ms (or as fast as the owner
// takes them, unpaced); the end of the chunks ends the reception as a requested stop.
//
// Threads: every method and every observer call on the owner's thread (the one that runs
// the executor's posts).

#include "record/Executor.h"
#include "record/Worker.h"
#include "telemetry/ReceptionJournal.h"
#include "telemetry/TelemetryReception.h"

#include <functional>
#include <memory>
#include <vector>

class CBoardPort;

class ITelemetryObserver {
public:
    virtual ~ITelemetryObserver() = default;
    // Bytes were parsed and stored.
    virtual void OnTelemetryData() {}
    // The reliability figure (percent), at most about once a second.
    virtual void OnTelemetryReliability(int percent) { (void)percent; }
    // Every second complete packet while sounds are on: error when one of them was bad.
    virtual void OnTelemetrySound(bool error) { (void)error; }
    // The worker ended: error when the port failed, false on a requested stop or the end of
    // the simulation. The record's window has been cut (CTelemetryReception::Finish).
    virtual void OnTelemetryEnded(bool error) = 0;
};

class CTelemetryReceiver {
public:
    CTelemetryReceiver(CTvexDoc& doc, IExecutor& executor, ITelemetryObserver& observer,
                       CTelemetryReception::Clock clock = CTelemetryReception::SystemClock());
    ~CTelemetryReceiver();

    // Starts receiving from port, which is open in receiver mode and stays the receiver's
    // until the end. journal may be null (no journal). The record is prepared at once.
    void StartReceive(std::unique_ptr<CBoardPort> port, std::unique_ptr<CReceptionJournal> journal);
    // Starts playing the simulation buffer's chunks; paced at one chunk per 100 ms.
    void StartSimulation(std::vector<uint8_t> chunks, bool paced = true);
    // Asks the worker to end; OnTelemetryEnded follows.
    void RequestStop();
    bool Running() const { return m_Running; }
    void EnableSounds(bool on) { m_Reception.EnableSounds(on); }

    CTelemetryReception& Reception() { return m_Reception; }
    // The journal of the current or last reception; null in simulation.
    CReceptionJournal* Journal() { return m_Journal.get(); }

private:
    void Begin();
    void OnData(const std::vector<uint8_t>& bytes);
    void UpdateReliability();
    void OnEnd(bool error);

    CTelemetryReception m_Reception;
    ITelemetryObserver& m_Observer;
    CWorker m_Worker;
    std::unique_ptr<CBoardPort> m_Port;
    std::unique_ptr<CReceptionJournal> m_Journal;
    bool m_Running = false;
    unsigned long m_LastReliability = 0;
};
