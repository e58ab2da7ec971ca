#include "gps/GpsRequest.h"

#include "record/Executor.h"

void CPolledGpsTimer::StartTimer(unsigned periodMs)
{
    m_Running = true;
    m_Period = periodMs;
    m_Next = TickCount() + periodMs;
}

bool CPolledGpsTimer::Due()
{
    if (!m_Running)
        return false;
    const unsigned long now = TickCount();
    if (static_cast<long>(now - m_Next) < 0)
        return false;
    m_Next = now + m_Period;
    return true;
}

void CGpsRequest::Send(IGpsLink& link, std::span<const uint8_t> request, uint8_t replyId)
{
    m_Request.assign(request.begin(), request.end());
    m_Expected = replyId;
    m_Retries = 0;
    m_Timer.StartTimer(m_Period);
    link.SendGpsMessage(m_Request);
}

CGpsRequest::Reply CGpsRequest::Match(IGpsLink& link, std::span<const uint8_t> payload,
                                      const std::function<bool(std::span<const uint8_t>)>& belongs)
{
    if (payload.empty() || m_Expected <= 0 || payload[0] != m_Expected) {
        link.PostGpsLog(5, payload.empty() ? 0 : payload[0]);
        return Reply::Other;
    }
    // A late duplicate of an earlier reply carries the same id; taking it as the reply would
    // stop the timer while the real one is still to come, and the operation would wait for ever.
    if (belongs && !belongs(payload))
        return Reply::Refused;
    Stop();
    link.PostGpsLog(6, payload[0]);
    return Reply::Expected;
}

bool CGpsRequest::OnTimer(IGpsLink& link)
{
    link.PostGpsLog(10, 0);
    ++m_Retries;
    if (m_Retries >= kSendings) {
        Stop();
        return false;
    }
    link.SendGpsMessage(m_Request);
    return true;
}

void CGpsRequest::Stop()
{
    m_Timer.StopTimer();
    m_Expected = 0;
}
