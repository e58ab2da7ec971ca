/*
 * Keeps one flight record in memory and tells the registered views of each change. Samples are
 * 16-bit words stored point after point, each point holding one word per recorded channel at the
 * slot ComputeChannelSlots assigns; 0xFFFF means no data. SampleCapacity counts the store in
 * bytes, and StartSecond..EndSecond is the window of seconds it covers. A download first passes
 * the configuration line to SetConfiguration, then grows the window with ExtendTo, fills it with
 * StoreSeconds or StorePoint, and ends with FinishDownload or FinishReception. The GPS track, info
 * text and calibration are kept beside the samples.
 */
#include "record/TvexDoc.h"

#include "config/CalibrationFile.h"

#include <QLocale>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
const GpsPoint kNoGpsPoint{};
} // namespace

void FillSampleWords(uint16_t* words, size_t count, uint16_t fill)
{
    // The store is filled with 0x0000 or 0xFFFF, whose two bytes are alike: one memset, where an
    // element loop cost the sanitized builds a check per word (most of a record's reset).
    if ((fill & 0xFF) == (fill >> 8))
        std::memset(words, fill & 0xFF, count * sizeof(uint16_t));
    else
        std::fill_n(words, count, fill);
}

// Every slot stays unassigned until a configuration is parsed, and the store starts at its initial
// size with every word marked as no data.
CTvexDoc::CTvexDoc(IPrompt& prompt) : m_Prompt(prompt)
{
    for (int& slot : ChannelSlot)
        slot = -1;
    ResizeStore(kInitialSampleBytes, 0xFFFF);
    UpdateDerivedValues();
}

CTvexDoc::~CTvexDoc() = default;

const char* CTvexDoc::ProgramVersionText()
{
    return TVEX_VERSION_TEXT;
}

// Reads the leading number of the version text and scales it by 100, rounding: "3.25" gives 325. A
// text that does not start with a number gives 0.
int CTvexDoc::ProgramVersionNumber()
{
    char* end = nullptr;
    const char* text = ProgramVersionText();
    double v = std::strtod(text, &end);
    if (end == text)
        return 0;
    return static_cast<int>(v * 100 + 0.5);
}

bool CTvexDoc::LocaleUsesFeet()
{
    return QLocale().measurementSystem() != QLocale::MetricSystem;
}

// ---- store ------------------------------------------------------------------------------

bool CTvexDoc::ResizeStore(uint64_t bytes, uint16_t fill)
{
    // Only the words added by growing are filled; the words kept from before are left as they
    // were, as are all words when the store shrinks.
    const size_t old = Samples.size();
    if (!ResizeStoreUnfilled(bytes))
        return false;
    if (Samples.size() > old)
        FillSampleWords(Samples.data() + old, Samples.size() - old, fill);
    return true;
}

bool CTvexDoc::ResizeStoreUnfilled(uint64_t bytes)
{
    // The limit is in bytes, and SampleCapacity is a 32-bit count of bytes. An odd byte count
    // rounds up to whole words, so 5 bytes take 3 words. A failed allocation returns before
    // SampleCapacity changes.
    if (bytes > m_MaxSampleBytes || bytes > UINT32_MAX)
        return false;
    try {
        Samples.resize(static_cast<size_t>((bytes + 1) / 2));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    SampleCapacity = static_cast<uint32_t>(bytes);
    return true;
}

int CTvexDoc::GetPointCount() const
{
    // Computed in long long so that a large rate times a long window cannot overflow before being
    // capped at INT32_MAX; an empty or inverted window gives 0. A rate of 100 over seconds 0..5
    // gives 500 points.
    long long points = static_cast<long long>(Config.GetSampleRate()) * (static_cast<long long>(EndSecond) - StartSecond);
    return points > 0 ? static_cast<int>(std::min<long long>(points, INT32_MAX)) : 0;
}

uint16_t CTvexDoc::WordAt(int point, int slot) const
{
    if (slot < 0 || point < 0)
        return 0xFFFF;
    // The word of a slot sits at point * channel count + slot. An index at or past the store
    // yields the no-data word instead of a read.
    size_t index = static_cast<size_t>(point) * static_cast<size_t>(Config.GetChannelCount()) + static_cast<size_t>(slot);
    return index < SampleCapacity / 2 ? Samples[index] : 0xFFFF;
}

uint16_t CTvexDoc::GetRawWord(int point, int slotChannel) const
{
    return WordAt(point, GetChannelSlot(slotChannel));
}

// A window larger than its store can only come from a damaged file; shorten it to the seconds
// the store holds so that no reader runs past the samples.
void CTvexDoc::ClipWindowToStore()
{
    if (EndSecond < StartSecond)
        EndSecond = StartSecond;
    // Every length is counted in int seconds: a longer window (a damaged file, where there may
    // be no rate to clip it by below) would overflow each of them.
    if (static_cast<long long>(EndSecond) - StartSecond > INT32_MAX)
        EndSecond = static_cast<int>(StartSecond + static_cast<long long>(INT32_MAX));
    // With 60000 bytes, 3 channels and 100 Hz, the store holds 30000 / 3 / 100 = 100 seconds, so a
    // longer window is cut to 100 seconds past its start. A channel count of 0 counts as 1, and
    // without a rate the window stays as clipped above.
    long long rate = Config.GetSampleRate();
    long long words = std::max(1, Config.GetChannelCount());
    if (rate <= 0)
        return;
    long long fit = static_cast<long long>(SampleCapacity) / 2 / words / rate;
    if (static_cast<long long>(EndSecond) - StartSecond > fit)
        EndSecond = static_cast<int>(std::min<long long>(StartSecond + fit, INT32_MAX));
}

// ---- life cycle -------------------------------------------------------------------------

void CTvexDoc::DeleteContents()
{
    // Calibration, units and axis settings are not touched here; OnNewDocument sets those.
    Config.Clear(true);
    ComputeChannelSlots();
    StartSecond = EndSecond = 0;
    // A store of any other size is released entirely before it is made again, which returns a
    // large record's memory. A store already at the initial size is only overwritten.
    if (SampleCapacity != kInitialSampleBytes) {
        decltype(Samples)().swap(Samples);
        SampleCapacity = 0;
    }
    if (!ResizeStoreUnfilled(kInitialSampleBytes)) {
        // Nothing else to fall back on: keep an empty store; the window stays 0..0.
        SampleCapacity = 0;
    }
    // Every word "no data" (0xFFFF): one pass, as a byte fill, since both bytes are alike.
    if (!Samples.empty())
        std::memset(Samples.data(), 0xFF, Samples.size() * sizeof(Samples[0]));
    FirmwareVersion = SoftwareVersion = SoftwarePlatform = FeatureVersion = RequiredVersion = 0;
    DownloadTime = 0;
    std::vector<GpsPoint>().swap(GpsPoints);
    GpsCount = 0;
    GpsHasSpeed = 1;
    std::vector<uint16_t>().swap(Velocity);
    InfoText.clear();
    InfoText.shrink_to_fit();
    HasInfoText = false;
    UpdateAllViews(nullptr, UPDATE_REFRESH, nullptr);
}

bool CTvexDoc::OnNewDocument()
{
    DeleteContents();
    m_Modified = false;
    UseFeet = LocaleUsesFeet();
    AccAxisMin = -2.0;
    AccAxisMax = 35.0;
    AltAxisMin = UseFeet ? -400.0 : -120.0;
    AltAxisMax = UseFeet ? 7000.0 : 2100.0;
    // The calibration values get defaults here before LoadDefaultCalibration receives their
    // addresses.
    AccSensitivity = 38.0;
    StartAcc = 1.0;
    PressSensitivity = 5.295;
    PressOffset = 143.6;
    LoadDefaultCalibration(&AccSensitivity, &StartAcc, &PressSensitivity, &PressOffset);
    RelativeAltitude = 1;
    StartAltitude = 0.0;
    AvgRawAcc = AvgRawPressure = 0.0;
    UpdateDerivedValues();
    FeatureVersion = RequiredVersion = 0;
    DownloadTime = 0;
    HardwareMajor = HardwareMinor = SerialNumber = 0;
    FirmwareVersion = SoftwareVersion = SoftwarePlatform = 0;
    std::vector<GpsPoint>().swap(GpsPoints);
    GpsCount = 0;
    std::vector<uint16_t>().swap(Velocity);
    InfoText.clear();
    HasInfoText = false;
    GpsTimeZoneBias = 0;
    GpsHasSpeed = 1;
    // DeleteContents has already tried to make the initial store. If that failed, SampleCapacity
    // is 0, so the size is tried once more and the user is told when memory is still short.
    if (SampleCapacity != kInitialSampleBytes && !ResizeStore(kInitialSampleBytes, 0xFFFF)) {
        m_Prompt.Message("Out of memory", "Error", PromptIcon::Exclamation);
        return false;
    }
    return true;
}

bool CTvexDoc::CanCloseFrame()
{
    if (ReceiveWindow != nullptr) {
        m_Prompt.Message("Before closing the application, first stop the receive operation.", "Receive in progress!",
                         PromptIcon::Exclamation);
        return false;
    }
    return true;
}

// ---- views ------------------------------------------------------------------------------

void CTvexDoc::AddView(ITvexView* view)
{
    // A null view and a view already registered are ignored, so each view is told once per update.
    if (view && std::find(m_Views.begin(), m_Views.end(), view) == m_Views.end())
        m_Views.push_back(view);
}

void CTvexDoc::RemoveView(ITvexView* view)
{
    m_Views.erase(std::remove(m_Views.begin(), m_Views.end(), view), m_Views.end());
}

void CTvexDoc::UpdateAllViews(ITvexView* sender, int hint, const CTvexUpdateInfo* info)
{
    // A view may unsubscribe while it is told; walk a copy and skip the ones that left.
    std::vector<ITvexView*> views = m_Views;
    for (ITvexView* view : views)
        if (view != sender && std::find(m_Views.begin(), m_Views.end(), view) != m_Views.end())
            view->OnUpdate(sender, hint, info);
}

// ---- filling from the board -------------------------------------------------------------

void CTvexDoc::ComputeChannelSlots()
{
    // Slots follow channel order among the enabled channels 0..7, and the digital inputs take the
    // slot after the last one. With channels 0 and 2 and the digital inputs enabled, channel 0 is
    // slot 0, channel 2 is slot 1 and the digital word is slot 2.
    int position = 0;
    for (int channel = 0; channel < 8; ++channel)
        ChannelSlot[channel] = Config.GetChannel(channel) ? position++ : -1;
    ChannelSlot[SLOT_DIGITAL] = Config.GetDigitalInputs() ? position : -1;
}

bool CTvexDoc::SetConfiguration(const char* line)
{
    // The store is zeroed and the window emptied before the line is parsed, and the slots are
    // recomputed after it, whether or not the parse succeeds; the parse result is what is
    // returned.
    FillSampleWords(Samples.data(), Samples.size(), 0);
    StartSecond = EndSecond = 0;
    bool ok = Config.ParseMain(line, true);
    ComputeChannelSlots();
    SetModifiedFlag();
    CTvexUpdateInfo info(HINT_CHANNELS);
    UpdateAllViews(nullptr, UPDATE_REFRESH, &info);
    return ok;
}

bool CTvexDoc::ParseIgn(const char* line)
{
    // Each of these parsers marks the document modified whether or not the line was accepted.
    bool ok = Config.ParseIgn(line);
    SetModifiedFlag();
    return ok;
}

bool CTvexDoc::ParseGps(const char* line)
{
    bool ok = Config.ParseGps(line);
    SetModifiedFlag();
    return ok;
}

bool CTvexDoc::ParseXmit(const char* line)
{
    bool ok = Config.ParseXmit(line);
    SetModifiedFlag();
    return ok;
}

bool CTvexDoc::ParseChan(const char* line)
{
    bool ok = Config.ParseChan(line);
    SetModifiedFlag();
    return ok;
}

bool CTvexDoc::ParsePyro(const char* line)
{
    bool ok = Config.ParsePyro(line);
    SetModifiedFlag();
    return ok;
}

bool CTvexDoc::SetCalibration(double pressSensitivity, double pressOffset, double accSensitivity, double startAcc)
{
    // Unchanged values return at once, without marking the document modified or redrawing. The
    // result is true in every case.
    if (pressSensitivity == PressSensitivity && pressOffset == PressOffset && accSensitivity == AccSensitivity &&
        startAcc == StartAcc)
        return true;
    PressSensitivity = pressSensitivity;
    PressOffset = pressOffset;
    AccSensitivity = accSensitivity;
    StartAcc = startAcc;
    UpdateDerivedValues();
    SetModifiedFlag();
    CTvexUpdateInfo info(HINT_DATA);
    UpdateAllViews(nullptr, UPDATE_REFRESH, &info);
    return true;
}

void CTvexDoc::SetFirmwareVersion(int version)
{
    FirmwareVersion = version;
    SetModifiedFlag();
}

void CTvexDoc::SetBoardIdentity(int major, int minor, int serial)
{
    HardwareMajor = major;
    HardwareMinor = minor;
    SerialNumber = serial;
    SetModifiedFlag();
}

void CTvexDoc::ClearSamples()
{
    // Neither notifies the views nor marks the document modified.
    FillSampleWords(Samples.data(), Samples.size(), 0xFFFF);
    ComputeGroundReference();
}

void CTvexDoc::ResetTimeRange(int second)
{
    StartSecond = EndSecond = second;
    SetModifiedFlag();
    CTvexUpdateInfo info(HINT_DATA);
    UpdateAllViews(nullptr, UPDATE_REFRESH, &info);
}

void CTvexDoc::ExtendTo(int second)
{
    // The end never goes before the start, and it may move earlier than the current end, while the
    // store only ever grows. The bytes needed are rate * seconds * channels * 2: 100 Hz, 4
    // channels and 10 seconds past the start need 8000.
    second = std::max(second, StartSecond);
    long long rate = Config.GetSampleRate();
    long long words = Config.GetChannelCount();
    long long needed = rate * (static_cast<long long>(second) - StartSecond) * words * 2;
    if (needed > static_cast<long long>(SampleCapacity)) {
        if (!ResizeStore(static_cast<uint64_t>(needed), 0xFFFF)) {
            m_Prompt.Message("Could not allocate memory for all data. Proceed with caution, the resulting data may be "
                             "incomplete!",
                             "Error", PromptIcon::Exclamation);
            // When the store cannot grow, the end falls back to the last whole second the current
            // store holds, computed as in ClipWindowToStore.
            second = (rate > 0 && words > 0)
                         ? static_cast<int>(static_cast<long long>(SampleCapacity) / 2 / words / rate + StartSecond)
                         : StartSecond;
        }
    }
    if (second != EndSecond) {
        EndSecond = second;
        SetModifiedFlag();
        CTvexUpdateInfo info(HINT_DATA);
        UpdateAllViews(nullptr, UPDATE_REFRESH, &info);
    }
}

void CTvexDoc::StoreSeconds(int second, const uint16_t* words, bool notify, bool redrawAll)
{
    // words must hold one whole second, rate * channel count words, which is placed at its offset
    // from StartSecond.
    long long perSecond = static_cast<long long>(Config.GetSampleRate()) * Config.GetChannelCount();
    long long offset = (static_cast<long long>(second) - StartSecond) * perSecond;
    // A second outside the store is not stored: the caller extends the window first.
    if (words == nullptr || offset < 0 || offset + perSecond > static_cast<long long>(SampleCapacity / 2))
        return;
    std::copy(words, words + perSecond, Samples.begin() + offset);
    if (second == 0)
        ComputeGroundReference();
    // redrawAll takes precedence over notify; with neither set, the views are not told.
    if (redrawAll) {
        CTvexUpdateInfo info(HINT_DATA);
        UpdateAllViews(nullptr, UPDATE_REFRESH, &info);
    } else if (notify) {
        CTvexUpdateInfo info(HINT_SECONDS_ADDED);
        info.Second = second;
        UpdateAllViews(nullptr, UPDATE_REFRESH, &info);
    }
}

bool CTvexDoc::StorePoint(int point, const uint16_t* words, bool checkAltitudeAxis)
{
    long long n = Config.GetChannelCount();
    if (point < 0 || words == nullptr || (static_cast<long long>(point) + 1) * n * 2 > static_cast<long long>(SampleCapacity))
        return false;
    std::copy(words, words + n, Samples.begin() + static_cast<long long>(point) * n);
    SetModifiedFlag();
    // absolute counts points from second 0: at 100 Hz with StartSecond -2, point 200 is absolute
    // point 0, which recomputes the ground reference.
    long long absolute = static_cast<long long>(Config.GetSampleRate()) * StartSecond + point;
    if (absolute == 0)
        ComputeGroundReference();
    bool grew = false;
    if (checkAltitudeAxis && Config.GetChannel(CHANNEL_PRESSURE) && absolute >= 0) {
        double altitude = GetValue(point, CHANNEL_PRESSURE);
        // Each step at least doubles the span; an axis that cannot grow this way (a span of
        // zero or an inverted one) is set to the altitude instead of looping for ever.
        for (int steps = 0; altitude > AltAxisMax && steps < 64; ++steps) {
            double oldMax = AltAxisMax;
            // An axis that spans zero grows on both sides, so -120..2100 becomes -240..4200.
            // Otherwise the maximum moves up by the span, so 0..100 becomes 0..200.
            if (AltAxisMin < 0 && AltAxisMax > 0) {
                AltAxisMin *= 2;
                AltAxisMax *= 2;
            } else {
                AltAxisMax = 2 * AltAxisMax - AltAxisMin;
            }
            // A span of zero, such as 0..0, gives no growth, so the maximum takes the altitude
            // itself.
            if (!(AltAxisMax > oldMax))
                AltAxisMax = altitude;
            grew = true;
        }
    }
    // A grown axis is announced as a display settings change instead of the point-added notice.
    if (grew) {
        UpdateAllViews(nullptr, UPDATE_DISPLAY_SETTINGS, nullptr);
    } else {
        CTvexUpdateInfo info(HINT_POINT_ADDED);
        info.Point = point;
        UpdateAllViews(nullptr, UPDATE_REFRESH, &info);
    }
    return true;
}

void CTvexDoc::ShiftSamples(int dropPoints, int keepPoints, int newStartSecond)
{
    // Moves keepPoints points, starting dropPoints points into the store, to the front of the
    // store. It then marks the rest of the new window as no data and makes newStartSecond the
    // window's start. Both counts are clipped to the store.
    const size_t n = static_cast<size_t>(Config.GetChannelCount());
    const size_t storeWords = SampleCapacity / 2;
    size_t from = static_cast<size_t>(std::max(dropPoints, 0)) * n;
    size_t keep = static_cast<size_t>(std::max(keepPoints, 0)) * n;
    if (from > storeWords)
        from = storeWords;
    keep = std::min(keep, storeWords - from);
    if (keep)
        std::memmove(Samples.data(), Samples.data() + from, keep * sizeof(uint16_t));
    long long windowPoints = static_cast<long long>(Config.GetSampleRate()) * (static_cast<long long>(EndSecond) - newStartSecond);
    long long fillWords = std::max<long long>(0, windowPoints * static_cast<long long>(n) - static_cast<long long>(keep));
    fillWords = std::min<long long>(fillWords, static_cast<long long>(storeWords - keep));
    FillSampleWords(Samples.data() + keep, static_cast<size_t>(fillWords), 0xFFFF);
    StartSecond = newStartSecond;
    int rate = Config.GetSampleRate();
    // The ground reference is recomputed when the kept data reaches second 0. With newStartSecond
    // -2, 100 Hz and 300 points kept, -2 + 3 = 1 is at least 0.
    if (newStartSecond <= 0 && rate > 0 && newStartSecond + keepPoints / rate >= 0)
        ComputeGroundReference();
    CTvexUpdateInfo info(HINT_DATA);
    UpdateAllViews(nullptr, UPDATE_REFRESH, &info);
}

bool CTvexDoc::FinishDownload(long long downloadTime)
{
    // A download that brought no data leaves an empty, unmodified document and returns false.
    if (!HasData()) {
        DeleteContents();
        SetModifiedFlag(false);
        return false;
    }
    DownloadTime = downloadTime;
    SoftwareVersion = ProgramVersionNumber();
    SoftwarePlatform = 1;

    const int rate = Config.GetSampleRate();
    const int total = GetPointCount();
    if (rate > 0 && total > 0) {
        // k goes back from the last point past those IsPointEmpty reports, and the points after it
        // are filled with copies of it. Below firmware 400, the copying starts five points earlier
        // when k is above 5.
        int k = total - 1;
        while (k > 0 && IsPointEmpty(k))
            --k;
        if (k < total - 1) {
            if (FirmwareVersion < 400 && k > 5)
                k -= 5;
            // Enough whole seconds to hold point k itself (points 0..k).
            ExtendTo((k + rate) / rate + StartSecond);
            // The count is read again after ExtendTo. With 100 Hz and k = 250, the window covers
            // three seconds, points 0..299, and points 251..299 get the copies.
            const int n = Config.GetChannelCount();
            const int digital = ChannelSlot[SLOT_DIGITAL];
            const int end = GetPointCount();
            for (int p = k + 1; p < end; ++p) {
                uint16_t* dst = Samples.data() + static_cast<size_t>(p) * n;
                std::copy(Samples.data() + static_cast<size_t>(k) * n, Samples.data() + static_cast<size_t>(k + 1) * n, dst);
                // Bit 15 of the digital word is set in each copy, while point k keeps its own
                // word.
                if (digital >= 0)
                    dst[digital] |= 0x8000;
            }
        }
    }
    ComputeAutoScale(UseFeet, RelativeAltitude, StartAltitude, &AltAxisMin, &AltAxisMax, &AccAxisMin, &AccAxisMax);
    // Velocity is computed only when acceleration was recorded; otherwise any old velocity is
    // freed.
    if (Config.GetChannel(CHANNEL_ACC))
        ComputeVelocity();
    else
        std::vector<uint16_t>().swap(Velocity);
    SetModifiedFlag();
    CTvexUpdateInfo info(HINT_CHANNELS | HINT_DATA);
    UpdateAllViews(nullptr, UPDATE_NEW_FLIGHT, &info);
    return true;
}

bool CTvexDoc::FinishReception(long long downloadTime)
{
    // The axes are rescaled even when nothing was received. Without data the document is left
    // unmodified and without velocity, but its samples are kept; the result tells whether there
    // was data.
    ComputeAutoScale(UseFeet, RelativeAltitude, StartAltitude, &AltAxisMin, &AltAxisMax, &AccAxisMin, &AccAxisMax);
    const bool data = HasData();
    if (!data) {
        SetModifiedFlag(false);
        std::vector<uint16_t>().swap(Velocity);
    } else {
        SetModifiedFlag();
        DownloadTime = downloadTime;
        SoftwareVersion = ProgramVersionNumber();
        SoftwarePlatform = 1;
        RaiseFeatureVersion(310);
        if (Config.GetChannel(CHANNEL_ACC))
            ComputeVelocity();
        else
            std::vector<uint16_t>().swap(Velocity);
    }
    UpdateAllViews(nullptr, UPDATE_NEW_FLIGHT, nullptr);
    return data;
}

// ---- editing ----------------------------------------------------------------------------

void CTvexDoc::RemoveChannel(int channel)
{
    // Drops one channel's word from every point by compacting the store in place. The write index
    // never passes the read index, so each word is read before it can be overwritten. With 3 words
    // per point and slot 1, point 0 keeps words 0 and 2 at 0 and 1, and point 1 keeps words 3 and
    // 5 at 2 and 3.
    if (channel < 0 || channel > SLOT_DIGITAL)
        return;
    const int slot = ChannelSlot[channel];
    if (slot < 0)
        return;
    const size_t n = static_cast<size_t>(Config.GetChannelCount());
    // Only points that lie both in the window and in the store are moved.
    const size_t points = std::min<size_t>(static_cast<size_t>(GetPointCount()), SampleCapacity / 2 / n);
    size_t out = 0;
    for (size_t p = 0; p < points; ++p)
        for (size_t w = 0; w < n; ++w)
            if (w != static_cast<size_t>(slot))
                Samples[out++] = Samples[p * n + w];
    // The configuration and slots change only after the compaction, which ran with the old channel
    // count.
    if (channel == SLOT_DIGITAL)
        Config.SetDigitalInputs(false);
    else
        Config.SetChannel(channel, false);
    ComputeChannelSlots();
    SetModifiedFlag();
    CTvexUpdateInfo info(HINT_CHANNELS | HINT_DATA);
    UpdateAllViews(nullptr, UPDATE_REFRESH, &info);
}

void CTvexDoc::RemoveDigitalInputs()
{
    RemoveChannel(SLOT_DIGITAL);
}

bool CTvexDoc::ClipEndSecond(int second)
{
    // Only shortens: the new end is clamped to the start, and a second at or past the current end
    // changes nothing and returns false. Views receive both the old end and the new one.
    const int end = std::max(second, StartSecond);
    if (end >= EndSecond)
        return false;
    CTvexUpdateInfo info(HINT_CLIPPED);
    info.OldEndSecond = EndSecond;
    info.NewEndSecond = end;
    EndSecond = end;
    SetModifiedFlag();
    UpdateAllViews(nullptr, UPDATE_REFRESH, &info);
    return true;
}

// ---- GPS track --------------------------------------------------------------------------

bool CTvexDoc::AllocateGpsPoints(int n)
{
    // The new track is built aside and swapped in only on success, so a failed allocation keeps
    // the old one; on success the count of used points restarts at 0.
    if (n < 0 || n > m_MaxGpsPoints)
        return false;
    std::vector<GpsPoint> points;
    try {
        points.assign(static_cast<size_t>(n), GpsPoint{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    GpsPoints.swap(points);
    GpsCount = 0;
    return true;
}

bool CTvexDoc::GrowGpsPoints(int n)
{
    // Only grows the capacity, keeping the points and the count.
    if (n <= GetGpsCapacity())
        return true;
    try {
        GpsPoints.resize(static_cast<size_t>(n), GpsPoint{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CTvexDoc::TruncateGpsPoints(int n)
{
    // 0 frees the track entirely. A smaller positive value only lowers the count in use and keeps
    // the capacity, and any other value is ignored.
    if (n == 0) {
        std::vector<GpsPoint>().swap(GpsPoints);
        GpsCount = 0;
    } else if (n > 0 && n < GpsCount) {
        GpsCount = n;
    }
}

void CTvexDoc::SetGpsPoint(int i, const GpsPoint& point)
{
    // Any index within the capacity is accepted, and the count grows to cover it, so points
    // skipped over stay blank. Views are told, but the document is not marked modified.
    if (i < 0 || i >= GetGpsCapacity())
        return;
    GpsPoints[static_cast<size_t>(i)] = point;
    if (i >= GpsCount)
        GpsCount = i + 1;
    CTvexUpdateInfo info(HINT_GPS_POINT);
    info.GpsIndex = i;
    UpdateAllViews(nullptr, UPDATE_REFRESH, &info);
}

GpsPoint* CTvexDoc::GetGpsPoint(int i)
{
    if (GpsPoints.empty()) {
        // No track: hand out a blank point rather than an address outside any array.
        static GpsPoint blank;
        // The blank is reset on each call, so a change made through an earlier pointer does not
        // carry over.
        blank = kNoGpsPoint;
        return &blank;
    }
    // An index outside the capacity falls back to point 0.
    if (i < 0 || i >= GetGpsCapacity())
        i = 0;
    return &GpsPoints[static_cast<size_t>(i)];
}

void CTvexDoc::DeleteGpsPoints(int first, int count)
{
    if (GpsCount <= 0)
        return;
    // first is clamped into 0..count-1, and count is cut to the points after first: with 10
    // points, first 8 and count 5, points 8 and 9 go. The remaining points move down, and the
    // freed tail is reset to blank points.
    if (first >= GpsCount)
        first = GpsCount - 1;
    if (first < 0)
        first = 0;
    count = std::min(count, GpsCount - first);
    if (count < 1)
        return;
    std::copy(GpsPoints.begin() + first + count, GpsPoints.begin() + GpsCount, GpsPoints.begin() + first);
    std::fill(GpsPoints.begin() + GpsCount - count, GpsPoints.begin() + GpsCount, GpsPoint{});
    GpsCount -= count;
    SetModifiedFlag();
    CTvexUpdateInfo info(HINT_GPS);
    UpdateAllViews(nullptr, UPDATE_REFRESH, &info);
}

// ---- info text --------------------------------------------------------------------------

void CTvexDoc::SetInfoText(const char* text, ITvexView* sender)
{
    // A failed copy leaves no info text and tells the user. In either case the document is marked
    // modified and every view but sender is told.
    try {
        InfoText = text ? text : "";
        HasInfoText = true;
        RaiseFeatureVersion(320);
    } catch (const std::bad_alloc&) {
        InfoText.clear();
        HasInfoText = false;
        m_Prompt.Message("Could not allocate memory for the info text", "Error", PromptIcon::Stop);
    }
    SetModifiedFlag();
    CTvexUpdateInfo info(HINT_INFO);
    UpdateAllViews(sender, UPDATE_REFRESH, &info);
}

void CTvexDoc::RaiseFeatureVersion(int atLeast)
{
    FeatureVersion = std::max(FeatureVersion, atLeast);
}

void CTvexDoc::GetPressureCalibration(double* sensitivity, double* offset) const
{
    if (sensitivity)
        *sensitivity = PressSensitivity;
    if (offset)
        *offset = PressOffset;
}
