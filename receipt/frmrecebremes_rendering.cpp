// Marker and status cells of the grids drawn as pictures.

#include "receipt/frmrecebremes.h"

#include "host/bitmap.h"
#include "host/canvas.h"
#include "host/colors.h"

#include "records/codes.h"
#include "records/fieldnames.h"

namespace {

// Picture offsets from the cell's left edge.
constexpr int markerOffset = 1;
constexpr int statusOffset = 8;

// Covers the cell (and the letter the grid wrote) with the brush, then
// copies the picture 1:1 at the cell's top, olive taken for transparent.
// The copy is as high as the cell; BrushCopy reads no row below the
// picture's own, so a taller cell keeps the brush there.
void drawPicture(host::Canvas &canvas, const QRect &cell, const host::Bitmap &work, int offset)
{
    canvas.FillRect(cell);
    const int width = work.Width();
    const int height = cell.height();
    canvas.BrushCopy(QRect(cell.left() + offset, cell.top(), width, height), work,
                     QRect(0, 0, width, height), host::clOlive);
}

} // namespace

void TfrmRecebRemes::dbgNotasDrawColumnCell(QObject *Sender, const QRect &Rect, int DataCol,
                                            host::GridColumn *Column, host::GridDrawState State)
{
    Q_UNUSED(DataCol)
    Q_UNUSED(State)
    auto *grid = qobject_cast<host::DataGrid *>(Sender);
    if (!grid || cdsNotas->isEmpty())
        return;

    const QString name = Column->FieldName();
    if (name == records::fields::IDMARCADO) {
        host::Bitmap work;
        // The painted row's value: the grid points the field at it.
        const QString marker = Column->Field().asString();
        if (marker == records::marker::NotMarked)
            work.Assign(*imgUncheck);
        else if (marker == records::marker::Marked)
            work.Assign(*imgCheck);
        else
            work.Assign(*imgDescheck);
        drawPicture(grid->canvas(), Rect, work, markerOffset);
    }
    if (name == records::fields::STATUS) {
        host::Bitmap work;
        const QString status = Column->Field().asString();
        if (status == records::invoiceStatus::ItemWithoutProfile
            || status == records::invoiceStatus::SeriesNotRegistered)
            work.Assign(*imgModelo);
        else if (status == records::invoiceStatus::IrregularStock)
            work.Assign(*imgVermelho);
        else if (status == records::invoiceStatus::Generated)
            work.Assign(*imgVerde);
        drawPicture(grid->canvas(), Rect, work, statusOffset);
    }
}

void TfrmRecebRemes::dbgItensDrawColumnCell(QObject *Sender, const QRect &Rect, int DataCol,
                                            host::GridColumn *Column, host::GridDrawState State)
{
    Q_UNUSED(DataCol)
    Q_UNUSED(State)
    auto *grid = qobject_cast<host::DataGrid *>(Sender);
    // As filtered: the items of the current invoice.
    if (!grid || cdsItemProduto->isEmpty())
        return;

    if (Column->FieldName() == records::fields::STATUS) {
        host::Bitmap work;
        const QString status = Column->Field().asString();
        if (status == records::itemStatus::NoValidProfile)
            work.Assign(*imgVermelho);
        else if (status == records::itemStatus::Generated)
            work.Assign(receivedWithDiscrepancy(
                            cdsItemProduto->fieldByName(records::fields::CDFILIAL).asString(),
                            cdsItemProduto->fieldByName(records::fields::NRLANCTONF).asString(),
                            cdsItemProduto->fieldByName(records::fields::NRSEQITPROD).asString())
                            ? *imgDivergencia
                            : *imgVerde);
        drawPicture(grid->canvas(), Rect, work, statusOffset);
    } else {
        drawCountingMark(grid, Rect, Column, State);
    }
}
