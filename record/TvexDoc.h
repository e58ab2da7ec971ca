#pragma once
// The flight record: one flight's configuration, calibration, raw samples, board identity,
// GPS track and notes, plus the display settings that travel with the data. Samples are kept
// exactly as the board delivered them (16-bit words); physical values are computed on demand.
// Every change reaches the views through UpdateAllViews with an integer hint and an optional
// CTvexUpdateInfo. Runs on the user-interface thread, with one exception: the const reads of
// values (GetValue, GetValueOfWord, GetGroundAltitude, GetAltitudeTable and the plain const
// getters) never write, so a worker may read a record through them while the owner's thread
// reads it too, as long as the owner does not change the record meanwhile. For that, every
// value derived from the calibration and the first second (the altitude table, the ground
// altitude, the acceleration offset) is computed when what it depends on changes, never on
// first use.

#include "config/BoardConfig.h"
#include "record/GpsPoint.h"
#include "record/Prompt.h"
#include "record/TvexUpdateInfo.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

class CArchive;

// Leaves new elements of a vector uninitialised, so that a store about to be overwritten by a
// decompressor is not first filled for nothing (16 MiB of samples cost a whole pass).
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Sets count sample words to fill.
void FillSampleWords(uint16_t* words, size_t count, uint16_t fill);

// Channel numbers used by the record, the views and the exports.
enum : int {
    CHANNEL_ADC0 = 0,
    CHANNEL_ADC5 = 5,
    CHANNEL_ACC = 6,
    CHANNEL_PRESSURE = 7,
    CHANNEL_VELOCITY = 8,
    SLOT_DIGITAL = 8,     // index of the digital-inputs word in ChannelSlot (it has no channel number)
};

class CTvexDoc {
public:
    static constexpr uint32_t kInitialSampleBytes = 786432;  // 0xC0000, the store after a reset
    static constexpr double kNotComputed = -1e301;
    static constexpr double kFeetPerMetre = 3.280839895013123;
    static constexpr double kMetresPerFoot = 0.3048;

    explicit CTvexDoc(IPrompt& prompt);
    ~CTvexDoc();
    CTvexDoc(const CTvexDoc&) = delete;
    CTvexDoc& operator=(const CTvexDoc&) = delete;

    IPrompt& Prompt() const { return m_Prompt; }

    // ---- life cycle -------------------------------------------------------------------------
    bool OnNewDocument();
    void DeleteContents();
    // False, after telling the user, while a telemetry reception runs.
    bool CanCloseFrame();
    void SetModifiedFlag(bool modified = true) { m_Modified = modified; }
    bool IsModified() const { return m_Modified; }

    // ---- data file (DataFile.cpp) -----------------------------------------------------------
    void Serialize(CArchive& ar);
    enum class LoadResult { Ok, CannotOpen, FormatError };
    // Reads a data file. On a format error the user has been told "Unexpected file format." and
    // the record keeps what was read before the fault.
    LoadResult OnOpenDocument(const std::string& path);
    // After OnOpenDocument returned Ok: true when the reader had to leave out a damaged block
    // (a compressed block that does not inflate, a block too large for memory); the record
    // then holds only part of the file, and the user has been told which part is missing.
    bool LoadIncomplete() const { return m_LoadIncomplete; }
    // Writes beside the target and renames over it only after a complete write, so that a
    // failed save never damages the previous file. Reports failures through the prompt.
    bool OnSaveDocument(const std::string& path);

    // ---- views ------------------------------------------------------------------------------
    void AddView(ITvexView* view);
    void RemoveView(ITvexView* view);
    void UpdateAllViews(ITvexView* sender, int hint = UPDATE_REFRESH, const CTvexUpdateInfo* info = nullptr);

    // ---- data access (Interpretation.cpp) ---------------------------------------------------
    double GetValue(int point, int channel) const;
    // The value a raw word of channel 0..7, or a velocity word, stands for (what GetValue gives
    // for a point holding it).
    double GetValueOfWord(int channel, uint16_t word) const;
    double GetChannelRange(int channel, double* min, double* max) const;
    bool IsPointEmpty(int point) const;
    bool HasVelocity() const { return !Velocity.empty(); }
    const char* GetAltitudeUnit() const { return UseFeet ? "ft" : "m"; }
    double GetAltitudeFactor() const { return UseFeet ? kFeetPerMetre : 1.0; }
    void GetPressureCalibration(double* sensitivity, double* offset) const;
    bool IsIdle() const { return ReceiveWindow == nullptr; }

    // The first second's averages, then every derived value (UpdateDerivedValues).
    void ComputeGroundReference();
    void ComputeVelocity();
    // The velocity that word 65535 stands for: a round number at or above the highest speed.
    static int VelocityScaleFor(double vmax);
    void FindExtremes(int first, int end, int channel, double* min, double* max);
    void ComputeAutoScale(bool inFeet, bool relative, double startAltitude, double* altMin, double* altMax,
                          double* accMin, double* accMax);

    // ---- filling from the board -------------------------------------------------------------
    bool SetConfiguration(const char* line);
    bool ParseIgn(const char* line);
    bool ParseGps(const char* line);
    bool ParseXmit(const char* line);
    bool ParseChan(const char* line);
    bool ParsePyro(const char* line);
    bool SetCalibration(double pressSensitivity, double pressOffset, double accSensitivity, double startAcc);
    void SetFirmwareVersion(int version);
    int GetFirmwareVersion() const { return FirmwareVersion; }
    void SetBoardIdentity(int major, int minor, int serial);
    void ClearSamples();
    void ResetTimeRange(int second);
    void ExtendTo(int second);
    void StoreSeconds(int second, const uint16_t* words, bool notify, bool redrawAll);
    bool StorePoint(int point, const uint16_t* words, bool checkAltitudeAxis);
    void ShiftSamples(int dropPoints, int keepPoints, int newStartSecond);

    // The end of a download, after the dialog stored its seconds: stamps, trims trailing empty
    // points, computes axis ranges and velocity, tells the views. False when nothing arrived
    // (the record is then reset).
    bool FinishDownload(long long downloadTime);
    // The end of a telemetry reception, once its window goes away: axis ranges from the data;
    // with data the record is modified and stamped (download time, program version, feature
    // version at least 310) and velocity computed when acceleration is recorded; without, it
    // is unmodified and has no velocity. Every view gets UPDATE_NEW_FLIGHT. False when nothing
    // arrived.
    bool FinishReception(long long downloadTime);

    // ---- editing ----------------------------------------------------------------------------
    void RemoveChannel(int channel);
    void RemoveDigitalInputs();
    // Moves EndSecond back to `second`; never lengthens the window and never takes it below
    // StartSecond. When it moved: modified is set and the views get HINT_CLIPPED with the old
    // and the new end. The store keeps its size. False when nothing changed.
    bool ClipEndSecond(int second);
    // Frees the velocity words (acceleration is no longer recorded); no hint.
    void DropVelocity() { std::vector<uint16_t>().swap(Velocity); }

    // ---- GPS track --------------------------------------------------------------------------
    // Room for n points, all blank, in place of the track held (its count back to 0). The room
    // is had before the old track goes: on failure (false) the record keeps its track.
    bool AllocateGpsPoints(int n);
    bool GrowGpsPoints(int n);
    int GetGpsCapacity() const { return static_cast<int>(GpsPoints.size()); }
    int GetGpsCount() const { return GpsCount; }
    void TruncateGpsPoints(int n);
    void SetGpsPoint(int i, const GpsPoint& point);
    GpsPoint* GetGpsPoint(int i);
    void DeleteGpsPoints(int first, int count);
    void SetGpsTimeZoneBias(int minutes) { GpsTimeZoneBias = minutes; }
    int GetGpsTimeZoneBias() const { return GpsTimeZoneBias; }
    void SetGpsHasSpeed(bool flag) { GpsHasSpeed = flag; }
    bool GetGpsHasSpeed() const { return GpsHasSpeed != 0; }

    // ---- info text --------------------------------------------------------------------------
    const char* GetInfoText() const { return HasInfoText ? InfoText.c_str() : ""; }
    void SetInfoText(const char* text, ITvexView* sender);

    // ---- plain fields -----------------------------------------------------------------------
    const CBoardConfig& GetConfig() const { return Config; }
    CBoardConfig& Configuration() { return Config; }
    int GetChannelSlot(int channel) const { return channel >= 0 && channel < 9 ? ChannelSlot[channel] : -1; }
    void ComputeChannelSlots();
    int GetSampleRate() const { return Config.GetSampleRate(); }
    int GetWordsPerPoint() const { return Config.GetChannelCount(); }
    int GetStartSecond() const { return StartSecond; }
    int GetEndSecond() const { return EndSecond; }
    int GetSeconds() const { return EndSecond - StartSecond; }
    // R x (EndSecond - StartSecond): measuring points in the window.
    int GetPointCount() const;
    bool HasData() const { return EndSecond > StartSecond; }
    const uint16_t* GetSamples() const { return Samples.data(); }
    uint16_t* GetSamples() { return Samples.data(); }
    uint32_t GetSampleCapacity() const { return SampleCapacity; }
    // The raw word of a channel (0..7, or SLOT_DIGITAL for the digital inputs) at a point;
    // 0xFFFF when the channel is not recorded or the point lies outside the store.
    uint16_t GetRawWord(int point, int slotChannel) const;
    const std::vector<uint16_t>& GetVelocityWords() const { return Velocity; }
    int GetVelocityScale() const { return VelocityScale; }

    double GetAccAxisMin() const { return AccAxisMin; }
    double GetAccAxisMax() const { return AccAxisMax; }
    double GetAltAxisMin() const { return AltAxisMin; }
    double GetAltAxisMax() const { return AltAxisMax; }
    void SetAccAxis(double min, double max) { AccAxisMin = min; AccAxisMax = max; }
    void SetAltAxis(double min, double max) { AltAxisMin = min; AltAxisMax = max; }
    double GetAccSensitivity() const { return AccSensitivity; }
    double GetStartAcc() const { return StartAcc; }
    double GetPressSensitivity() const { return PressSensitivity; }
    double GetPressOffset() const { return PressOffset; }
    double GetAccOffset() const { return AccOffset; }
    double GetAvgRawAcc() const { return AvgRawAcc; }
    double GetAvgRawPressure() const { return AvgRawPressure; }
    double GetGroundAltitude() const;
    bool GetRelativeAltitude() const { return RelativeAltitude != 0; }
    void SetRelativeAltitude(bool relative) { RelativeAltitude = relative; }
    double GetStartAltitude() const { return StartAltitude; }
    void SetStartAltitude(double altitude) { StartAltitude = altitude; }
    bool GetUseFeet() const { return UseFeet != 0; }
    void SetUseFeet(bool feet) { UseFeet = feet; }
    const int* GetAltitudeTable() const;

    int GetSoftwareVersion() const { return SoftwareVersion; }
    int GetSoftwarePlatform() const { return SoftwarePlatform; }
    int GetFeatureVersion() const { return FeatureVersion; }
    int GetRequiredVersion() const { return RequiredVersion; }
    void RaiseFeatureVersion(int atLeast);
    long long GetDownloadTime() const { return DownloadTime; }
    int GetHardwareMajor() const { return HardwareMajor; }
    int GetHardwareMinor() const { return HardwareMinor; }
    int GetSerialNumber() const { return SerialNumber; }

    void* GetReceiveWindow() const { return ReceiveWindow; }
    void SetReceiveWindow(void* window) { ReceiveWindow = window; }
    void* GetReceiveBuffer() const { return ReceiveBuffer; }
    void SetReceiveBuffer(void* buffer) { ReceiveBuffer = buffer; }

    // The program's version text and its number x 100 (420 for "4.2", 0 when unreadable).
    static const char* ProgramVersionText();
    static int ProgramVersionNumber();
    // The new-record default of UseFeet: the locale's measurement system is not metric.
    static bool LocaleUsesFeet();

    // The largest sample store the record will hold; beyond it an enlargement counts as a failed
    // allocation (a guard against absurd sizes in damaged files). Tests lower it.
    void SetMaxSampleBytes(uint64_t bytes) { m_MaxSampleBytes = bytes; }
    // The largest track the record will hold (by default what a data file can carry); a larger
    // one counts as a failed allocation. Tests lower it.
    void SetMaxGpsPoints(int points) { m_MaxGpsPoints = points; }

private:
    friend class CDataFileReader;
    friend class CDataFileWriter;

    bool ResizeStore(uint64_t bytes, uint16_t fill);
    // As ResizeStore, but the new words are left for the caller to write.
    bool ResizeStoreUnfilled(uint64_t bytes);
    void ClipWindowToStore();
    uint16_t WordAt(int point, int slot) const;
    double AccelerationOfCount(uint16_t count) const;
    // The altitude table, ground altitude and acceleration offset from the calibration and the
    // first second's averages. Called by everything that changes those.
    void UpdateDerivedValues();
    void BuildAltitudeTable();

    IPrompt& m_Prompt;
    std::vector<ITvexView*> m_Views;
    bool m_Modified = false;
    bool m_LoadIncomplete = false;
    uint64_t m_MaxSampleBytes = uint64_t(1) << 30;
    int m_MaxGpsPoints = INT32_MAX / 64;

    int ChannelSlot[9];
    CBoardConfig Config;
    double AccAxisMin = -2.0, AccAxisMax = 35.0;
    double AltAxisMin = -120.0, AltAxisMax = 2100.0;
    double AccSensitivity = 38.0;
    double AccOffset = kNotComputed;
    double StartAcc = 1.0;
    double AvgRawAcc = 0.0;
    double PressSensitivity = 5.295;
    double PressOffset = 143.6;
    int RelativeAltitude = 1;
    double StartAltitude = 0.0;
    int UseFeet = 0;
    int StartSecond = 0, EndSecond = 0;
    std::vector<uint16_t, DefaultInitAllocator<uint16_t>> Samples;
    uint32_t SampleCapacity = 0;  // bytes
    std::vector<uint16_t> Velocity;
    int VelocityScale = 1;
    double AvgRawPressure = 0.0;
    double GroundAltitude = kNotComputed;
    int FirmwareVersion = 0;
    int SoftwareVersion = 0;
    int SoftwarePlatform = 0;
    int FeatureVersion = 0;
    int RequiredVersion = 0;
    long long DownloadTime = 0;
    int HardwareMajor = 0, HardwareMinor = 0, SerialNumber = 0;
    std::vector<GpsPoint> GpsPoints;
    int GpsCount = 0;
    int GpsTimeZoneBias = 0;
    int GpsHasSpeed = 1;
    std::string InfoText;
    bool HasInfoText = false;
    void* ReceiveWindow = nullptr;
    void* ReceiveBuffer = nullptr;
    int AltitudeTable[1024];
};
