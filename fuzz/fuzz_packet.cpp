// Packet bytes from a peer, decoded into each layout: the generic decoder,
// a record set of the layout, the shape check and the key reader must all end
// with a verdict, never a fault; and a packet the record set takes must
// come out of it as a packet it takes again.

#include "records/error.h"
#include "records/layouts.h"
#include "records/packet.h"
#include "records/packetcheck.h"
#include "records/recordset.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    using Layout = const records::Layout &(*)();
    static const Layout layouts[] = {records::layouts::cdsNotas,    records::layouts::cdsItemProduto,
                                     records::layouts::cdsNotasAux, records::layouts::cdsItensAux,
                                     records::layouts::cdsNotasOk,  records::layouts::cdsSemVige,
                                     records::layouts::cdsIrrEsto};
    const records::Layout &layout = layouts[data[0] % std::size(layouts)]();
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    QString error;
    records::Packet packet;
    records::decodePacket(bytes, &packet, &error);
    records::checkPacketShape(bytes, layout, 1000, &error);
    QStringList cells;
    records::readTextCells(bytes, layout, {layout.fields.first().name}, &cells, &error);

    records::RecordSet set(layout);
    if (set.loadPacket(bytes, &error)) {
        const QByteArray again = set.data();
        records::RecordSet copy(layout);
        if (!copy.loadPacket(again, &error))
            std::abort();   // what a set wrote, a set of its layout must take back
    }
    return 0;
}
