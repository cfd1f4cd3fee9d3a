// Invoice marking by click, title click and space bar, and the grids'
// keyboard commands.

#include "receipt/frmrecebremes.h"

#include "host/guards.h"
#include "host/screen.h"

#include "records/codes.h"
#include "records/fieldnames.h"

namespace {

// The name of the field of the column holding the grid's current cell.
QString selectedFieldName(const host::DataGrid *grid)
{
    const records::Field selected = grid->SelectedField();
    return selected.isValid() ? selected.fieldName() : QString();
}

constexpr quint16 vkL = 'L'; // letters are their upper-case ASCII code

} // namespace

void TfrmRecebRemes::dbgNotasCellClick(host::GridColumn *Column)
{
    if (cdsNotas->isEmpty())
        return;
    if (selectedFieldName(dbgNotas) != records::fields::IDMARCADO)
        return;
    records::RecordSet *invoices = dbgNotas->dataSource()->dataSet();
    records::Field marker = invoices->fieldByName(records::fields::IDMARCADO);
    if (marker.value() == QVariant(records::marker::Generated))
        return;

    // Resumed on every way out, a failed post included.
    host::ControlsGuard suspended(*cdsNotas);
    cdsNotas->edit();
    if (marker.value() == QVariant(records::marker::NotMarked))
        marker.setValue(records::marker::Marked);
    else
        marker.setValue(records::marker::NotMarked);
    cdsNotas->post();
    suspended.resume();
}

void TfrmRecebRemes::dbgNotasTitleClick(host::GridColumn *Column)
{
    // The hourglass comes first, whatever the column; the default cursor
    // comes back on every way out.
    const host::CursorGuard hourglass(host::crHourGlass, host::crDefault);
    if (!Column || Column->FieldName() != records::fields::IDMARCADO || cdsNotas->isEmpty())
        return;

    // The item list is held too: the item filter rewrites it at every move,
    // and its grid would otherwise refresh at each of them for one picture
    // at the end. The filter still runs at every move.
    host::ControlsGuard suspended({cdsNotas, cdsItemProduto});
    try {
        records::Field marker = cdsNotas->fieldByName(records::fields::IDMARCADO);
        const QString target = marker.asString() == records::marker::Marked
                                   ? records::marker::NotMarked
                                   : records::marker::Marked;
        // A changed invoice is not moved from: the next turn reads it again,
        // finds the target and moves on. Every move runs the item filter.
        cdsNotas->first();
        while (!cdsNotas->eof()) {
            const QString current = marker.asString();
            if (current == records::marker::Generated) {
                cdsNotas->next();
            } else if (current == target) {
                cdsNotas->next();
            } else {
                cdsNotas->edit();
                marker.setAsString(target);
                cdsNotas->post();
            }
        }
        suspended.resume();
    } catch (...) {
        // Invoices already changed keep their marker. The failure goes on as
        // it came; one met while putting things back is dropped for it.
        host::SetScreenCursor(host::crDefault);
        try {
            cdsNotas->first();
        } catch (...) {
        }
        try {
            suspended.resume();
        } catch (...) {
        }
        throw;
    }
}

void TfrmRecebRemes::dbgNotasKeyDown(QObject *Sender, quint16 &Key, host::ShiftState Shift)
{
    const bool ctrl = Shift.testFlag(host::ShiftKey::Ctrl);
    if (Sender == dbgNotas && Key == host::vk::Space
        && selectedFieldName(dbgNotas) == records::fields::IDMARCADO) {
        if (ctrl)
            dbgNotasTitleClick(
                dbgNotas->column(host::ColumnIndexOf(dbgNotas, records::fields::IDMARCADO)));
        else
            dbgNotasCellClick(dbgNotas->column(0));
    }
    if (ctrl) {
        if (Key == host::vk::Delete)
            Key = 0; // the grid would delete the current row
        else if (Key == host::vk::Menu || Key == vkL)
            Filtro();
    }
}
