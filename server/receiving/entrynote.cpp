/*
 * Works out how much of an entry's item went into the item's own stock position. It rebuilds the
 * receipt's invoice and item from the entry, adds up the recorded F, A and S quantities, and lets
 * legsOf split them into stock movements as for a receipt. Only legs whose position equals the
 * item's place at the receiving branch are summed; legs to other positions are left out, and with
 * no matching leg the result is 0.
 */
#include "server/entrynote.h"

#include "server/receiptdecision.h"

namespace server {

qint64 receivedIntoPlace(const EntryNote &entry, const EntryNoteItem &item)
{
    ReceiptInvoice invoice;
    invoice.branch = entry.branch;
    invoice.entry = entry.invoiceEntry;
    invoice.receiving = entry.receiving;
    ReceiptItem counted;
    counted.sequence = item.sequence;
    counted.product = item.product;
    counted.quantity = item.sent;
    counted.warehouse = item.warehouse;
    counted.location = item.location;
    counted.lot = item.lot;
    counted.subLot = item.subLot;
    for (const EntryNoteLine &line : item.lines) {
        if (line.reason == QLatin1String("F"))
            counted.shortQuantity += line.quantity;
        else if (line.reason == QLatin1String("A"))
            counted.damagedQuantity += line.quantity;
        else if (line.reason == QLatin1String("S"))
            counted.overQuantity += line.quantity;
    }
    const StockKey place{entry.receiving, item.warehouse, item.location, item.product, item.lot, item.subLot};
    qint64 received = 0;
    for (const StockLeg &leg : legsOf(invoice, counted)) {
        if (leg.position == place)
            received += leg.quantity;
    }
    return received;
}

} // namespace server
