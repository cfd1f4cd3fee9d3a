// Filter texts on a record set of the invoice list: a text either applies
// or throws records::Error, leaving the filter off; nothing else.

#include "records/error.h"
#include "records/layouts.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <cstdint>
#include <cstdlib>

namespace {

QByteArray someInvoices()
{
    records::Packet p;
    p.fields = records::layouts::cdsNotas().fields;
    for (int r = 0; r < 8; ++r) {
        QVariantList row;
        for (const auto &f : p.fields)
            row << (f.kind == records::FieldKind::Text ? QVariant(QStringLiteral("%1").arg(r % 3))
                                                       : QVariant(45658.0 + r));
        p.rows << row;
    }
    return records::encodePacket(p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray invoices = someInvoices();
    records::RecordSet set(records::layouts::cdsNotas());
    QString error;
    if (!set.loadPacket(invoices, &error))
        std::abort();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        set.setFilter(text);
        set.setFiltered(true);
        set.first();
        while (!set.eof())
            set.next();
    } catch (const records::Error &) {
        if (set.filtered())
            std::abort();   // a refused filter leaves the filter off
    }
    return 0;
}
