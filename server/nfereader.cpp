/*
 * Turns the bytes of a Brazilian electronic invoice (NF-e) file, or of an event about one, into an
 * NfeFile, or gives a reason why it can't. One forward pass over the XML keeps the path of open
 * elements and the text of the current one; as an element closes, its path decides which field the
 * text goes to. The checks that need several fields together, such as the access key against the
 * issuer, series and number, run after the pass. Amounts become whole numbers of cents or
 * thousandths through exactUnits, with no floating point. The result is filled along the way, so
 * after a failure it may hold half a document and must not be used.
 */
#include "server/nfereader.h"
#include "server/fiscalcodes.h"

#include <QHash>
#include <QXmlStreamReader>

namespace server {

namespace {

const QString nfeNamespace = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// The date of an ISO date-time as the issuer wrote it (its own local day).
QDate dayOf(const QString &text)
{
    // The first ten characters drop the time and the offset: "2024-03-05T23:30:00-03:00" gives 5
    // March, where converting to UTC first would give 6 March. Text that doesn't start with a date
    // gives an invalid QDate, which the callers test.
    return QDate::fromString(text.left(10), Qt::ISODate);
}

// Good for one file: the stream only moves forward and the members keep what the pass has
// collected, so a second read() on the same object would not start afresh.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_xml(bytes) {}
    bool read(NfeFile *file, QString *reason);

private:
    // Called as an element below infNFe closes, with its path relative to infNFe. False refuses
    // the whole file, with *reason set.
    bool leaf(const QString &path, const QString &text, NfeFile *file, QString *reason);
    // Wraps exactUnits with a message naming the field. A figure with more precision than the
    // scale refuses the file instead of being rounded: a value of 1.235 at scale 2 fails, while
    // 1.230 passes as 123.
    bool amount(const QString &name, const QString &text, int scale, qint64 *units, QString *reason)
    {
        if (exactUnits(text, scale, units))
            return true;
        *reason = scale == 3 ? QStringLiteral("%1 \"%2\" is not a quantity exact in thousandths").arg(name, text.left(30))
                             : QStringLiteral("%1 \"%2\" is not a value exact in cents").arg(name, text.left(30));
        return false;
    }

    QXmlStreamReader m_xml;
    QStringList m_path;           // local names from the root
    // The item whose det element is open, pointing into file->document.items; null outside a det.
    NfeItem *m_item = nullptr;
    // Held here until the end of the file, because whether an event counts as a cancellation
    // depends on its type and its status together.
    QString m_eventType, m_eventKey, m_eventStatus;
};

bool Reader::leaf(const QString &path, const QString &text, NfeFile *file, QString *reason)
{
    NfeDocument &d = file->document;
    // Codes 1 to 7 are fields of the document, 10 to 19 of the open item, 30 to 33 of the totals.
    // Several paths may share a code: lots come from either rastro or med, and all the amounts
    // under 33 go into one sum. A new item field needs a code from 10 to 29 to be covered by the
    // guard below.
    static const QHash<QString, int> paths{
        {QStringLiteral("ide/mod"), 1},           {QStringLiteral("ide/serie"), 2},
        {QStringLiteral("ide/nNF"), 3},           {QStringLiteral("ide/dhEmi"), 4},
        {QStringLiteral("ide/dhSaiEnt"), 5},      {QStringLiteral("emit/CNPJ"), 6},
        {QStringLiteral("dest/CNPJ"), 7},         {QStringLiteral("det/prod/cProd"), 10},
        {QStringLiteral("det/prod/cEAN"), 11},    {QStringLiteral("det/prod/CFOP"), 12},
        {QStringLiteral("det/prod/qCom"), 13},    {QStringLiteral("det/prod/vUnCom"), 14},
        {QStringLiteral("det/prod/vProd"), 15},   {QStringLiteral("det/prod/vDesc"), 16},
        {QStringLiteral("det/prod/indTot"), 17},  {QStringLiteral("det/prod/rastro/nLote"), 18},
        {QStringLiteral("det/prod/rastro/dVal"), 19}, {QStringLiteral("det/prod/med/nLote"), 18},
        {QStringLiteral("det/prod/med/dVal"), 19},
        {QStringLiteral("total/ICMSTot/vProd"), 30}, {QStringLiteral("total/ICMSTot/vDesc"), 31},
        {QStringLiteral("total/ICMSTot/vNF"), 32},   {QStringLiteral("total/ICMSTot/vST"), 33},
        {QStringLiteral("total/ICMSTot/vFCPST"), 33}, {QStringLiteral("total/ICMSTot/vFrete"), 33},
        {QStringLiteral("total/ICMSTot/vSeg"), 33},  {QStringLiteral("total/ICMSTot/vOutro"), 33},
        {QStringLiteral("total/ICMSTot/vII"), 33},   {QStringLiteral("total/ICMSTot/vIPI"), 33},
        {QStringLiteral("total/ICMSTot/vIPIDevol"), 33},
    };
    // A path not in the table gives 0 and is ignored, which is also how containers such as
    // det/prod pass through here.
    const int what = paths.value(path);
    // The item codes write through m_item, so they are skipped when no item is open.
    if (what >= 10 && what < 30 && !m_item)
        return true;
    qint64 units = 0;
    switch (what) {
    case 1: d.model = text; break;
    case 2: d.series = text; break;
    case 3: d.number = text; break;
    case 4:
        d.issue = dayOf(text);
        if (!d.issue.isValid()) {
            *reason = QStringLiteral("dhEmi \"%1\" is not a date and time").arg(text.left(30));
            return false;
        }
        break;
    case 5:
        d.exit = dayOf(text);
        if (!d.exit.isValid()) {
            *reason = QStringLiteral("dhSaiEnt \"%1\" is not a date and time").arg(text.left(30));
            return false;
        }
        break;
    case 6: d.emitterCnpj = text; break;
    case 7: d.recipientCnpj = text; break;
    case 10: m_item->code = text; break;
    // The literal "SEM GTIN" is stored as an empty string, so that it is not taken for a barcode.
    case 11: m_item->gtin = text == QLatin1String("SEM GTIN") ? QString() : text; break;
    case 12: m_item->cfop = text; break;
    case 13: return amount(QStringLiteral("item %1: qCom").arg(m_item->number), text, 3, &m_item->quantity, reason);
    case 14: return amount(QStringLiteral("item %1: vUnCom").arg(m_item->number), text, 2, &m_item->unitValue, reason);
    case 15: return amount(QStringLiteral("item %1: vProd").arg(m_item->number), text, 2, &m_item->total, reason);
    case 16: return amount(QStringLiteral("item %1: vDesc").arg(m_item->number), text, 2, &m_item->discount, reason);
    case 17: m_item->counted = text != QLatin1String("0"); break;
    case 18:
        // An item can carry several lots, but lot and expiry keep only the last one read; a count
        // above 1 tells the caller that they don't describe the whole quantity.
        ++m_item->lots;
        m_item->lot = text;
        break;
    case 19:
        m_item->expiry = QDate::fromString(text, Qt::ISODate);
        if (!m_item->expiry.isValid()) {
            *reason = QStringLiteral("item %1: dVal \"%2\" is not a date").arg(m_item->number).arg(text.left(30));
            return false;
        }
        break;
    case 30: return amount(QStringLiteral("vProd of the totals"), text, 2, &d.totals.products, reason);
    case 31: return amount(QStringLiteral("vDesc of the totals"), text, 2, &d.totals.discount, reason);
    case 32: return amount(QStringLiteral("vNF"), text, 2, &d.totals.invoice, reason);
    // These amounts are added up, not overwritten: vST 10.00 and vFrete 5.50 leave additions at
    // 1550. The last part of the path names the field in the error.
    case 33:
        if (!amount(path.section(u'/', -1), text, 2, &units, reason))
            return false;
        d.totals.additions += units;
        break;
    default: break;
    }
    return true;
}

bool Reader::read(NfeFile *file, QString *reason)
{
    *file = {};
    NfeDocument &d = file->document;
    // -1 until infNFe is met, its depth (2 or 3) while it is open, and the negated depth once
    // closed, so a test for > 0 means "inside".
    int infNFeDepth = -1;      // depth of infNFe in m_path
    QString text;
    bool sawRoot = false;
    while (!m_xml.atEnd()) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = m_xml.name().toString();
            // Only the first element gets these checks; its name settles whether the file is read
            // as an event, an invoice in its envelope or a bare invoice.
            if (!sawRoot) {
                sawRoot = true;
                if (m_xml.namespaceUri() != nfeNamespace) {
                    *reason = QStringLiteral("not an NF-e: the root element <%1> is not of the NF-e namespace").arg(name.left(40));
                    return false;
                }
                if (name == QLatin1String("procEventoNFe") || name == QLatin1String("evento")) {
                    file->kind = NfeFile::Kind::OtherEvent;
                } else if (name == QLatin1String("nfeProc")) {
                    d.inEnvelope = true;
                } else if (name != QLatin1String("NFe")) {
                    *reason = QStringLiteral("not an NF-e: the root element is <%1>, not <nfeProc> or <NFe>").arg(name.left(40));
                    return false;
                }
            }
            m_path.append(name);
            text.clear();
            // Events need only the path and the text, so the invoice handling below is left out
            // for them.
            if (file->kind != NfeFile::Kind::Document)
                break;
            // infNFe counts directly below the root, or one level deeper under NFe when nfeProc is
            // the root.
            if (name == QLatin1String("infNFe") && infNFeDepth < 0
                && (m_path.size() == 2 || (m_path.size() == 3 && d.inEnvelope && m_path[1] == QLatin1String("NFe")))) {
                infNFeDepth = int(m_path.size());
                d.version = m_xml.attributes().value(QStringLiteral("versao")).toString();
                const QString id = m_xml.attributes().value(QStringLiteral("Id")).toString();
                // The Id attribute is the key with "NFe" in front; the prefix goes so that the
                // digit positions used after the pass are right.
                d.key = id.startsWith(QLatin1String("NFe")) ? id.mid(3) : id;
            } else if (infNFeDepth > 0 && name == QLatin1String("det") && int(m_path.size()) == infNFeDepth + 1) {
                NfeItem item;
                bool ok = false;
                item.number = m_xml.attributes().value(QStringLiteral("nItem")).toInt(&ok);
                if (!ok || item.number < 1 || item.number > 990) {
                    *reason = QStringLiteral("an item's nItem \"%1\" is not from 1 to 990")
                                  .arg(m_xml.attributes().value(QStringLiteral("nItem")).toString().left(10));
                    return false;
                }
                d.items.append(item);
                // The pointer survives because items grow only here, and it is set anew after each
                // append; an append elsewhere could move the list and leave it dangling.
                m_item = &d.items.last();
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // The parser may deliver one element's text in several pieces, so they are joined.
            text += m_xml.text();
            break;
        case QXmlStreamReader::EndElement: {
            const qsizetype depth = m_path.size();
            if (file->kind != NfeFile::Kind::Document) {
                // Events: infEvento's chNFe and tpEvento, retEvento's cStat.
                if (depth >= 2 && m_path[depth - 2] == QLatin1String("infEvento")) {
                    // The list is searched for the exact name, so retEvento does not match: key
                    // and type come from the event itself, the status from the answer to it.
                    const bool own = m_path.contains(QStringLiteral("evento"));
                    if (own && m_path.last() == QLatin1String("chNFe"))
                        m_eventKey = text.trimmed();
                    else if (own && m_path.last() == QLatin1String("tpEvento"))
                        m_eventType = text.trimmed();
                    else if (m_path.contains(QStringLiteral("retEvento")) && m_path.last() == QLatin1String("cStat"))
                        m_eventStatus = text.trimmed();
                }
            } else if (infNFeDepth > 0 && depth > infNFeDepth) {
                // With nfeProc/NFe/infNFe open the depth is 3, so a cProd closing further down
                // gives "det/prod/cProd"; a bare NFe has depth 2 and gives the same path.
                const QString path = QStringList(m_path.mid(infNFeDepth)).join(u'/');
                if (!leaf(path, text.trimmed(), file, reason))
                    return false;
                if (depth == infNFeDepth + 1 && m_path.last() == QLatin1String("det"))
                    m_item = nullptr;
            } else if (d.inEnvelope && depth == 3 && m_path[1] == QLatin1String("protNFe")
                       && m_path[2] == QLatin1String("infProt")) {
                // handled by its children
            } else if (d.inEnvelope && depth == 4 && m_path[1] == QLatin1String("protNFe")) {
                const QString &name = m_path.last();
                if (name == QLatin1String("chNFe"))
                    d.protocolKey = text.trimmed();
                else if (name == QLatin1String("cStat"))
                    d.protocolStatus = text.trimmed();
                else if (name == QLatin1String("xMotivo"))
                    d.protocolReason = text.trimmed();
            }
            if (depth == infNFeDepth)
                infNFeDepth = -infNFeDepth;   // read once: a second infNFe is not looked at
            m_path.removeLast();
            // Otherwise the parent would close with its last child's text as its own.
            text.clear();
            break;
        }
        default:
            break;
        }
    }
    // The loop also ends on a parse error, so this must come before anything concludes from what
    // was or wasn't found.
    if (m_xml.hasError()) {
        *reason = QStringLiteral("not well-formed XML (line %1, column %2: %3)")
                      .arg(m_xml.lineNumber())
                      .arg(m_xml.columnNumber())
                      .arg(m_xml.errorString());
        return false;
    }
    if (file->kind != NfeFile::Kind::Document) {
        // A status, when the file has one, must be 135 or 155. Type 110111 with status 135 becomes
        // a Cancellation with its key; with another status the file stays OtherEvent. Both return
        // true, so the caller has to look at kind.
        if ((m_eventType == QLatin1String("110111") || m_eventType == QLatin1String("110112"))
            && (m_eventStatus.isEmpty() || m_eventStatus == QLatin1String("135") || m_eventStatus == QLatin1String("155"))) {
            file->kind = NfeFile::Kind::Cancellation;
            file->eventKey = m_eventKey;
        }
        return true;
    }
    if (infNFeDepth == -1 || infNFeDepth > 0) {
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
    // Must come before the comparison below, which cuts the key at fixed positions and relies on
    // its 44 digits.
    if (!isValidAccessKey(d.key)) {
        *reason = QStringLiteral("the access key \"%1\" is not 44 digits ending in its check digit").arg(d.key.left(50));
        return false;
    }
    // The key holds the issuer's CNPJ, the model, the series and the number.
    bool seriesOk = false, numberOk = false;
    const int series = d.series.toInt(&seriesOk);
    const qint64 number = d.number.toLongLong(&numberOk);
    // Series and number are compared as numbers because the key pads them with zeros: series "1"
    // matches "001" and number "1234" matches "000001234". The CNPJ and the model are compared as
    // text.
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
    // The exit date is optional and falls back to the issue date; one that is present but
    // unreadable has already refused the file in leaf().
    if (!d.exit.isValid())
        d.exit = d.issue;
    // A bare NFe has no protocol to check: it is still read successfully, but authorised is not
    // set, and the caller must decide what that means.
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
    if (d.items.isEmpty()) {
        *reason = QStringLiteral("no items (det)");
        return false;
    }
    return true;
}

} // namespace

// Reads a plain decimal as a whole number of 10^-scale units: "12.5" at scale 2 gives 1250. Signs,
// blanks, exponents, commas, "5." and ".5" are refused, and *units is written only on success.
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
        // Counting starts at the first non-zero digit, so leading zeros are free. The limit of 15
        // digits covers the scaled result, which leaves 13 before the point at scale 2 and keeps
        // the value far from overflowing qint64.
        if (value > 0 && ++digits > 15)
            return false;
    }
    for (qsizetype i = 0; i < decimals.size(); ++i) {
        const QChar c = decimals[i];
        if (c < u'0' || c > u'9')
            return false;
        // Extra decimals are accepted only when they are zeros, since dropping those changes
        // nothing.
        if (i >= scale && c != u'0')
            return false;
    }
    // Missing decimals count as zeros: "7" at scale 3 becomes 7000.
    for (int i = 0; i < scale; ++i) {
        value = value * 10 + (i < decimals.size() ? decimals[i].unicode() - u'0' : 0);
        if (value > 0 && ++digits > 15)
            return false;
    }
    *units = value;
    return true;
}

bool readNfeFile(const QByteArray &bytes, NfeFile *file, QString *reason)
{
    // A fresh Reader for each file, so nothing carries over from one to the next.
    return Reader(bytes).read(file, reason);
}

} // namespace server
