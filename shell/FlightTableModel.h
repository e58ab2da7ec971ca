#pragma once
// The points of the flight as a table: time, then each recorded channel in physical units and
// the digital inputs. Rows are computed when the view asks for them, so a flight of millions
// of points costs nothing until it is scrolled.

#include <QAbstractTableModel>

#include <vector>

class CTvexDoc;

class CFlightTableModel : public QAbstractTableModel {
public:
    explicit CFlightTableModel(CTvexDoc& doc, QObject* parent = nullptr);

    // Call after the record changed as a whole.
    void Reload();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    enum : int { COLUMN_DIGITAL = 100 };
    CTvexDoc& m_Doc;
    std::vector<int> m_Columns; // channel numbers, COLUMN_DIGITAL for the inputs word
};
