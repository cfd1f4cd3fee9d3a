/*
 * Reads one XML file in a single pass as either an invoice or an event about one, and then checks
 * that an invoice agrees with itself. read() walks the stream and counts the depth; inside infNFe
 * it passes each start tag to startDocumentElement(), which picks the wanted leaves by depth and
 * section. The checks on version, key, protocol and items wait for the end of the stream, because
 * the parts they compare stand in different places. Amounts go through exactUnits() and become
 * whole cents or thousandths without rounding.
 */
#include "server/nfereader.h"

#include "records/checkdigits.h"

#include <QXmlStreamReader>

namespace server {

namespace {

const QString nfeNamespace = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// The date of an ISO date-time as the issuer wrote it (its own local day).
QDate dayOf(const QString &text)
{
    // The offset after the first ten characters is dropped, not applied: 23:30 at -03:00 stays on
    // that day, although it is already the next one in UTC.
    return QDate::fromString(text.left(10), Qt::ISODate);
}

// Serves one read(), as the stream and the flags are not reset. m_section, m_inProd, m_inLot and
// m_inTotals remember where the walk stands between tags.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_xml(bytes) {}
    bool read(NfeFile *file, QString *reason);

private:
    enum class Section { None, Ide, Emit, Dest, Det, Total, Other };

    bool startDocumentElement(QStringView name, int depth, NfeDocument &d, QString *reason);
    bool amount(const char *field, const QString &text, int scale, qint64 *units, QString *reason)
    {
        if (exactUnits(text, scale, units))
            return true;
        // m_item is set only between a det's start and end, so it also tells whether the message
        // should name an item.
        const QString name = m_item ? QStringLiteral("item %1: %2").arg(m_item->number).arg(QLatin1String(field))
                                    : QString::fromLatin1(field);
        *reason = scale == 3 ? QStringLiteral("%1 \"%2\" is not a quantity exact in thousandths").arg(name, text.left(30))
                             : QStringLiteral("%1 \"%2\" is not a value exact in cents").arg(name, text.left(30));
        return false;
    }
    // Leaves the stream on the leaf's end tag, so the main loop does not meet that tag and read()
    // has to correct the depth for it. A child element inside the leaf is a stream error, which
    // makes the file fail.
    QString leafText() { return m_xml.readElementText().trimmed(); }

    QXmlStreamReader m_xml;
    int m_infDepth = 0;           // depth of infNFe while inside it
    bool m_infSeen = false;
    Section m_section = Section::None;
    bool m_inProd = false, m_inLot = false, m_inTotals = false;
    // Points into the document's item list. Appending may move the items, so it is set again after
    // each append.
    NfeItem *m_item = nullptr;
};

// Inside infNFe: the leaves the import needs, each read whole where it
// starts; everything else passes by.
bool Reader::startDocumentElement(QStringView name, int depth, NfeDocument &d, QString *reason)
{
    // Depth counted from infNFe, so the same numbers hold for a bare NFe and one in an envelope:
    // cProd is at depth 5 or 6 of the file, but at 3 here, under det and prod.
    const int rel = depth - m_infDepth;
    if (rel == 1) {
        m_section = name == u"ide" ? Section::Ide : name == u"emit" ? Section::Emit : name == u"dest" ? Section::Dest
                  : name == u"det" ? Section::Det : name == u"total" ? Section::Total : Section::Other;
        if (m_section == Section::Det) {
            NfeItem item;
            bool ok = false;
            item.number = m_xml.attributes().value(QLatin1String("nItem")).toInt(&ok);
            if (!ok || item.number < 1 || item.number > 990) {
                *reason = QStringLiteral("an item's nItem \"%1\" is not from 1 to 990")
                              .arg(m_xml.attributes().value(QLatin1String("nItem")).toString().left(10));
                return false;
            }
            d.items.append(item);
            m_item = &d.items.last();
        }
        return true;
    }
    switch (m_section) {
    case Section::Ide:
        if (rel != 2)
            return true;
        if (name == u"mod") {
            d.model = leafText();
        } else if (name == u"serie") {
            d.series = leafText();
        } else if (name == u"nNF") {
            d.number = leafText();
        } else if (name == u"dhEmi" || name == u"dhSaiEnt") {
            const bool issue = name == u"dhEmi";
            const QString text = leafText();
            const QDate day = dayOf(text);
            if (!day.isValid()) {
                *reason = QStringLiteral("%1 \"%2\" is not a date and time").arg(issue ? "dhEmi" : "dhSaiEnt", text.left(30));
                return false;
            }
            (issue ? d.issue : d.exit) = day;
        }
        return true;
    case Section::Emit:
    case Section::Dest:
        if (rel == 2 && name == u"CNPJ")
            (m_section == Section::Emit ? d.emitterCnpj : d.recipientCnpj) = leafText();
        return true;
    case Section::Det:
        if (rel == 2) {
            // Only prod opens the deeper levels, so a leaf of the same name elsewhere in det is
            // not taken.
            m_inProd = name == u"prod";
            return true;
        }
        if (!m_inProd)
            return true;
        if (rel == 3) {
            if (name == u"cProd") {
                m_item->code = leafText();
            } else if (name == u"cEAN") {
                const QString gtin = leafText();
                m_item->gtin = gtin == QLatin1String("SEM GTIN") ? QString() : gtin;
            } else if (name == u"CFOP") {
                m_item->cfop = leafText();
            } else if (name == u"qCom") {
                return amount("qCom", leafText(), 3, &m_item->quantity, reason);
            } else if (name == u"vUnCom") {
                // A unit price that is not exact in cents is refused here: 3.3300 passes, 3.335
                // does not.
                return amount("vUnCom", leafText(), 2, &m_item->unitValue, reason);
            } else if (name == u"vProd") {
                return amount("vProd", leafText(), 2, &m_item->total, reason);
            } else if (name == u"vDesc") {
                return amount("vDesc", leafText(), 2, &m_item->discount, reason);
            } else if (name == u"indTot") {
                m_item->counted = leafText() != QLatin1String("0");
            } else if (name == u"rastro" || name == u"med") {
                // Every rastro or med counts, but one lot and one expiry are kept, so a later one
                // can overwrite an earlier; the importer turns down an item with more than one.
                m_inLot = true;
                ++m_item->lots;
            }
            return true;
        }
        if (rel == 4 && m_inLot) {
            if (name == u"nLote") {
                m_item->lot = leafText();
            } else if (name == u"dVal") {
                const QString text = leafText();
                m_item->expiry = QDate::fromString(text, Qt::ISODate);
                if (!m_item->expiry.isValid()) {
                    *reason = QStringLiteral("item %1: dVal \"%2\" is not a date").arg(m_item->number).arg(text.left(30));
                    return false;
                }
            }
        }
        return true;
    case Section::Total:
        if (rel == 2) {
            m_inTotals = name == u"ICMSTot";
            return true;
        }
        if (rel != 3 || !m_inTotals)
            return true;
        if (name == u"vProd")
            return amount("vProd of the totals", leafText(), 2, &d.totals.products, reason);
        if (name == u"vDesc")
            return amount("vDesc of the totals", leafText(), 2, &d.totals.discount, reason);
        if (name == u"vNF")
            return amount("vNF", leafText(), 2, &d.totals.invoice, reason);
        if (name == u"vST" || name == u"vFCPST" || name == u"vFrete" || name == u"vSeg" || name == u"vOutro"
            || name == u"vII" || name == u"vIPI" || name == u"vIPIDevol") {
            qint64 units = 0;
            // The name is a view into the parser and leafText() moves the parser on, so the
            // message needs its own copy.
            const QByteArray field = name.toLatin1();
            if (!amount(field.constData(), leafText(), 2, &units, reason))
                return false;
            // Freight of 10.00 and insurance of 2.50 give 1250 here, which the importer adds to
            // vProd less vDesc to check vNF.
            d.totals.additions += units;
        }
        return true;
    case Section::None:
    case Section::Other:
        return true;
    }
    return true;
}

bool Reader::read(NfeFile *file, QString *reason)
{
    *file = {};
    NfeDocument &d = file->document;
    int depth = 0;
    QString second;              // the root's child being read
    bool inEvent = false, inReply = false;
    QString eventType, eventKey, eventStatus;
    while (!m_xml.atEnd()) {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Each end tag the loop meets takes one off again. Where a leaf's text is read whole,
            // its end tag is already consumed and the code takes the one off by hand; missing that
            // would shift every later element by a level.
            ++depth;
            const QStringView name = m_xml.name();
            if (depth == 1) {
                if (m_xml.namespaceUri() != nfeNamespace) {
                    *reason = QStringLiteral("not an NF-e: the root element <%1> is not of the NF-e namespace")
                                  .arg(name.left(40));
                    return false;
                }
                // The kind is provisional: an event becomes a cancellation only after the whole
                // file is read. A bare evento is itself the event, so inEvent is set here and not
                // at a child.
                if (name == u"procEventoNFe" || name == u"evento") {
                    file->kind = NfeFile::Kind::OtherEvent;
                    inEvent = name == u"evento";
                } else if (name == u"nfeProc") {
                    d.inEnvelope = true;
                } else if (name != u"NFe") {
                    *reason = QStringLiteral("not an NF-e: the root element is <%1>, not <nfeProc> or <NFe>").arg(name.left(40));
                    return false;
                }
                continue;
            }
            if (depth == 2)
                second = name.toString();
            if (file->kind != NfeFile::Kind::Document) {
                // Events: the event's chNFe and tpEvento, the reply's cStat.
                if (depth == 2) {
                    // inEvent stays set once seen, while inReply follows the current child of the
                    // root, so the key and type are not taken from the reply.
                    inEvent = inEvent || name == u"evento";
                    inReply = name == u"retEvento";
                }
                if (inEvent && !inReply && (name == u"chNFe" || name == u"tpEvento")) {
                    (name == u"chNFe" ? eventKey : eventType) = m_xml.readElementText().trimmed();
                    --depth;
                } else if (inReply && name == u"cStat") {
                    eventStatus = m_xml.readElementText().trimmed();
                    --depth;
                }
                continue;
            }
            if (m_infDepth > 0) {
                if (!startDocumentElement(name, depth, d, reason))
                    return false;
                // A leaf read whole stands on its end already.
                if (m_xml.tokenType() == QXmlStreamReader::EndElement)
                    --depth;
                continue;
            }
            // The first infNFe counts, and only directly below the root or below NFe in an
            // envelope.
            if (!m_infSeen && name == u"infNFe" && (depth == 2 || (depth == 3 && d.inEnvelope && second == u"NFe"))) {
                m_infDepth = depth;
                m_infSeen = true;
                d.version = m_xml.attributes().value(QLatin1String("versao")).toString();
                const QStringView id = m_xml.attributes().value(QLatin1String("Id"));
                d.key = (id.startsWith(u"NFe") ? id.mid(3) : id).toString();
            } else if (d.inEnvelope && depth == 4 && second == u"protNFe") {
                // The path here is nfeProc, protNFe, infProt, leaf, hence depth 4. For other
                // leaves the loop goes on and meets their end tags itself.
                if (name == u"chNFe")
                    d.protocolKey = m_xml.readElementText().trimmed();
                else if (name == u"cStat")
                    d.protocolStatus = m_xml.readElementText().trimmed();
                else if (name == u"xMotivo")
                    d.protocolReason = m_xml.readElementText().trimmed();
                else
                    continue;
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (m_infDepth > 0) {
                const int rel = depth - m_infDepth;
                if (rel == 0) {
                    m_infDepth = 0;
                } else if (rel == 1) {
                    m_section = Section::None;
                    m_item = nullptr;
                } else if (rel == 2) {
                    m_inProd = false;
                    m_inTotals = false;
                } else if (rel == 3) {
                    m_inLot = false;
                }
            }
            if (depth == 2 && file->kind != NfeFile::Kind::Document)
                inReply = false;
            --depth;
        }
    }
    if (m_xml.hasError()) {
        *reason = QStringLiteral("not well-formed XML (line %1, column %2: %3)")
                      .arg(m_xml.lineNumber())
                      .arg(m_xml.columnNumber())
                      .arg(m_xml.errorString());
        return false;
    }
    if (file->kind != NfeFile::Kind::Document) {
        // An event without a reply status, as in a bare evento, is taken as a cancellation; with
        // one, only the two listed codes count. Other events still return true, with the kind
        // OtherEvent and no key.
        if ((eventType == QLatin1String("110111") || eventType == QLatin1String("110112"))
            && (eventStatus.isEmpty() || eventStatus == QLatin1String("135") || eventStatus == QLatin1String("155"))) {
            file->kind = NfeFile::Kind::Cancellation;
            file->eventKey = eventKey;
        }
        return true;
    }
    if (!m_infSeen) {
        *reason = QStringLiteral("not an NF-e: no <infNFe>");
        return false;
    }
    if (d.version != QLatin1String("4.00") && d.version != QLatin1String("3.10")) {
        *reason = QStringLiteral("layout version \"%1\" is not 3.10 or 4.00").arg(d.version.left(10));
        return false;
    }
    if (d.model != QLatin1String("55")) {
        *reason = QStringLiteral("model \"%1\" is not an NF-e (55)").arg(d.model.left(10));
        return false;
    }
    if (!records::isValidAccessKey(d.key)) {
        *reason = QStringLiteral("the access key \"%1\" is not 44 digits ending in its check digit").arg(d.key.left(50));
        return false;
    }
    // The key holds the issuer's CNPJ, the model, the series and the number.
    bool seriesOk = false, numberOk = false;
    // Compared as numbers, since the key pads with zeros: series 1 stands as 001 and number 1234
    // as 000001234. The slices need no length checks because the key has just passed as 44 digits.
    const int series = d.series.toInt(&seriesOk);
    const qint64 number = d.number.toLongLong(&numberOk);
    if (!seriesOk || !numberOk || d.key.mid(6, 14) != d.emitterCnpj || d.key.mid(20, 2) != d.model
        || d.key.mid(22, 3).toInt() != series || d.key.mid(25, 9).toLongLong() != number) {
        *reason = QStringLiteral("the access key %1 does not match the issuer's CNPJ, series %2 and number %3")
                      .arg(d.key, d.series.left(5), d.number.left(10));
        return false;
    }
    if (!d.issue.isValid()) {
        *reason = QStringLiteral("no dhEmi (issue date and time)");
        return false;
    }
    // A document without dhSaiEnt counts as leaving on the day of issue.
    if (!d.exit.isValid())
        d.exit = d.issue;
    // A bare NFe has no protocol to check, so it passes with authorised still at its default; a
    // caller that needs an authorised invoice has to look at that flag.
    if (d.inEnvelope) {
        if (d.protocolKey.isEmpty()) {
            *reason = QStringLiteral("the nfeProc holds no protNFe");
            return false;
        }
        if (d.protocolKey != d.key) {
            *reason = QStringLiteral("the protocol is of key %1, not %2").arg(d.protocolKey.left(50), d.key);
            return false;
        }
        if (d.protocolStatus != QLatin1String("100") && d.protocolStatus != QLatin1String("150")) {
            *reason = QStringLiteral("not authorised: cStat %1 (%2)").arg(d.protocolStatus.left(5), d.protocolReason.left(100));
            return false;
        }
        d.authorised = true;
    }
    // The importer may name the first item in a message without asking whether there is one, so
    // this check must stay.
    if (d.items.isEmpty()) {
        *reason = QStringLiteral("no items (det)");
        return false;
    }
    return true;
}

} // namespace

// Turns a plain decimal text into whole units without floating point. With scale 2, "12.3400"
// gives 1234 and "12.345" fails, as dropping the 5 would change the value; with scale 3, "5" gives
// 5000. Signs, exponents, an empty text, ".5" and "5." fail too. *units is written only on
// success.
bool exactUnits(QStringView text, int scale, qint64 *units)
{
    const qsizetype dot = text.indexOf(u'.');
    const QStringView whole = dot < 0 ? text : text.first(dot);
    const QStringView decimals = dot < 0 ? QStringView() : text.sliced(dot + 1);
    if (whole.isEmpty() || (dot >= 0 && decimals.isEmpty()))
        return false;
    qint64 value = 0;
    int digits = 0;
    for (QChar c : whole) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
        // Leading zeros are not counted. At most 15 digits, decimals included, keep the value well
        // inside qint64.
        if (value > 0 && ++digits > 15)
            return false;
    }
    for (qsizetype i = 0; i < decimals.size(); ++i) {
        const QChar c = decimals[i];
        if (c < u'0' || c > u'9')
            return false;
        if (i >= scale && c != u'0')
            return false;
    }
    for (int i = 0; i < scale; ++i) {
        // Missing decimals are filled with zeros: "12.3" at scale 2 becomes 1230.
        value = value * 10 + (i < decimals.size() ? decimals[i].unicode() - u'0' : 0);
        if (value > 0 && ++digits > 15)
            return false;
    }
    *units = value;
    return true;
}

// True also for events, so the caller has to look at kind before using the document. Each call has
// its own Reader, so the threads of NfeFileReader share no parser state.
bool readNfeFile(const QByteArray &bytes, NfeFile *file, QString *reason)
{
    return Reader(bytes).read(file, reason);
}

} // namespace server
