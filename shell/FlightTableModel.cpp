/*
 * Presents the record's points as a read-only table with one row per point: a time column, then
 * one column per enabled channel, velocity when the record has it, and the digital inputs word.
 * Reload rebuilds the column list inside a model reset. data and headerData map each view column
 * through that list and format values only when asked.
 */
#include "shell/FlightTableModel.h"

#include "record/TvexDoc.h"

CFlightTableModel::CFlightTableModel(CTvexDoc& doc, QObject* parent) : QAbstractTableModel(parent), m_Doc(doc)
{
    Reload();
}

void CFlightTableModel::Reload()
{
    // The reset makes attached views drop their cached rows and columns, because both the column
    // list and the point count may change.
    beginResetModel();
    m_Columns.clear();
    // Column order is the enabled channels from 0 up to the pressure channel, then velocity, then
    // the inputs word.
    for (int c = 0; c <= CHANNEL_PRESSURE; ++c)
        if (m_Doc.GetConfig().GetChannel(c))
            m_Columns.push_back(c);
    if (m_Doc.HasVelocity())
        m_Columns.push_back(CHANNEL_VELOCITY);
    if (m_Doc.GetConfig().GetDigitalInputs())
        m_Columns.push_back(COLUMN_DIGITAL);
    endResetModel();
}

int CFlightTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_Doc.GetPointCount();
}

int CFlightTableModel::columnCount(const QModelIndex& parent) const
{
    // The extra column is the time column at index 0, so view column c reads m_Columns[c - 1].
    return parent.isValid() ? 0 : static_cast<int>(m_Columns.size()) + 1;
}

QVariant CFlightTableModel::data(const QModelIndex& index, int role) const
{
    // Right alignment is answered for every index and row, before any validity check.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_Doc.GetPointCount())
        return {};
    const int point = index.row();
    if (index.column() == 0) {
        const int rate = m_Doc.GetSampleRate();
        // With rate 100 and start second 2.5, point 150 shows 4.000. A rate of zero or less shows
        // 0.000 on every row.
        const double t = rate > 0 ? m_Doc.GetStartSecond() + static_cast<double>(point) / rate : 0.0;
        return QString::number(t, 'f', 3);
    }
    const int channel = m_Columns[static_cast<size_t>(index.column() - 1)];
    if (channel == COLUMN_DIGITAL)
        return QStringLiteral("%1").arg(m_Doc.GetRawWord(point, SLOT_DIGITAL), 4, 16, QLatin1Char('0')).toUpper();
    // An empty point shows a dash in every measured column, but velocity is still read and shown
    // for it.
    if (m_Doc.IsPointEmpty(point) && channel != CHANNEL_VELOCITY)
        return QStringLiteral("-");
    const double v = m_Doc.GetValue(point, channel);
    // Altitude and velocity get one decimal, acceleration and ADC volts get three.
    return QString::number(v, 'f', channel == CHANNEL_PRESSURE || channel == CHANNEL_VELOCITY ? 1 : 3);
}

QVariant CFlightTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Row headers are the zero-based point numbers.
    if (orientation == Qt::Vertical)
        return section;
    if (section == 0)
        return QStringLiteral("Time [s]");
    if (section - 1 >= static_cast<int>(m_Columns.size()))
        return {};
    const int channel = m_Columns[static_cast<size_t>(section - 1)];
    const QString unit = QString::fromLatin1(m_Doc.GetAltitudeUnit());
    switch (channel) {
    case CHANNEL_ACC: return QStringLiteral("Acceleration [G]");
    case CHANNEL_PRESSURE: return QStringLiteral("Altitude [%1]").arg(unit);
    case CHANNEL_VELOCITY: return QStringLiteral("Velocity [%1/s]").arg(unit);
    case COLUMN_DIGITAL: return QStringLiteral("Inputs");
    default: return QStringLiteral("ADC%1 [V]").arg(channel);
    }
}
