#pragma once

#include "server/decimal.h"
#include "server/getnotasquery.h"
#include "server/oledate.h"

namespace server {

// Writes one row of a packet by its plan from a backend's current row.
// `Row` gives, by statement column: isNull(c), int64(c), date(c) (as
// sqlDate() reads the driver's value) and text(out, c), which writes the
// text cell as the Qt driver would have read it (a NULL text is empty).
template <class Row>
inline void writePlannedRow(PacketStream &out, const QList<CellPlan> &plan, Row &row, const ProductCells *product)
{
    out.beginRow();
    for (const CellPlan &cell : plan) {
        switch (cell.source) {
        case CellPlan::Column:
            switch (cell.kind) {
            case records::FieldKind::Text:
                row.text(out, cell.column);
                break;
            case records::FieldKind::Float:
                if (row.isNull(cell.column))
                    out.null();
                else
                    out.number(doubleFromUnits(row.int64(cell.column), cell.scale));
                break;
            case records::FieldKind::DateTime: {
                const QDate d = row.date(cell.column);
                if (d.isValid())
                    out.number(oleFromDate(d));
                else
                    out.null();
                break;
            }
            }
            break;
        case CellPlan::Constant:
            out.raw(cell.constant);
            break;
        case CellPlan::ProductTree:
            out.raw(product->tree);
            break;
        case CellPlan::ProductName:
            out.raw(product->name);
            break;
        case CellPlan::Null:
            out.null();
            break;
        }
    }
}

} // namespace server
