/*
 * Describes the columns of each named data set: field names, kinds, sizes, display formats and,
 * for some, index fields. Small builders fill one FieldDef each and make gathers them into a
 * Layout. Each public function builds its layout on the first call, keeps it in a static local and
 * then returns the same constant object, so callers may hold the reference while the program runs.
 * The packet checks compare a packet with such a layout by field name and kind.
 */
#include "records/layouts.h"

#include "records/fieldnames.h"

namespace records::layouts {

using namespace records::fields;

namespace {

// The size is a limit in UTF-16 units, which TableSink and TextCellSink apply to incoming texts.
// They take 0 as no limit, so each text field below gives a positive size.
FieldDef text(const QString &name, int size, bool fixed = false)
{
    FieldDef def;
    def.name = name;
    def.kind = FieldKind::Text;
    def.size = size;
    def.fixed = fixed;
    return def;
}

// Without a format the field keeps an empty displayFormat. The format plays no part in matching a
// packet, so changing it does not change which packets are accepted.
FieldDef number(const QString &name, const char *displayFormat = "")
{
    FieldDef def;
    def.name = name;
    def.kind = FieldKind::Float;
    def.displayFormat = QString::fromLatin1(displayFormat);
    return def;
}

// Date-times travel in packets as numbers, yet the kind still counts: matchLayout refuses a packet
// that declares such a field as Float.
FieldDef dateTime(const QString &name)
{
    FieldDef def;
    def.name = name;
    def.kind = FieldKind::DateTime;
    return def;
}

FieldDef status()
{
    // One fixed character like the other flag fields, but centred, which text() has no parameter
    // for.
    FieldDef def = text(STATUS, 1, true);
    def.alignment = Qt::AlignHCenter;
    return def;
}

// Takes the lists by value and moves them into the layout. The index names are not compared with
// the fields here, so a field renamed in a layout has to be renamed in its index list as well.
Layout make(const char *name, QList<FieldDef> fields, QStringList indexFieldNames = {})
{
    Layout layout;
    layout.name = QString::fromLatin1(name);
    layout.fields = std::move(fields);
    layout.indexFieldNames = std::move(indexFieldNames);
    return layout;
}

} // namespace

// branchCodeSize reads its answer from CDFILIAL in this layout. The other layouts repeat that size
// as a plain 4, so a new width has to be entered in each of them too.
const Layout &cdsNotas()
{
    static const Layout layout = make("cdsNotas", {
        text(IDMARCADO, 1, true),
        text(CDFILIAL, 4),
        text(NRLANCTONF, 10),
        dateTime(DTENTRSAID),
        text(NRNOTAFISC, 20),
        text(CDSERIE, 5),
        number(VRNOTAFISC, "#,##0.00"),
        text(CDFILIRECE, 4),
        text(CDFILIEMIT, 4),
        dateTime(DTEMISSAO),
        text(CDTIPOOPER, 2),
        text(CDEMPRESA, 2),
        status(),
    });
    return layout;
}

// The format of QTITEMPROD has three decimal places, those of the three VR fields two.
const Layout &cdsItemProduto()
{
    static const Layout layout = make("cdsItemProduto", {
        text(CDFILIAL, 4),
        text(NRLANCTONF, 10),
        text(NRSEQITPROD, 4),
        text(CDPRODUTO, 10),
        text(CDARVPROD, 20),
        text(NMPRODUTO, 50),
        number(QTITEMPROD, "#,##0.000"),
        number(VRUNITITEM, "#,##0.00"),
        number(VRTOTAITEM, "#,##0.00"),
        number(VRDESCITEM, "#,##0.00"),
        text(CDALMOXARIFE, 6),
        text(CDLOCALESTOQ, 6),
        text(NRLOTEESTQ, 20),
        text(NRSUBLOTE, 4),
        status(),
    });
    return layout;
}

// The fields of cdsNotas in the same order, without IDMARCADO and the status field, and indexed by
// DTENTRSAID. A change to a shared field usually concerns both lists.
const Layout &cdsNotasAux()
{
    static const Layout layout = make("cdsNotasAux", {
        text(CDFILIAL, 4),
        text(NRLANCTONF, 10),
        dateTime(DTENTRSAID),
        text(NRNOTAFISC, 20),
        text(CDSERIE, 5),
        number(VRNOTAFISC, "#,##0.00"),
        text(CDFILIRECE, 4),
        text(CDFILIEMIT, 4),
        dateTime(DTEMISSAO),
        text(CDTIPOOPER, 2),
        text(CDEMPRESA, 2),
    }, {DTENTRSAID});
    return layout;
}

// Follows cdsItemProduto field by field but leaves out the status field and the four display
// formats, and adds an index on NRSEQITPROD.
const Layout &cdsItensAux()
{
    static const Layout layout = make("cdsItensAux", {
        text(CDFILIAL, 4),
        text(NRLANCTONF, 10),
        text(NRSEQITPROD, 4),
        text(CDPRODUTO, 10),
        text(CDARVPROD, 20),
        text(NMPRODUTO, 50),
        number(QTITEMPROD),
        number(VRUNITITEM),
        number(VRTOTAITEM),
        number(VRDESCITEM),
        text(CDALMOXARIFE, 6),
        text(CDLOCALESTOQ, 6),
        text(NRLOTEESTQ, 20),
        text(NRSUBLOTE, 4),
    }, {NRSEQITPROD});
    return layout;
}

const Layout &cdsNotasOk()
{
    static const Layout layout = make("cdsNotasOk", {
        text(CDFILIAL, 4),
        text(NRLANCTONF, 10),
    });
    return layout;
}

const Layout &cdsSemVige()
{
    static const Layout layout = make("cdsSemVige", {
        text(CDFILIAL, 4),
        text(NRLANCTONF, 10),
        text(NRSEQITPROD, 4),
        text(DSERRO, 10),
    });
    return layout;
}

// Differs from cdsSemVige only in having no NRSEQITPROD.
const Layout &cdsIrrEsto()
{
    static const Layout layout = make("cdsIrrEsto", {
        text(CDFILIAL, 4),
        text(NRLANCTONF, 10),
        text(DSERRO, 10),
    });
    return layout;
}

// The index is made of three fields, given in the order CDFILIAL, NRLANCTONF, NRSEQITPROD. All
// three are texts, so a packet that declares one of them as a number does not match.
const Layout &cdsDivergencia()
{
    static const Layout layout = make("cdsDivergencia", {
        text(CDFILIAL, 4),
        text(NRLANCTONF, 10),
        text(NRSEQITPROD, 4),
        text(IDMOTIVO, 1, true),
        number(QTDIVERG, "#,##0.000"),
        text(DSOBSERV, 200),
    }, {CDFILIAL, NRLANCTONF, NRSEQITPROD});
    return layout;
}

const Layout &cdsDivergOk()
{
    static const Layout layout = make("cdsDivergOk", {
        number(NRDIVERG),
        text(CDFILIAL, 4),
        text(NRLANCTONF, 10),
        text(NRSEQITPROD, 4),
        text(CDPRODUTO, 10),
        text(IDMOTIVO, 1, true),
        number(QTDIVERG, "#,##0.000"),
        number(VRDIVERG, "#,##0.00"),
        text(DSOBSERV, 200),
    });
    return layout;
}

// DTHRDIVERG and DTHRLIQU are texts here, not date-times. Their 19 characters are just the length
// of "dd/MM/yyyy HH:mm:ss", 10 + 1 + 8, the longer form dateTimeText produces.
const Layout &cdsDivergencias()
{
    static const Layout layout = make("cdsDivergencias", {
        number(NRDIVERG),
        number(NRENTRADA),
        text(CDFILIAL, 4),
        text(NRLANCTONF, 10),
        text(CDFILIRECE, 4),
        text(NRSEQITPROD, 4),
        text(CDPRODUTO, 10),
        text(IDMOTIVO, 1, true),
        number(QTDIVERG, "#,##0.000"),
        number(VRDIVERG, "#,##0.00"),
        text(DSOBSERV, 200),
        text(CDOPERADOR, 30),
        text(DTHRDIVERG, 19),
        text(IDSITUACAO, 1, true),
        text(CDOPERLIQU, 30),
        text(DTHRLIQU, 19),
        text(DSOBSLIQU, 200),
    });
    return layout;
}

// The "0" format shows NRDIAS and QTITENS without decimals; cdsEntradas declares QTITENS with no
// format, as each layout sets its own.
const Layout &cdsTransito()
{
    static const Layout layout = make("cdsTransito", {
        text(CDFILIAL, 4),
        text(CDFILIRECE, 4),
        text(NRLANCTONF, 10),
        text(NRNOTAFISC, 20),
        text(CDSERIE, 5),
        dateTime(DTENTRSAID),
        number(NRDIAS, "0"),
        number(VRNOTAFISC, "#,##0.00"),
        number(QTITENS, "0"),
    });
    return layout;
}

// Unlike the DTHR fields of cdsDivergencias, DTHRENTRADA is a real date-time, so the two layouts
// need different kinds from their packets.
const Layout &cdsEntradas()
{
    static const Layout layout = make("cdsEntradas", {
        number(NRENTRADA),
        text(CDFILIAL, 4),
        text(NMFILIAL, 30),
        text(NRLANCTONF, 10),
        text(NRNOTAFISC, 20),
        text(CDSERIE, 5),
        dateTime(DTHRENTRADA),
        text(CDOPERADOR, 30),
        number(VRNOTAFISC, "#,##0.00"),
        number(QTITENS),
        number(QTDIVERGS),
        text(IDESTORNADA, 1, true),
    });
    return layout;
}

const Layout &cdsTransitoPares()
{
    static const Layout layout = make("cdsTransitoPares", {
        text(CDFILIAL, 4),
        text(CDFILIRECE, 4),
        number(QTNOTAS, "0"),
        number(VRNOTAFISC, "#,##0.00"),
        number(QTITENS, "0"),
    });
    return layout;
}

// With a single declared field, any packet that has a Float NRENTRADA matches, whatever other
// columns it carries.
const Layout &cdsNotaPedido()
{
    static const Layout layout = make("cdsNotaPedido", {number(NRENTRADA)});
    return layout;
}

const Layout &cdsNotaEntradas()
{
    static const Layout layout = make("cdsNotaEntradas", {
        number(NRENTRADA),
        text(CDFILIAL, 4),
        text(NMFILIAL, 30),
        text(CDFILIRECE, 4),
        text(NMFILIRECE, 30),
        text(CDFILIPROC, 4),
        text(NMFILIPROC, 30),
        text(CDOPERADOR, 30),
        dateTime(DTHRENTRADA),
        text(NRLANCTONF, 10),
        text(NRNOTAFISC, 20),
        text(CDSERIE, 5),
        number(VRNOTAFISC, "#,##0.00"),
        text(IDESTORNADA, 1, true),
    });
    return layout;
}

// NRENTRADA and NRSEQITPROD also stand in cdsNotaDivergencias with the same kinds and size, so
// rows of the two sets can be compared on them.
const Layout &cdsNotaItens()
{
    static const Layout layout = make("cdsNotaItens", {
        number(NRENTRADA),
        text(NRSEQITPROD, 4),
        text(CDPRODUTO, 10),
        text(NMPRODUTO, 50),
        number(QTITEMPROD, "#,##0.000"),
        number(QTRECEBIDA, "#,##0.000"),
        number(VRUNITITEM, "#,##0.00"),
        number(VRTOTAITEM, "#,##0.00"),
    });
    return layout;
}

// NRDIVERG comes last here but first in cdsDivergencias. Packets are matched by name and do not
// mind, but code that uses positions in the field list would.
const Layout &cdsNotaDivergencias()
{
    static const Layout layout = make("cdsNotaDivergencias", {
        number(NRENTRADA),
        text(NRSEQITPROD, 4),
        text(IDMOTIVO, 1, true),
        number(QTDIVERG, "#,##0.000"),
        number(VRDIVERG, "#,##0.00"),
        text(DSOBSERV, 200),
        number(NRDIVERG),
    });
    return layout;
}

int branchCodeSize()
{
    // The lambda runs once, on the first call, and gives 4 with the present cdsNotas. If CDFILIAL
    // were taken out of that layout the result would be 0, which the sinks read as no limit.
    static const int size = [] {
        const Layout &invoices = cdsNotas();
        for (const FieldDef &def : invoices.fields) {
            if (def.name == CDFILIAL)
                return def.size;
        }
        return 0;
    }();
    return size;
}

} // namespace records::layouts
